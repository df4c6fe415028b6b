// Format detection and openPicture: which reader the first bytes pick (seen
// by comparing with that reader called directly, on files the neighbouring
// reader would judge differently), the handle each reader gets, and the two
// messages that end the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/runtime_start.h"
#include "tests/support/bsave_writer.h"
#include "tests/support/clip_writer.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/support/pic_writer.h"
#include "tests/support/picture_view.h"

namespace flipr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::CapturedOutput;
using test::ProgramExit;
using test::RawPicture;
using test::ThrowingExit;

enum class Reader { Gif, Pic, Bsave, Pcx, Clip };

const char* nameOf(Reader r) {
    switch (r) {
        case Reader::Gif: return "GIF";
        case Reader::Pic: return "PIC";
        case Reader::Bsave: return "BSAVE";
        case Reader::Pcx: return "PCX";
        case Reader::Clip: return "clip";
    }
    return "?";
}

// Everything a read can be told apart by.
struct Outcome {
    bool loaded = false;
    std::uint16_t error = 0;
    int exitCode = -1;  // -1: the program was not ended
    RawPicture picture;
    std::vector<std::uint8_t> palette;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.loaded == b.loaded && a.error == b.error && a.exitCode == b.exitCode &&
           a.picture.width == b.picture.width && a.picture.height == b.picture.height &&
           a.picture.bitsPerPixel == b.picture.bitsPerPixel && a.picture.planes == b.picture.planes &&
           a.picture.x == b.picture.x && a.picture.y == b.picture.y && a.picture.data == b.picture.data &&
           a.palette == b.palette;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    if (o.exitCode >= 0) return out << "program ended with " << o.exitCode;
    if (!o.loaded) return out << "no picture, loadError " << o.error;
    return out << o.picture.width << " x " << o.picture.height << ", " << int(o.picture.bitsPerPixel) << " bits, "
               << int(o.picture.planes) << " planes, loadError " << o.error;
}

Picture* callReader(Reader reader, FileHandle handle) {
    switch (reader) {
        case Reader::Gif: return readGif(handle);
        case Reader::Pic: return readPic(handle);
        case Reader::Bsave: return readBsave(handle);
        case Reader::Pcx: return readPcx(handle);
        case Reader::Clip: {
            std::uint8_t header[12] = {};
            if (readBytes(handle, header, 12) != 0) {
                loadError = kLoadInvalid;
                return nullptr;
            }
            return readClip(handle, header);
        }
    }
    return nullptr;
}

// Reads the file on a fresh machine, through detection or with one reader
// called directly on the handle at the file's start.
Outcome readWith(const test::ScratchDir& dir, const Bytes& file, const Reader* direct) {
    EXPECT_TRUE(startReaders());
    dir.write("picture", file);
    const FileHandle handle = openFile("picture", "rb");
    EXPECT_NE(handle, 0);
    Outcome outcome;
    ThrowingExit exits;
    CapturedOutput quiet;
    Picture* picture = nullptr;
    try {
        picture = direct ? callReader(*direct, handle) : readPicture(handle);
    } catch (const ProgramExit& e) {
        outcome.exitCode = e.code;
    }
    closeFile(handle);
    outcome.error = loadError;
    if (picture != nullptr) {
        outcome.loaded = true;
        outcome.picture = test::viewPicture(*picture);
        outcome.palette = test::paletteBytes(*picture);
        freePicture(picture);
    }
    return outcome;
}

Outcome detected(const test::ScratchDir& dir, const Bytes& file) { return readWith(dir, file, nullptr); }
Outcome direct(const test::ScratchDir& dir, const Bytes& file, Reader reader) { return readWith(dir, file, &reader); }

// A packed clip whose first six bytes (size, width, height) are given, so
// that they can also carry another format's signature. The planes are one
// run of 0x5A; the rest of the data, up to the size, is ignored filler.
Bytes clipWithHead(std::initializer_list<std::uint8_t> head, std::uint8_t mode = 0x01) {
    Bytes file(head);
    file.resize(6);
    file.insert(file.end(), {0x00, 0x00, 0x00, 0x00, 0xFF, mode});
    const unsigned size = file[0] | (file[1] << 8);
    const unsigned width = file[2] | (file[3] << 8);
    const unsigned height = file[4] | (file[5] << 8);
    const unsigned bits = mode & 0x0F;
    const unsigned planes = (mode >> 4) + 1u;
    const unsigned total = (width * bits + 7) / 8 * height * planes;
    Bytes items;
    test::putRun(items, 0xC5, static_cast<std::uint16_t>(total), 0x5A);
    EXPECT_LE(total, 0xFFFFu);
    file.push_back(0xC5);
    file.insert(file.end(), items.begin(), items.end());
    EXPECT_LE(file.size(), size) << "head gives too small a size";
    file.resize(size, 0x00);
    return file;
}

// An unpacked clip of one row of 4,649 bytes: its size word is 0x1234, the
// PIC magic, and its first pixel byte sits at offset 11.
Bytes clipWithPicMagic(std::uint8_t byte11) {
    const Bytes head = {
        0x34, 0x12,  // size 0x1234
        0x29, 0x12,  // width 4,649
        0x01, 0x00,  // height 1
        0x00, 0x00, 0x00, 0x00,
        0x08,  // one plane of 8 bits
    };
    Bytes file(0x1234, 0x21);
    std::copy(head.begin(), head.end(), file.begin());
    file[11] = byte11;
    return file;
}

class Detection : public ::testing::Test {
protected:
    test::ScratchDir dir_;
};

TEST_F(Detection, FirstBytesPickTheReader) {
    struct Case {
        const char* why;
        Bytes file;
        Reader expected;
        Reader neighbour;  // the reader a wrong test would pick
    };
    const Case cases[] = {
        {"GIF, whatever follows", clipWithHead({'G', 'I', 'F', 0x00, 0x01, 0x00}, 0x08), Reader::Gif, Reader::Clip},
        {"gif in lower case is no GIF", clipWithHead({'g', 'i', 'f', 0x00, 0x01, 0x00}, 0x08), Reader::Clip,
         Reader::Gif},
        {"PIC magic with byte 11 = 0xFF", clipWithPicMagic(0xFF), Reader::Pic, Reader::Clip},
        {"PIC magic with byte 11 = 0xFE: a clip of size 0x1234", clipWithPicMagic(0xFE), Reader::Clip, Reader::Pic},
        {"BSAVE 0xFD, segment 0xB800, offset 0", clipWithHead({0xFD, 0x00, 0xB8, 0x00, 0x00, 0x01}), Reader::Bsave,
         Reader::Clip},
        {"BSAVE 0xFE", clipWithHead({0xFE, 0x00, 0xB8, 0x00, 0x00, 0x01}), Reader::Bsave, Reader::Clip},
        {"BSAVE segment low byte not 0", clipWithHead({0xFD, 0x01, 0xB8, 0x00, 0x00, 0x01}), Reader::Clip,
         Reader::Bsave},
        {"BSAVE offset low byte not 0", clipWithHead({0xFD, 0x00, 0xB8, 0x01, 0x00, 0x01}), Reader::Clip,
         Reader::Bsave},
        {"BSAVE offset high byte not 0", clipWithHead({0xFD, 0x00, 0xB8, 0x00, 0x01, 0x01}), Reader::Clip,
         Reader::Bsave},
        {"first byte 0xFC is no BSAVE", clipWithHead({0xFC, 0x00, 0xB8, 0x00, 0x00, 0x01}), Reader::Clip,
         Reader::Bsave},
        {"PCX version 5, 1 bit", clipWithHead({0x0A, 0x05, 0x01, 0x01, 0x01, 0x00}), Reader::Pcx, Reader::Clip},
        {"PCX version 16, 8 bits", clipWithHead({0x0A, 0x10, 0x01, 0x08, 0x01, 0x00}), Reader::Pcx, Reader::Clip},
        {"PCX version 17", clipWithHead({0x0A, 0x11, 0x01, 0x01, 0x01, 0x00}), Reader::Clip, Reader::Pcx},
        {"PCX encoding 0", clipWithHead({0x0A, 0x05, 0x00, 0x01, 0x01, 0x00}), Reader::Clip, Reader::Pcx},
        {"PCX encoding 2", clipWithHead({0x0A, 0x05, 0x02, 0x01, 0x01, 0x00}), Reader::Clip, Reader::Pcx},
        {"PCX 0 bits per pixel", clipWithHead({0x0A, 0x05, 0x01, 0x00, 0x01, 0x00}), Reader::Clip, Reader::Pcx},
        {"PCX 9 bits per pixel", clipWithHead({0x0A, 0x05, 0x01, 0x09, 0x01, 0x00}), Reader::Clip, Reader::Pcx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome expected = direct(dir_, c.file, c.expected);
        const Outcome neighbour = direct(dir_, c.file, c.neighbour);
        ASSERT_FALSE(expected == neighbour) << "the fixture cannot tell " << nameOf(c.expected) << " from "
                                            << nameOf(c.neighbour) << ": both give " << expected;
        if (c.expected == Reader::Clip) {
            EXPECT_TRUE(expected.loaded) << "fixture is no valid clip";
        }
        EXPECT_EQ(detected(dir_, c.file), expected) << "expected the " << nameOf(c.expected) << " reader";
    }
}

TEST_F(Detection, EachReaderGetsTheHandleAtTheFilesStart) {
    RawPicture eight = test::rawPicture(12, 5, 8, 1);
    for (std::size_t i = 0; i < eight.data.size(); ++i) eight.data[i] = static_cast<std::uint8_t>(i * 7 % 16);
    RawPicture cga = test::rawPicture(320, 200, 2, 1);
    for (std::size_t i = 0; i < cga.data.size(); ++i) cga.data[i] = static_cast<std::uint8_t>(i * 13);
    test::GifPicture gif;
    gif.width = 12;
    gif.height = 5;
    gif.pixels.assign(eight.data.rbegin(), eight.data.rend());
    gif.globalTable = test::gifTestTable(16);

    struct Case {
        const char* why;
        Bytes file;
        Reader reader;
    };
    const Case cases[] = {
        {"PIC plain", test::picBytes(test::picPlain(eight)), Reader::Pic},
        {"PIC packed", test::picBytes(test::picPacked(eight)), Reader::Pic},
        {"BSAVE screen", test::bsavePlain(test::screenImage(cga, 2, 16384)), Reader::Bsave},
        {"PCX", test::pcxFileFor(eight), Reader::Pcx},
        {"GIF", test::gifFile(gif), Reader::Gif},
        {"unpacked clip", test::clipFile(eight), Reader::Clip},
        {"packed clip", test::packedClipFile(eight), Reader::Clip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome expected = direct(dir_, c.file, c.reader);
        EXPECT_TRUE(expected.loaded) << expected;
        EXPECT_EQ(detected(dir_, c.file), expected);
    }
}

TEST_F(Detection, ShortFilesAreInvalid) {
    const Bytes cases[] = {
        {},
        {0x34, 0x12},                                                        // two bytes
        {'G', 'I'},                                                          // too short even for the GIF test
        {0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},  // 11 bytes
    };
    for (const Bytes& file : cases) {
        const Outcome outcome = detected(dir_, file);
        EXPECT_FALSE(outcome.loaded) << file.size() << " bytes";
        EXPECT_EQ(outcome.error, kLoadInvalid) << file.size() << " bytes";
        EXPECT_EQ(outcome.exitCode, -1);
    }
}

TEST_F(Detection, EveryReadStartsWithLoadErrorCleared) {
    ASSERT_TRUE(startReaders());
    dir_.write("a.clp", test::clipFile(test::rawPicture(4, 4, 8, 1, 0x11)));
    const FileHandle handle = openFile("a.clp", "rb");
    loadError = kLoadNoMemory;
    Picture* picture = readPicture(handle);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(loadError, kLoadOk);
    freePicture(picture);
    closeFile(handle);
}

// ---------------------------------------------------------------------------
// openPicture

using test::Ending;

Ending openAndExpectEnd(const char* name) {
    // The driver puts standard output into binary mode before any picture.
    handleModes[1] = kHandleBinary;
    return test::endingOf([name] {
        Picture* picture = openPicture(name);
        ADD_FAILURE() << "openPicture returned for " << name;
        freePicture(picture);
    });
}

bool anyFileOpen() {
    for (int handle = 5; handle < kHandleTableSize; ++handle)
        if (handleModes[handle] != kHandleClosed) return true;
    return false;
}

TEST_F(Detection, OpenPictureReturnsThePictureAndClosesTheFile) {
    ASSERT_TRUE(startReaders());
    RawPicture expected = test::rawPicture(9, 3, 4, 2, 0x3C);
    expected.x = 12;
    expected.y = -4;
    dir_.write("Frame1.CLP", test::clipFile(expected));
    Picture* picture = openPicture("Frame1.CLP");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(test::picturesMatch(*picture, expected));
    EXPECT_FALSE(anyFileOpen());
    freePicture(picture);
}

TEST_F(Detection, OpenPictureReportsAnInvalidFileByName) {
    struct Case {
        const char* name;
        Bytes file;
        bool write;
    };
    const Case cases[] = {
        {"missing.pic", {}, false},
        {"two.pic", {0x34, 0x12}, true},
        {"Sub/Mixed Case.CLP", {0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x80}, true},
        {"eleven", {0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(startReaders());
        if (c.write) dir_.write(c.name, c.file);
        const Ending ending = openAndExpectEnd(c.name);
        EXPECT_EQ(ending.code, 1) << c.name;
        EXPECT_EQ(ending.output, std::string("\r\nInvalid Picture file \"") + c.name + "\"\r\n");
        EXPECT_EQ(loadError, kLoadInvalid) << c.name;
        EXPECT_FALSE(anyFileOpen()) << "the exit path closes the file";
    }
}

TEST_F(Detection, OpenPictureReportsMemoryOnlyForLoadError3) {
    // A PIC file whose extra-information record (40,000 bytes) cannot have
    // a near block: the reader fails with loadError 3.
    test::PicFile pic = test::picPlain(test::rawPicture(4, 4, 8, 1));
    pic.extra.assign(40000, 0x01);
    pic.extraType = 4;
    // A BSAVE dump of 64,000 bytes on a machine without room for its
    // screen buffer: loadError 4, reported as an invalid file.
    const Bytes bsave = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0x00, 0xFA, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes file;
        unsigned memoryTop;
        std::uint16_t error;
        std::string message;
    };
    const Case cases[] = {
        {"big.pic", test::picBytes(pic), 0xA000, kLoadNoMemory, "\r\nNot enough memory for picture\"big.pic\"\r\n"},
        {"screen.bsv", bsave, 0x1800, kLoadNoScreenBuffer, "\r\nInvalid Picture file \"screen.bsv\"\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(startReaders(c.memoryTop));
        dir_.write(c.name, c.file);
        const Ending ending = openAndExpectEnd(c.name);
        EXPECT_EQ(loadError, c.error) << c.name;
        EXPECT_EQ(ending.code, 1) << c.name;
        EXPECT_EQ(ending.output, c.message);
    }
}

}  // namespace
}  // namespace flipr
