# The README as installed beside the other documents: links to files that
# are installed with it point to them there, links to anything else (the
# source tree's other files) become plain text.
#
#   cmake -DSOURCE=README.md -DTARGET=out/README.md -P installed_readme.cmake
cmake_policy(VERSION 3.25)
file(READ ${SOURCE} text)
# Source path -> installed name, in the same folder.
set(installed_docs/xav-format.md xav-format.md)
set(installed_LICENSE copyright)
# The targets, found without their "](": CMake's lists split no element
# that holds an unmatched bracket.
string(REPLACE "](" "\n<<link>>" marked "${text}")
string(REGEX MATCHALL "\n<<link>>[^)#:\n]+\\)" links "${marked}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\n<<link>>([^)]+)\\)$" "\\1" target "${link}")
  if(DEFINED installed_${target})
    string(REPLACE "](${target})" "](${installed_${target}})" text "${text}")
  else()
    # "[words](path)" -> "words": the path is not there once installed.
    string(REGEX REPLACE "([.+*?^$|])" "\\\\\\1" pattern "${target}")
    string(REGEX REPLACE "\\[([^]]*)\\]\\(${pattern}\\)" "\\1" text "${text}")
  endif()
endforeach()
file(WRITE ${TARGET} "${text}")
