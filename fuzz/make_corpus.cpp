// Writes the seed corpora of the PIC and BSAVE harnesses (small valid files
// of every variant the readers know) and the hostile files kept beside the
// fuzz findings, each named by its fault. Seeds go to <root>/corpus/<format>,
// hostile files to <root>/regressions/<format>. Not a harness: the fuzz
// preset builds it beside them, and it is run by hand from the checkout:
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target make_corpus
//   build/fuzz/fuzz/make_corpus fuzz
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/bsave_writer.h"
#include "tests/support/pic_writer.h"

namespace {

using flipr::test::Bytes;
using flipr::test::RawPicture;

std::filesystem::path root;

void write(const std::filesystem::path& directory, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(directory);
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu bytes\n", (directory / name).c_str(), bytes.size());
}

void put(const char* format, const std::string& name, const Bytes& bytes) {
    write(root / "corpus" / format, name, bytes);
}
void hostile(const char* format, const std::string& name, const Bytes& bytes) {
    write(root / "regressions" / format, name, bytes);
}

// Stripes and a gradient: literals, short runs and the odd marker byte.
RawPicture sample(std::uint16_t width, std::uint16_t height, std::uint8_t bits, std::uint8_t planes) {
    RawPicture picture = flipr::test::rawPicture(width, height, bits, planes);
    for (std::size_t i = 0; i < picture.data.size(); ++i) {
        const std::size_t row = i / picture.rowBytes();
        picture.data[i] = row % 4 == 0 ? 0xA5 : row % 2 == 0 ? static_cast<std::uint8_t>(i) : 0x00;
    }
    return picture;
}

void picSeeds() {
    using flipr::test::picBytes;
    using flipr::test::PicFile;
    put("pic", "plain-2bit", picBytes(flipr::test::picPlain(sample(32, 6, 2, 1))));
    put("pic", "plain-four-planes", picBytes(flipr::test::picPlain(sample(21, 5, 1, 4))));

    PicFile palette = flipr::test::picPlain(sample(8, 4, 8, 1));
    palette.extraType = 0x0004;
    for (int i = 0; i < 768; ++i) palette.extra.push_back(static_cast<std::uint8_t>(i % 64));
    put("pic", "plain-palette-256", picBytes(palette));

    PicFile packed = flipr::test::picPacked(sample(40, 8, 8, 1), 96);
    packed.extraType = 0x0005;
    packed.extra.assign(48, 0x21);
    put("pic", "packed-palette-16", picBytes(packed));
    put("pic", "packed-three-planes", picBytes(flipr::test::picPacked(sample(37, 3, 1, 3), 7)));

    PicFile wide;
    wide.width = 300;
    wide.height = 2;
    wide.blocks = {flipr::test::rawBlock(600, 0xC3, {0xC3, 0x00, 0x58, 0x02, 0x66})};  // run of 600
    put("pic", "packed-wide-run", picBytes(wide));

    // Plane 0's block runs on into the padding before plane 1.
    PicFile padding;
    padding.width = 160;
    padding.height = 1;
    padding.planeInfo = 0x11;
    padding.blocks = {flipr::test::rawBlock(28, 0xC3, {0xC3, 20, 0x11, 0xC3, 8, 0xEE}),
                      flipr::test::rawBlock(20, 0xC3, {0xC3, 20, 0x22})};
    put("pic", "packed-into-padding", picBytes(padding));
}

// A screen of the geometry in blocks of at most 8,192 unpacked bytes.
std::vector<Bytes> screenBlocks(const Bytes& image) {
    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at < image.size(); at += 8192) {
        const std::size_t n = std::min<std::size_t>(8192, image.size() - at);
        blocks.push_back(flipr::test::packBlock(image.data() + at, n, 0xA5));
    }
    return blocks;
}

void bsaveSeeds() {
    struct Screen {
        const char* name;
        std::uint16_t width, height;
        std::uint8_t bits;
        unsigned banks;
        std::size_t bytes;
    };
    const Screen screens[] = {
        {"cga", 320, 200, 2, 2, 16384},   {"ega", 640, 350, 1, 1, 28000},    {"mono720", 720, 348, 1, 4, 32768},
        {"vga16", 640, 480, 1, 1, 38400}, {"vga256", 320, 200, 8, 1, 64000},
    };
    for (const Screen& s : screens) {
        RawPicture picture = flipr::test::rawPicture(s.width, s.height, s.bits, 1);
        for (std::size_t i = 0; i < picture.data.size(); ++i)
            picture.data[i] = (i / picture.rowBytes()) % 8 == 0 ? static_cast<std::uint8_t>(i) : 0x55;
        Bytes image = flipr::test::screenImage(picture, s.banks, s.bytes);
        put("bsave", std::string("packed-") + s.name,
            flipr::test::bsavePacked(static_cast<std::uint16_t>(s.bytes), screenBlocks(image)));
        if (s.bytes == 16384) {
            const char signature[] = "Artwerk";
            std::copy(signature, signature + 8, image.begin() + 8000);
            image[8012] = 0x03;
            image[8013] = 0x01;
            put("bsave", "plain-cga-signature", flipr::test::bsavePlain(image));
            Bytes one = flipr::test::packBlock(image, 0xA5);
            put("bsave", "single-block-cga", flipr::test::bsaveSingleBlock(one, 0xFE));
        }
    }
}

Bytes cut(Bytes bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

void picHostile() {
    using flipr::test::picBytes;
    using flipr::test::PicFile;
    using flipr::test::rawBlock;
    PicFile base;
    base.width = 16;
    base.height = 1;
    auto oneBlock = [&](const Bytes& block) {
        PicFile file = base;
        file.blocks = {block};
        return picBytes(file);
    };
    hostile("pic", "block-past-pixel-block", oneBlock(rawBlock(40, 0xA5, {0xA5, 40, 0x33})));
    hostile("pic", "run-longer-than-u", oneBlock(rawBlock(16, 0xA5, {0xA5, 0x00, 0xFF, 0xFF, 0x33})));
    hostile("pic", "marker-at-block-end", oneBlock(rawBlock(16, 0xA5, {0xA5})));
    hostile("pic", "wide-count-cut", oneBlock(rawBlock(16, 0xA5, {0xA5, 0x00, 0x10})));
    hostile("pic", "block-length-4", oneBlock({0x04, 0x00, 0x10, 0x00, 0xA5, 0xA5, 0x10, 0x33}));
    hostile("pic", "block-length-65521", oneBlock({0xF1, 0xFF, 0x10, 0x00, 0xA5}));
    hostile("pic", "block-cut", cut(oneBlock(rawBlock(16, 0xA5, {0xA5, 16, 0x33})), 1));
    PicFile many = base;
    many.blocks = {rawBlock(16, 0xA5, {0xA5, 16, 0x33})};
    many.blockCount = 2;
    hostile("pic", "block-count-too-large", picBytes(many));
    many.blocks.push_back(many.blocks[0]);
    many.blockCount = 1;
    hostile("pic", "block-count-too-small", picBytes(many));
    PicFile palette = base;
    palette.plain.assign(16, 0x33);
    palette.extra.assign(40, 0x01);
    Bytes huge = picBytes(palette);
    huge[15] = 0xFF;  // N = 65,535
    huge[16] = 0xFF;
    hostile("pic", "extra-length-65535", huge);
    hostile("pic", "extra-cut", cut(picBytes(palette), 16 + 2 + 20));
    palette.planeInfo = 0x30;
    hostile("pic", "zero-bits-per-pixel", picBytes(palette));
    palette.planeInfo = 0x08;
    palette.width = 8192;
    hostile("pic", "rows-of-8192-bytes", picBytes(palette));
    palette.width = 4096;
    palette.height = 256;
    hostile("pic", "block-of-65536-paragraphs", picBytes(palette));
    palette.width = 16;
    palette.height = 1;
    hostile("pic", "plain-data-short", cut(picBytes(palette), 1));
}

void bsaveHostile() {
    const Bytes image(16384, 0x55);
    std::vector<Bytes> halves = screenBlocks(image);
    hostile("bsave", "blocks-past-screen-buffer", flipr::test::bsavePacked(16192, halves));
    hostile("bsave", "buffer-size-0", flipr::test::bsavePacked(0, halves));
    halves[1][2] = 0x01;  // U = 8,193; the items give 8,192
    halves[1][3] = 0x20;
    hostile("bsave", "block-output-short-of-u", flipr::test::bsavePacked(16384, halves));
    // The count word 4,097 makes the file one block from offset 7: L = 10,
    // U = 4,097, one wide run. It unpacks soundly to a size no screen has.
    Bytes oneBlock = flipr::test::bsavePacked(10, {}, 4097);
    oneBlock.insert(oneBlock.end(), {0xA5, 0xA5, 0x00, 0x01, 0x10, 0x55});
    hostile("bsave", "count-4097-is-one-block", oneBlock);
    hostile("bsave", "single-block-of-5000",
            flipr::test::bsaveSingleBlock(flipr::test::packBlock(Bytes(5000, 1), 0xA5)));
    hostile("bsave", "image-of-16000", flipr::test::bsavePlain(Bytes(16000, 0)));
    hostile("bsave", "plain-image-short", cut(flipr::test::bsavePlain(image), image.size() - 100));
    hostile("bsave", "block-length-65521", flipr::test::bsavePacked(16384, {{0xF1, 0xFF, 0x00, 0x40, 0xA5}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus <fuzz directory>\n");
        return 2;
    }
    root = argv[1];
    picSeeds();
    bsaveSeeds();
    picHostile();
    bsaveHostile();
    return 0;
}
