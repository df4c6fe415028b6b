#!/usr/bin/env bash
# Makes the Debian package from a finished build, unpacks it into a
# temporary root and runs the programs from there on the example sequence.
#
#   tools/check_package.sh BUILD_DIR CPACK FLIPR MAKE_EXAMPLE HAVE_XAV [WEB_PAGE]
#
# FLIPR is the program in the build tree; HAVE_XAV is 1 when the build has
# the companion program, which the package must then carry too; WEB_PAGE is
# the browser page the package carries when that file exists. The
# installed README's links must lead to installed files. With lintian
# installed, the package must pass it without an error. Exits 77 (skipped)
# when dpkg-deb or dpkg-shlibdeps (Debian dpkg-dev) is missing.
set -euo pipefail
build=$1 cpack=$2 built_flipr=$3 make_example=$4 have_xav=$5 web_page=${6:-}

for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (Debian packages dpkg, dpkg-dev)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$work"/out/*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no .deb"
deb=${debs[0]}
echo "package: ${deb##*/}"

# The fields a Debian tool shows; Depends comes from dpkg-shlibdeps.
dpkg-deb -f "$deb" Package Version Maintainer Depends Description
[ "$(dpkg-deb -f "$deb" Package)" = flipr ] || fail "package name is not flipr"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends does not name libc6: shlibdeps did not run"

root=$work/root
dpkg-deb -x "$deb" "$root"
doc=usr/share/doc/flipr
expected=(usr/bin/flipr usr/share/man/man1/flipr.1.gz "$doc/README.md" "$doc/xav-format.md" "$doc/copyright"
  "$doc/changelog.gz" usr/include/xav_decode.h "$doc/examples/xav_c_states.c")
if [ "$have_xav" = 1 ]; then
  expected+=(usr/bin/xav usr/share/man/man1/xav.1.gz)
fi
if [ -n "$web_page" ] && [ -f "$web_page" ]; then
  expected+=(usr/share/flipr/flipr.html)
  cmp "$web_page" "$root/usr/share/flipr/flipr.html" 2>/dev/null || fail "the packaged page is not $web_page"
elif [ -e "$root/usr/share/flipr/flipr.html" ]; then
  fail "the package carries a browser page that no web build made"
fi
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "package lacks /$f"
done
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -qx "./$doc/copyright" || fail "dpkg-deb -c does not list the copyright file"

# Debian's machine-readable copyright file and a changelog whose entry is
# this package's version.
head -n 1 "$root/$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
version=$(dpkg-deb -f "$deb" Version)
[ "$(gzip -dc "$root/$doc/changelog.gz" | head -n 1)" = "flipr ($version) unstable; urgency=medium" ] ||
  fail "the changelog's first entry is not version $version"

# Every relative link of the installed README leads to a file installed
# beside it.
while IFS= read -r target; do
  [ -f "$root/$doc/$target" ] || fail "the installed README links to $target, which is not installed"
done < <(grep -o '\]([^)#:]*)' "$root/$doc/README.md" | sed 's/^](//; s/)$//' | sort -u)
echo "installed: ${expected[*]}"

if command -v lintian >/dev/null; then
  # Errors fail the check; the warnings that stay are listed (see README).
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi
else
  echo "lintian is not installed (Debian package lintian): the package is not linted"
fi

# The packaged program must build the same file as the one in the build tree.
"$make_example" "$work/run" >/dev/null
cd "$work/run"
"$root/usr/bin/flipr" walk walk01.clp+8 >packaged.txt || { cat packaged.txt; fail "packaged flipr failed"; }
mv walk.xav packaged.xav
"$built_flipr" walk walk01.clp+8 >built.txt
cmp packaged.xav walk.xav || fail "packaged flipr wrote another file than the built one"
cmp packaged.txt built.txt || fail "packaged flipr printed other text than the built one"
echo "flipr from the package: $(tail -n 2 packaged.txt | tr -d '\r' | head -n 1)"

# The packaged decoder and its example build as they are and play the file:
# 8 states of the 64 x 48 clip pictures, whose planes follow an 11-byte
# header, the bottom row first.
cc -std=c89 -pedantic -Wall -Wextra -Werror -I"$root/usr/include" "$root/usr/share/doc/flipr/examples/xav_c_states.c" \
  -o "$work/xav_c_states" || fail "the packaged decoder example does not build"
tail -c +12 walk01.clp >walk01.planes
"$work/xav_c_states" walk.xav 64 48 8 1 <walk01.planes >states.txt || fail "the packaged decoder example failed"
[ "$(grep -c '^state ' states.txt)" = 8 ] || fail "the packaged decoder example printed $(wc -l <states.txt) lines"
echo "xav_decode.h from the package: its example plays walk.xav"

if [ "$have_xav" = 1 ]; then
  "$root/usr/bin/xav" info walk.xav >/dev/null || fail "packaged xav info failed"
  "$root/usr/bin/xav" check walk.xav walk0[1-8].clp || fail "packaged xav check failed"
  "$root/usr/bin/xav" render walk.xav --first walk01.clp -o walk.gif || fail "packaged xav render failed"
  [ -s walk.gif ] || fail "packaged xav render wrote no walk.gif"
  echo "xav from the package: info, check and render passed"
fi
