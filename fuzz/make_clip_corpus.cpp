// Writes the seed corpus of the clip harness: small valid files of every
// variant the reader knows (unpacked and packed, one to eight bits over one
// to four planes, long counts, runs across planes) and hostile ones named by
// their fault. Seeds go to <root>/corpus/clp, hostile files to
// <root>/regressions/clp. Not a harness: the fuzz preset builds it beside
// them, and it is run by hand from the checkout:
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target make_clip_corpus
//   build/fuzz/fuzz/make_clip_corpus fuzz
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/clip_writer.h"

namespace {

using flipr::test::RawPicture;
using Bytes = std::vector<std::uint8_t>;

std::filesystem::path root;

void write(const char* group, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path directory = root / group / "clp";
    std::filesystem::create_directories(directory);
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu bytes\n", (directory / name).c_str(), bytes.size());
}

// Stripes, a gradient and the odd marker byte.
RawPicture sample(std::uint16_t width, std::uint16_t height, std::uint8_t bits, std::uint8_t planes,
                  std::uint8_t marker = 0xC5) {
    RawPicture p = flipr::test::rawPicture(width, height, bits, planes);
    for (std::size_t i = 0; i < p.data.size(); ++i) {
        const std::size_t row = i / p.rowBytes();
        p.data[i] = row % 3 == 0 ? 0x5A : row % 3 == 1 ? static_cast<std::uint8_t>(i * 7) : marker;
    }
    p.x = 3;
    p.y = -2;
    return p;
}

void seeds() {
    write("corpus", "unpacked-8bit", flipr::test::clipFile(sample(16, 6, 8, 1)));
    write("corpus", "unpacked-1bit-4planes", flipr::test::clipFile(sample(21, 5, 1, 4)));
    write("corpus", "unpacked-2bit", flipr::test::clipFile(sample(13, 3, 2, 1)));
    write("corpus", "unpacked-4bit-2planes", flipr::test::clipFile(sample(9, 4, 4, 2)));
    write("corpus", "packed-8bit", flipr::test::packedClipFile(sample(24, 8, 8, 1)));
    write("corpus", "packed-1bit-4planes", flipr::test::packedClipFile(sample(40, 6, 1, 4)));
    // One run that fills the first plane and the second, and a long count.
    const RawPicture two = flipr::test::rawPicture(8, 2, 4, 2);
    Bytes items;
    flipr::test::putRun(items, 0x90, 16, 0x33);
    write("corpus", "packed-run-across-planes", flipr::test::packedClipFile(two, 0x90, items));
    const RawPicture wide = flipr::test::rawPicture(300, 2, 8, 1);
    items.clear();
    flipr::test::putRun(items, 0x90, 600, 0x11, true);
    write("corpus", "packed-long-count", flipr::test::packedClipFile(wide, 0x90, items));
}

void hostile() {
    Bytes cut = flipr::test::clipFile(sample(16, 6, 8, 1));
    cut.resize(cut.size() - 5);
    write("regressions", "unpacked-cut", cut);
    Bytes nine = flipr::test::clipFile(sample(4, 2, 8, 1));
    nine[10] = 0x18;  // two planes of 8 bits
    write("regressions", "nine-bits-and-more", nine);
    Bytes zero = flipr::test::clipFile(sample(4, 2, 8, 1));
    zero[2] = zero[3] = 0;
    write("regressions", "width-0", zero);
    // Items that end in the middle of a run item, and too few items.
    const RawPicture geometry = flipr::test::rawPicture(8, 2, 8, 1);
    write("regressions", "packed-ends-in-a-run", flipr::test::packedClipFile(geometry, 0x90, {0x90, 0x00, 0x05}));
    write("regressions", "packed-short-of-pixels", flipr::test::packedClipFile(geometry, 0x90, {1, 2, 3}));
    write("regressions", "header-only", Bytes{12, 0, 4, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0x08});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_clip_corpus FUZZ_FOLDER\n");
        return 2;
    }
    root = argv[1];
    seeds();
    hostile();
    return 0;
}
