// Writes the picture sequences the browser module is checked on, one folder
// per picture format and layout, each a square moving over a patterned
// background, plus folders that make FLIPR fail:
//
//   flipr_web_sequences DIRECTORY
//
// Every folder's pictures are named so that "*" and the numbered form list
// them in the same order. The output is the same on every run.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "examples/example_sequence.h"
#include "tests/support/bsave_writer.h"
#include "tests/support/clip_writer.h"
#include "tests/support/gif_file.h"
#include "tests/support/pcx_writer.h"
#include "tests/support/pic_writer.h"

namespace {

using flipr::test::Bytes;
using flipr::test::RawPicture;

constexpr int kPictures = 6;

// Picture `index` of a sequence: every pixel's colour number from a pattern,
// with a square that moves right and up; stored bottom row first, planes
// one after another, leftmost pixel in a byte's high bits.
RawPicture movingSquare(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t planes,
                        int index) {
    RawPicture picture = flipr::test::rawPicture(width, height, bitsPerPixel, planes);
    const unsigned colours = 1u << (bitsPerPixel * planes);
    const int size = height / 3;
    const int left = 2 + 5 * index, top = height - size - 2 - 3 * index;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool square = x >= left && x < left + size && y >= top && y < top + size;
            const unsigned colour = square ? colours - 1 : ((x + 2 * y) / 5) % (colours > 2 ? colours - 1 : 2);
            const int row = height - 1 - y;
            for (int p = 0; p < planes; ++p) {
                const unsigned bits = (colour >> (p * bitsPerPixel)) & ((1u << bitsPerPixel) - 1);
                const int bit = x * bitsPerPixel;
                const int shift = 8 - bitsPerPixel - bit % 8;
                std::uint8_t& byte = picture.at(p, row, bit / 8);
                byte = static_cast<std::uint8_t>((byte & ~(((1u << bitsPerPixel) - 1) << shift)) | (bits << shift));
            }
        }
    }
    return picture;
}

// The pixels of a one-plane picture top row first, one byte per pixel.
std::vector<std::uint8_t> topDownPixels(RawPicture picture) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < picture.height; ++y) {
        const int row = picture.height - 1 - y;
        for (int x = 0; x < picture.width; ++x) {
            const int bit = x * picture.bitsPerPixel;
            const int shift = 8 - picture.bitsPerPixel - bit % 8;
            const unsigned byte = picture.at(0, row, bit / 8);
            pixels.push_back(static_cast<std::uint8_t>((byte >> shift) & ((1u << picture.bitsPerPixel) - 1)));
        }
    }
    return pixels;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// An animated GIF as optimising encoders write one: a whole first image,
// then only the part that moved, at its place, with transparency over what
// stays, every disposal method, a local table and interlacing.
Bytes animatedGif() {
    using flipr::test::GifWriter;
    using flipr::test::lzwEncode;
    constexpr std::uint16_t kWidth = 40, kHeight = 24;
    std::vector<flipr::test::Rgb> table(64);
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = {static_cast<std::uint8_t>(k * 4), static_cast<std::uint8_t>(255 - k * 3),
                    static_cast<std::uint8_t>((k * 37) & 0xFF)};
    GifWriter w;
    w.header(kWidth, kHeight, table.size()).colours(table);
    std::vector<std::uint8_t> first(std::size_t{kWidth} * kHeight);
    for (std::size_t k = 0; k < first.size(); ++k) first[k] = static_cast<std::uint8_t>((k % kWidth + k / kWidth) % 60);
    w.descriptor(0, 0, kWidth, kHeight).imageData(6, lzwEncode(first, 6));
    // disposal, transparent index (or -1), a local table, interlaced
    struct Step {
        std::uint8_t disposal;
        int transparent;
        bool local, interlaced;
    };
    const Step steps[] = {
        {1, 63, false, false}, {2, 63, false, true}, {3, 5, true, false}, {1, -1, false, false}, {0, 63, true, true}};
    int at = 0;
    for (const Step& step : steps) {
        const std::uint8_t flags = static_cast<std::uint8_t>((step.disposal << 2) | (step.transparent >= 0 ? 1 : 0));
        w.extension(0xF9, {{flags, 8, 0, static_cast<std::uint8_t>(step.transparent >= 0 ? step.transparent : 0)}});
        at += 5;
        const std::uint16_t width = 12, height = 10;
        std::vector<std::uint8_t> part(std::size_t{width} * height);
        for (std::size_t k = 0; k < part.size(); ++k) {
            const bool edge = k % width < 2 || k / width < 2;
            part[k] = edge ? 63 : static_cast<std::uint8_t>(60 + (k + static_cast<std::size_t>(at)) % 3);
        }
        w.descriptor(static_cast<std::uint16_t>(at), 7, width, height, step.local ? 64 : 0, step.interlaced);
        if (step.local) {
            std::vector<flipr::test::Rgb> local(table.rbegin(), table.rend());
            w.colours(local);
        }
        w.imageData(6, lzwEncode(flipr::test::gifStreamOrder(part, width, height, step.interlaced), 6));
    }
    return w.trailer().bytes();
}

std::string name(const char* stem, int index, const char* extension) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%02d.%s", stem, index + 1, extension);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flipr_web_sequences DIRECTORY\n");
        return 2;
    }
    const std::string root = argv[1];
    bool ok = true;
    auto folder = [&](const std::string& dir) {
        const std::string path = root + "/" + dir;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) ok = false;
        return path + "/";
    };
    auto put = [&](const std::string& path, const Bytes& bytes) { ok = writeFile(path, bytes) && ok; };
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) ok = false;

    std::string error;
    ok = flipr::example::writeExampleSequence(root + "/example", error) && ok;

    const std::string clip = folder("clip"), gif = folder("gif"), pcx16 = folder("pcx16"), pcx256 = folder("pcx256"),
                      pic = folder("pic"), bsave = folder("bsave"), mixed = folder("mixed"),
                      damaged = folder("damaged"), large = folder("large"), animated = folder("animated"),
                      tables = folder("tables");
    put(animated + "walk.gif", animatedGif());
    // Two pictures and a frame of this size do not fit the machine's memory
    // unless slow mode keeps one of them on disk.
    for (int i = 0; i < 2; ++i)
        put(large + name("l", i, "pcx"), flipr::test::pcxFileFor(movingSquare(640, 480, 8, 1, i)));
    for (int i = 0; i < kPictures; ++i) {
        put(clip + name("c", i, "clp"), flipr::test::packedClipFile(movingSquare(40, 24, 8, 1, i)));

        // Local tables and interlacing on every other picture: the reader
        // turns each into the same picture record.
        flipr::test::GifPicture g;
        const RawPicture g8 = movingSquare(48, 30, 8, 1, i);
        g.width = g8.width;
        g.height = g8.height;
        g.pixels = topDownPixels(g8);
        (i % 2 ? g.localTable : g.globalTable) = flipr::test::gifTestTable(256);
        g.interlaced = i % 2 == 1;
        put(gif + name("g", i, "gif"), flipr::test::gifFile(g));

        put(pcx16 + name("e", i, "pcx"), flipr::test::pcxFileFor(movingSquare(44, 20, 1, 4, i)));
        std::array<std::uint8_t, 768> palette{};
        for (std::size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<std::uint8_t>(k * 7);
        put(pcx256 + name("v", i, "pcx"), flipr::test::pcxFileFor(movingSquare(36, 22, 8, 1, i), 0, palette));

        put(pic + name("p", i, "pic"),
            flipr::test::picBytes(flipr::test::picPacked(movingSquare(32, 20, 1, 4, i), 64)));

        const RawPicture cga = movingSquare(320, 200, 2, 1, i);
        put(bsave + name("s", i, "bsv"),
            i % 2 ? flipr::test::bsaveSingleBlock(flipr::test::packBlock(flipr::test::screenImage(cga, 2, 16384)))
                  : flipr::test::bsavePlain(flipr::test::screenImage(cga, 2, 16384)));

        // Pictures that each carry a table of their own: the same colours
        // in another order, and some of them other colours.
        flipr::test::GifPicture own = g;
        own.interlaced = false;
        own.localTable.clear();
        own.globalTable = flipr::test::gifTestTable(256);
        std::vector<std::uint8_t> order(256);
        for (unsigned k = 0; k < 256; ++k) order[k] = static_cast<std::uint8_t>((k * (2 * i + 1) + 3 * i) & 0xFF);
        for (unsigned k = 0; k < 256; ++k) {
            own.globalTable[order[k]] = flipr::test::gifTestTable(256)[k];
            if (i == 4 && k % 5 == 0) own.globalTable[order[k]].b ^= 0x40;
        }
        for (std::uint8_t& v : own.pixels) v = order[v];
        put(tables + name("t", i, "gif"), flipr::test::gifFile(own));

        // A picture of another size in the middle of the run.
        put(mixed + name("m", i, "clp"), flipr::test::clipFile(movingSquare(i == 3 ? 30 : 40, 24, 8, 1, i)));
        // A file cut short in the middle of the run.
        Bytes cut = flipr::test::gifFile(g);
        if (i == 2) cut.resize(cut.size() / 2);
        put(damaged + name("d", i, "gif"), cut);
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write the sequences into %s: %s\n", root.c_str(),
                     error.empty() ? std::strerror(errno) : error.c_str());
        return 1;
    }
    return 0;
}
