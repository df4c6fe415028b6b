// Writes the seed corpus of the XAV harness: small files of every layout the
// player knows (stored and XOR bodies, long counts, several planes, bits
// that straddle bytes, sector alignment, frames without change, no frames)
// and hostile ones named by their fault. Seeds go to <root>/corpus/xav and
// <root>/corpus/xav_writers, hostile files to <root>/regressions/xav. Not a
// harness: the fuzz preset builds it beside them, and it is run by hand from
// the checkout:
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target make_xav_corpus
//   build/fuzz/fuzz/make_xav_corpus fuzz
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/builder/expected_output.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using flipr::test::EntryBytes;
using flipr::test::putBytes;
using flipr::test::xavHead;

std::filesystem::path root;

// Seeds serve the writers' harness too (corpus/xav_writers).
void write(const char* group, const std::string& name, const Bytes& bytes) {
    for (const char* harness : {"xav", "xav_writers"}) {
        if (harness != std::string("xav") && group != std::string("corpus")) continue;
        const std::filesystem::path directory = root / group / harness;
        std::filesystem::create_directories(directory);
        std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::printf("%s: %zu bytes\n", (directory / name).c_str(), bytes.size());
    }
}

// A file of frames laid back to back, each entry's position and length
// filled in from its body.
struct Frame {
    std::uint16_t width, height, left, top;
    Bytes body;
};

Bytes file(std::uint8_t bpp, std::uint8_t lastPlane, const std::vector<Frame>& frames) {
    std::vector<EntryBytes> entries;
    std::uint32_t pos = 0;
    for (const Frame& f : frames) {
        entries.push_back(EntryBytes{pos, static_cast<std::uint32_t>(f.body.size()), f.width, f.height, f.left, f.top});
        pos += static_cast<std::uint32_t>(f.body.size());
    }
    Bytes out = xavHead(static_cast<std::uint16_t>(frames.size()), bpp, lastPlane, entries);
    for (const Frame& f : frames) putBytes(out, f.body);
    return out;
}

const Bytes kWorkedExample = {0x81, 0xAA, 0x0A, 0x81, 0xBB, 0x01, 0x81, 0x11,
                              0x44, 0x22, 0x81, 0x33, 0x03, 0x81, 0x44, 0x01};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_xav_corpus FUZZ-DIRECTORY\n");
        return 2;
    }
    root = argv[1];

    write("corpus", "stored-worked-example", file(8, 0, {{12, 2, 0, 0, kWorkedExample}, {0, 0, 0, 0, {}}}));
    write("corpus", "xor-worked-example",
          file(8, 0, {{12, 2, 0, 0, {0x81, 0x01, 0x0B, 0x03, 0x82, 0xFF, 0xFF, 0x06, 0x81, 0x01}}}));
    Bytes wide = {0x00, 0x2A, 0x01, 0x82, 0x5A, 0x5B, 0x40, 0x2C, 0x01, 0x77};
    write("corpus", "long-counts", file(8, 0, {{300, 2, 0, 0, wide}}));
    Bytes literal = {0x80, 0x82, 0x00};
    for (int i = 0; i < 130; ++i) literal.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    write("corpus", "long-literal", file(8, 0, {{130, 1, 0, 3, literal}}));
    // Each body covers the 2-byte rectangle row in all four planes.
    write("corpus", "four-planes-of-1-bit",
          file(1, 3,
               {{16, 1, 8, 0, {0x81, 0xF0, 0x01, 0x02, 0x02, 0x02}},
                {0, 0, 0, 0, {}},
                {16, 1, 8, 0, {0x81, 0xF0, 0x01, 0x01, 0x81, 0x0F, 0x02, 0x02}}}));
    write("corpus", "three-bits-past-the-row", file(3, 0, {{3, 1, 2, 0, {0x81, 0x77, 0x01}}}));
    write("corpus", "no-frames", file(8, 0, {}));
    // One frame aligned to 512-byte sectors: 20 bytes of directory, 492
    // leading zeros, the codes, zeros to the next sector.
    Bytes aligned = xavHead(1, 8, 0, {EntryBytes{492, 512, 12, 2, 0, 0}});
    aligned.resize(512, 0);
    putBytes(aligned, kWorkedExample);
    aligned.resize(1024, 0);
    write("corpus", "aligned-512", aligned);

    Bytes cut = file(8, 0, {{12, 2, 0, 0, kWorkedExample}});
    cut.pop_back();
    write("regressions", "cut-short", cut);
    write("regressions", "code-past-row", file(8, 0, {{12, 1, 0, 0, {0x0D}}}));
    write("regressions", "count-of-zero", file(8, 0, {{12, 1, 0, 0, {0x80, 0x00, 0x00, 0x0C}}}));
    write("regressions", "repeat-without-value", file(8, 0, {{12, 1, 0, 0, {0x4C}}}));
    write("regressions", "writes-past-the-row", file(3, 0, {{3, 1, 2, 0, {0x82, 0x77, 0x66}}}));
    write("regressions", "empty-rectangle-with-bytes", file(8, 0, {{0, 0, 0, 0, {0x01}}}));
    Bytes wraps = xavHead(1, 8, 0, {EntryBytes{0xFFFFFFF0u, 0x20, 4, 1, 0, 0}});
    wraps.resize(64, 0);
    write("regressions", "position-wraps", wraps);
    write("regressions", "huge-directory", {0xFF, 0xFF, 8, 0, 1, 2, 3, 4});
    write("regressions", "no-bits", {0, 0, 0, 0});
    write("regressions", "rectangle-of-65535-rows", file(8, 0, {{1, 0xFFFF, 0, 0, {0x00, 0xFF, 0xFF}}}));
    return 0;
}
