// Writes the seed corpus of the GIF harness: small files of every variant
// the reader knows (tables of 2 to 256 entries, global and local, none,
// interlaced, every minimum code size, extensions, odd sub-block sizes, a
// full table kept without a clear) and hostile ones named by their fault.
// The independent fixtures in tests/fixtures/gif are copied in as well. Not
// a harness: the fuzz preset builds it beside them, and it is run by hand
// from the checkout:
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target make_gif_corpus
//   build/fuzz/fuzz/make_gif_corpus fuzz
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/gif_file.h"

namespace {

using namespace flipr::test;
using Pixels = std::vector<std::uint8_t>;

std::filesystem::path directory;

void write(const std::string& name, const GifBytes& bytes) {
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu bytes\n", (directory / name).c_str(), bytes.size());
}

Pixels pattern(std::size_t count, unsigned values, unsigned seed) {
    Pixels p(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& v : p) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = static_cast<std::uint8_t>(state % values);
    }
    return p;
}

GifPicture picture(std::uint16_t width, std::uint16_t height, std::size_t entries, unsigned seed) {
    GifPicture p;
    p.width = width;
    p.height = height;
    p.pixels = pattern(std::size_t{width} * height, static_cast<unsigned>(entries), seed);
    p.globalTable = gifTestTable(entries);
    return p;
}

GifBytes withCodes(std::uint16_t width, std::uint16_t height, std::uint8_t minimum,
                   const std::vector<std::uint16_t>& codes) {
    GifWriter w;
    w.header(width, height, 4).colours(gifTestTable(4)).descriptor(0, 0, width, height);
    return w.imageData(minimum, packCodes(codes, minimum)).trailer().bytes();
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path root = argc > 1 ? argv[1] : "fuzz";
    directory = root / "corpus" / "gif";
    std::filesystem::create_directories(directory);

    for (const auto& entry : std::filesystem::directory_iterator(root.parent_path() / "tests/fixtures/gif"))
        if (entry.path().extension() == ".gif")
            std::filesystem::copy_file(entry.path(), directory / ("fixture-" + entry.path().filename().string()),
                                       std::filesystem::copy_options::overwrite_existing);

    for (std::size_t entries : {2u, 16u, 256u})
        write("table-" + std::to_string(entries) + ".gif", gifFile(picture(9, 7, entries, unsigned(entries))));
    for (std::uint8_t m = 2; m <= 9; ++m) {
        GifPicture p = picture(8, 4, 4, m);
        p.minCodeSize = m;
        write("min-code-" + std::to_string(m) + ".gif", gifFile(p));
    }
    for (std::uint16_t h : {1, 2, 3, 5, 9}) {
        GifPicture p = picture(4, h, 16, h);
        p.interlaced = true;
        write("interlaced-height-" + std::to_string(h) + ".gif", gifFile(p));
    }
    {
        GifPicture p = picture(6, 5, 8, 3);
        p.localTable = gifTestTable(8);
        p.globalTable = gifTestTable(64);
        p.screenWidth = 40;
        p.screenHeight = 30;
        p.left = 7;
        p.top = 9;
        write("local-and-global-tables.gif", gifFile(p));
        p.globalTable.clear();
        p.localTable.clear();
        p.minCodeSize = 3;
        write("no-colour-table.gif", gifFile(p));
    }
    {
        GifWriter w;
        w.header(5, 3, 4).colours(gifTestTable(4));
        w.extension(0xF9, {GifBytes{0x05, 0x2C, 0x00, 0x2C}});
        w.extension(0xFE, {GifBytes(40, ','), GifBytes(3, '!')});
        w.extension(0xFF, {GifBytes{'A', 'P', 'P', 'X', '1', '.', '0', '0', ',', ',', ','}, GifBytes{1, 0x2C, 0}});
        w.raw({0x00, 0x3B});
        w.descriptor(0, 0, 5, 3).imageData(2, lzwEncode(pattern(15, 4, 5), 2)).trailer();
        write("extensions-and-stray-bytes.gif", w.bytes());
    }
    {
        GifPicture p = picture(40, 30, 16, 11);
        p.subBlockBytes = 1;
        write("sub-blocks-of-1-byte.gif", gifFile(p));
        p.subBlockBytes = 128;
        write("sub-blocks-of-128-bytes.gif", gifFile(p));
    }
    {
        GifPicture p = picture(160, 160, 4, 12);
        p.lzw.clearWhenFull = false;
        std::printf("%zu codes\n", lzwCodes(p.pixels, 2, p.lzw).size());
        write("full-table-without-clear.gif", gifFile(p));
    }
    const std::vector<std::uint16_t> row = {1, 2, 3, 0, 1, 2, 3, 0};
    auto join = [](std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    write("no-leading-clear.gif", withCodes(4, 2, 2, join(row, {5})));
    write("no-end-code.gif", withCodes(4, 2, 2, join({4}, row)));
    write("stops-early.gif", withCodes(4, 2, 2, {4, 1, 2, 5}));
    write("clear-then-end.gif", withCodes(4, 2, 2, {4, 5}));
    write("clears-in-a-row.gif", withCodes(4, 2, 2, join({4, 4, 4}, join(row, {4, 5}))));
    write("bad-code-above-next-free.gif", withCodes(4, 2, 2, {4, 1, 7, 5}));
    write("bad-table-code-after-clear.gif", withCodes(4, 2, 2, {4, 6, 5}));
    write("bad-min-code-1.gif", withCodes(4, 2, 1, {2, 1, 3}));
    write("bad-min-code-10.gif", withCodes(4, 2, 10, {1024, 1, 1025}));
    {
        GifBytes b = gifFile(picture(20, 10, 16, 13));
        b.resize(b.size() - 10);
        write("bad-cut-in-image-data.gif", b);
        GifWriter w;
        write("bad-no-image.gif", w.header(3, 3, 4).colours(gifTestTable(4)).trailer().bytes());
    }
    return 0;
}
