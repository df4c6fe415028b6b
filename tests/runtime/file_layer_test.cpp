#include "runtime/file_layer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/machine.h"
#include "tests/support/harness.h"

namespace flipr {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A pattern that shows a byte landing in the wrong place.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        resetFileLayer();
    }
    void TearDown() override { resetFileLayer(); }

    FileHandle open(const char* name, const char* mode) {
        FileHandle h = openFile(name, mode);
        EXPECT_NE(h, 0) << name << " " << mode;
        return h;
    }

    test::ScratchDir dir;
};

TEST_F(FileLayer, StartState) {
    fileError = 9;
    handleModes[1] = kHandleBinary;
    handleModes[7] = kHandleText;
    resetFileLayer();
    const std::uint8_t expected[kHandleTableSize] = {2, 2, 2, 1, 1};
    EXPECT_EQ(0, std::memcmp(handleModes, expected, sizeof expected));
    EXPECT_EQ(fileError, 0);
}

TEST_F(FileLayer, ModeTexts) {
    struct Case {
        const char* mode;
        bool fileExists;
        bool opens;
        std::uint8_t handleMode;
        const char* contentsAfterOpen;           // nullptr: no file afterwards
        std::uint16_t errorAfterRefusal = 1234;  // unchanged by a bad mode text
    };
    const Case cases[] = {
        {"rb", true, true, kHandleBinary, "old"},
        {"RB", true, true, kHandleBinary, "old"},
        {"r", true, true, kHandleText, "old"},
        {"bR", true, true, kHandleBinary, "old"},
        {"rw", true, true, kHandleText, "old"},  // read kind, write access
        {"wb", true, true, kHandleBinary, ""},   // emptied
        {"W", true, true, kHandleText, ""},
        {"wr", true, true, kHandleText, ""},
        {"wb", false, true, kHandleBinary, ""},
        {"a", false, true, kHandleText, ""},  // created
        {"ab", true, true, kHandleBinary, "old"},
        {"rb", false, false, 0, nullptr, kSysErrorFileNotFound},
        {"r+", true, false, 0, "old"},
        {"rt", true, false, 0, "old"},
        {"", true, false, 0, "old"},
        {"b", true, false, 0, "old"},      // no kind
        {"w+", false, false, 0, nullptr},  // refused before creating
        {"wb ", true, false, 0, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode \"") + c.mode +
                     (c.fileExists ? "\" on an existing file" : "\" on a missing file"));
        resetFileLayer();
        unlink("f.dat");
        if (c.fileExists) dir.write("f.dat", std::string("old"));
        fileError = 1234;
        FileHandle h = openFile("f.dat", c.mode);
        if (c.opens) {
            EXPECT_GE(h, 5);
            EXPECT_EQ(fileError, 0);
            if (h < kHandleTableSize) {
                EXPECT_EQ(handleModes[h], c.handleMode);
            }
        } else {
            EXPECT_EQ(h, 0);
            EXPECT_EQ(fileError, c.errorAfterRefusal);
        }
        if (c.contentsAfterOpen) {
            EXPECT_EQ(dir.read("f.dat"), bytesOf(c.contentsAfterOpen));
        } else {
            EXPECT_FALSE(dir.exists("f.dat"));
        }
    }
}

TEST_F(FileLayer, AccessFollowsTheModeText) {
    dir.write("f.dat", std::string("abc"));
    char c = 0;
    FileHandle readOnly = open("f.dat", "rb");
    EXPECT_EQ(writeSome(readOnly, "x", 1), -1);
    EXPECT_EQ(fileError, kSysErrorAccessDenied);
    FileHandle both = open("f.dat", "rwb");
    EXPECT_EQ(writeSome(both, "X", 1), 1);
    EXPECT_EQ(readSome(both, &c, 1), 1);
    EXPECT_EQ(c, 'b');
    // A created file can be read back whatever the access asked.
    FileHandle created = open("g.dat", "wb");
    EXPECT_EQ(writeSome(created, "hi", 2), 2);
    EXPECT_EQ(seekFile(created, 0, SeekOrigin::Start), 0);
    EXPECT_EQ(readSome(created, &c, 1), 1);
    EXPECT_EQ(c, 'h');
    closeAllFiles();
    EXPECT_EQ(dir.read("f.dat"), bytesOf("Xbc"));
}

TEST_F(FileLayer, AppendWritesAtTheEnd) {
    FileHandle h = open("log.txt", "ab");
    EXPECT_EQ(writeSome(h, "one", 3), 3);
    EXPECT_EQ(closeFile(h), 0);
    h = open("LOG.TXT", "AB");
    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Current), 3);
    EXPECT_EQ(writeSome(h, "two", 3), 3);
    EXPECT_EQ(closeFile(h), 0);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"log.txt"});
    EXPECT_EQ(dir.read("log.txt"), bytesOf("onetwo"));
}

TEST_F(FileLayer, TextHandlesTranslate) {
    // Writing: a CR goes before every LF; the count leaves the CRs out.
    FileHandle text = open("t.txt", "w");
    EXPECT_EQ(writeSome(text, "a\nb", 3), 3);
    EXPECT_EQ(writeSome(text, "\n\n", 2), 2);
    closeFile(text);
    EXPECT_EQ(dir.read("t.txt"), (Bytes{
                                     'a',
                                     0x0D,
                                     0x0A,  // the LF, with its CR
                                     'b',
                                     0x0D,
                                     0x0A,  // second write
                                     0x0D,
                                     0x0A,
                                 }));

    FileHandle binary = open("b.bin", "wb");
    EXPECT_EQ(writeSome(binary, "a\nb", 3), 3);
    closeFile(binary);
    EXPECT_EQ(dir.read("b.bin"), bytesOf("a\nb"));

    // Reading: CRs dropped, Ctrl-Z ends the transfer and is not counted.
    dir.write("r.txt", Bytes{
                           'a',
                           0x0D,  // dropped
                           0x0A,
                           'b',
                           0x1A,  // end of text
                           'c',
                       });
    text = open("r.txt", "r");
    char buffer[16] = {};
    fileError = 77;
    EXPECT_EQ(readSome(text, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "a\nb");
    EXPECT_EQ(fileError, 77);  // text transfers leave the code alone
    // The Ctrl-Z was consumed; the rest is still there.
    EXPECT_EQ(readSome(text, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 'c');
    EXPECT_EQ(readSome(text, buffer, sizeof buffer), 0);

    // The count limits kept bytes; a dropped CR does not use it up.
    text = open("r.txt", "r");
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(readSome(text, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 3), "a\n#");
    EXPECT_EQ(seekFile(text, 0, SeekOrigin::Current), 3);

    binary = open("r.txt", "rb");
    EXPECT_EQ(readSome(binary, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6),
              "a\r\nb\x1A"
              "c");
}

TEST_F(FileLayer, TextWriteStopsAtTheFirstRefusedByte) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    FileHandle full = open("/dev/full", "a");
    fileError = 3;
    EXPECT_EQ(writeSome(full, "ab", 2), 0);
    EXPECT_EQ(fileError, 3);
    // Binary: a full disk is a short count, not a failure code...
    handleModes[full] = kHandleBinary;
    EXPECT_EQ(writeSome(full, "ab", 2), 0);
    EXPECT_EQ(fileError, 0);
    // ...which the checked write turns into one.
    EXPECT_EQ(writeBytes(full, "ab", 2), 1);
    EXPECT_EQ(fileError, 0);
    EXPECT_EQ(writeFar(full, FarAddress{0x1000, 0}, 10), 1);
    EXPECT_EQ(writeFar(full, FarAddress{0xB800, 0}, 10), 1);
    EXPECT_EQ(fileError, 0);
}

TEST_F(FileLayer, ZeroByteTransfersSucceed) {
    dir.write("f", std::string("abc"));
    FileHandle h = open("f", "rwb");
    FileHandle t = open("f", "r");
    const FarAddress low{0x1000, 0};
    const FarAddress display{0xA000, 0};
    char buffer[1];
    struct Case {
        const char* what;
        std::function<int()> run;
        int result;
    };
    const Case cases[] = {
        {"readSome", [&] { return static_cast<int>(readSome(h, buffer, 0)); }, 0},
        {"readSome text", [&] { return static_cast<int>(readSome(t, buffer, 0)); }, 0},
        {"writeSome", [&] { return static_cast<int>(writeSome(h, buffer, 0)); }, 0},
        {"readSomeFar", [&] { return static_cast<int>(readSomeFar(h, low, 0)); }, 0},
        {"writeSomeFar", [&] { return static_cast<int>(writeSomeFar(h, low, 0)); }, 0},
        {"readBytes", [&] { return readBytes(h, buffer, 0); }, 0},
        {"writeBytes", [&] { return writeBytes(h, buffer, 0); }, 0},
        {"readFar", [&] { return readFar(h, low, 0); }, 0},
        {"writeFar", [&] { return writeFar(h, low, 0); }, 0},
        {"readFar display", [&] { return readFar(h, display, 0); }, 0},
        {"writeFar display", [&] { return writeFar(h, display, 0); }, 0},
    };
    for (const Case& c : cases) {
        fileError = 5;
        EXPECT_EQ(c.run(), c.result) << c.what;
        EXPECT_EQ(fileError, 0) << c.what;
    }
    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Current), 0);
    EXPECT_EQ(dir.read("f"), bytesOf("abc"));
}

TEST_F(FileLayer, CheckedReadsOfShortFiles) {
    const Bytes contents = pattern(40);
    dir.write("f", contents);
    FileHandle h = open("f", "rb");
    std::uint8_t buffer[100] = {};
    EXPECT_EQ(readBytes(h, buffer, 100), 1);
    EXPECT_EQ(Bytes(buffer, buffer + 40), contents);
    EXPECT_EQ(fileError, 0);
    EXPECT_EQ(readBytes(h, buffer, 1), 1);  // at the end

    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Start), 0);
    EXPECT_EQ(readBytes(h, buffer, 40), 0);

    // Far: the same through conventional memory.
    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Start), 0);
    EXPECT_EQ(readFar(h, FarAddress{0x2000, 3}, 100), 1);
    EXPECT_EQ(Bytes(farBytes(0x2000, 3), farBytes(0x2000, 3) + 40), contents);
    EXPECT_EQ(fileError, 0);
    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Start), 0);
    EXPECT_EQ(readFar(h, FarAddress{0x2000, 3}, 40), 0);

    // A refused read fails too, and takeFileFailure has cleared the code.
    EXPECT_EQ(readBytes(25, buffer, 1), 1);
    EXPECT_EQ(fileError, 0);
}

TEST_F(FileLayer, FarTransfersGoStraightAndUntranslated) {
    const FarAddress at{0x3000, 5};
    const Bytes contents = pattern(3000);
    std::memcpy(farBytes(at), contents.data(), contents.size());
    // A text handle: far transfers ignore the mode.
    FileHandle h = open("far.bin", "w");
    EXPECT_EQ(writeSomeFar(h, at, 3000), 3000);
    EXPECT_EQ(fileError, 0);
    EXPECT_EQ(writeFar(h, at, 3000), 0);
    closeFile(h);
    Bytes twice = contents;
    twice.insert(twice.end(), contents.begin(), contents.end());
    EXPECT_EQ(dir.read("far.bin"), twice);

    h = open("far.bin", "r");
    const FarAddress back{0x4000, 0};
    EXPECT_EQ(readSomeFar(h, back, 6000), 6000);
    EXPECT_EQ(Bytes(farBytes(back), farBytes(back) + 6000), twice);
    EXPECT_EQ(readSomeFar(h, back, 10), 0);

    // Far transfers do not look at the table, but the services still refuse
    // handles that are not open.
    EXPECT_EQ(readSomeFar(25, back, 10), -1);
    EXPECT_EQ(fileError, kSysErrorInvalidHandle);
}

TEST_F(FileLayer, DisplayMemoryGoesInPiecesThroughANearBuffer) {
    const FarAddress display{0xA000, 5};
    const Bytes contents = pattern(2500);
    std::memcpy(farBytes(display), contents.data(), contents.size());

    FileHandle h = open("screen.bin", "wb");
    EXPECT_EQ(writeFar(h, display, 2500), 0);
    EXPECT_EQ(fileError, 0);
    closeFile(h);
    EXPECT_EQ(dir.read("screen.bin"), contents);

    // The pieces are near transfers: a text handle translates them, where
    // the same bytes from conventional memory go out unchanged.
    std::memcpy(farBytes(display), "a\nb", 3);
    std::memcpy(farBytes(0x1000, 0), "a\nb", 3);
    h = open("screen.txt", "w");
    EXPECT_EQ(writeFar(h, display, 3), 0);
    EXPECT_EQ(writeFar(h, FarAddress{0x1000, 0}, 3), 0);
    closeFile(h);
    EXPECT_EQ(dir.read("screen.txt"), bytesOf("a\r\nba\nb"));
}

TEST_F(FileLayer, DisplayMemoryReadsStopAtTheFirstShortPiece) {
    // Reading 2,500 bytes goes in pieces of 1,024, 1,024 and 452; a piece
    // that comes up short is not stored and ends the transfer.
    struct Case {
        std::size_t fileBytes;
        int result;
        std::size_t stored;
    };
    const Case cases[] = {
        {2500, 0, 2500}, {2600, 0, 2500}, {2499, 1, 2048}, {2048, 1, 2048},
        {2047, 1, 1024}, {1024, 1, 1024}, {1023, 1, 0},    {0, 1, 0},
    };
    const FarAddress display{0xB000, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileBytes);
        const Bytes contents = pattern(c.fileBytes);
        dir.write("screen.bin", contents);
        std::memset(farBytes(display), 0xEE, 2600);
        FileHandle h = open("screen.bin", "rb");
        EXPECT_EQ(readFar(h, display, 2500), c.result);
        EXPECT_EQ(fileError, 0);
        const std::uint8_t* far = farBytes(display);
        EXPECT_EQ(Bytes(far, far + c.stored), Bytes(contents.begin(), contents.begin() + static_cast<long>(c.stored)));
        for (std::size_t i = c.stored; i < 2600; ++i) {
            if (far[i] != 0xEE) {
                ADD_FAILURE() << "byte " << i << " written";
                break;
            }
        }
        closeFile(h);
    }

    // Below display memory the same short file is stored whole.
    dir.write("screen.bin", pattern(2047));
    FileHandle h = open("screen.bin", "rb");
    EXPECT_EQ(readFar(h, FarAddress{0x9000, 0}, 2500), 1);
    EXPECT_EQ(Bytes(farBytes(0x9000, 0), farBytes(0x9000, 0) + 2047), pattern(2047));
}

TEST_F(FileLayer, FarTransfersStayInsideMemory) {
    // The highest address there is: the transfer is cut short rather than
    // run past the machine's memory.
    dir.write("big", pattern(70000));
    FileHandle h = open("big", "rb");
    const std::int32_t fits = static_cast<std::int32_t>(kConventionalBytes + kConventionalGuardBytes - 0x10FFEF);
    EXPECT_EQ(readSomeFar(h, FarAddress{0xFFFF, 0xFFFF}, 65535), fits);
    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Current), fits);
    fileError = 4;
    EXPECT_EQ(readFar(h, FarAddress{0xFFFF, 0xFFF0}, 65535), 1);
    EXPECT_EQ(fileError, 0);
    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Current), fits);  // nothing read for a piece that cannot be stored
    FileHandle out = open("out", "wb");
    EXPECT_EQ(writeFar(out, FarAddress{0xFFFF, 0}, 65535), 0);      // just fits
    EXPECT_EQ(writeFar(out, FarAddress{0xFFFF, 0x100}, 65535), 1);  // the last piece does not
    EXPECT_EQ(seekFile(out, 0, SeekOrigin::Current), 65535 + 63 * 1024);
    EXPECT_EQ(writeSomeFar(out, FarAddress{0xFFFF, 0xFFFF}, 65535), fits);
}

TEST_F(FileLayer, ClosingAndNotOpenHandles) {
    dir.write("f", std::string("abc"));
    FileHandle h = open("f", "rb");
    EXPECT_EQ(closeFile(h), 0);
    EXPECT_EQ(fileError, 0);
    EXPECT_EQ(handleModes[h], kHandleClosed);
    EXPECT_EQ(closeFile(h), -1);
    EXPECT_NE(fileError, 0);
    EXPECT_NE(fileError, kSysErrorNoMoreFiles);

    char buffer[4];
    for (FileHandle bad : {h, FileHandle{31}, FileHandle{32}, FileHandle{0xFFFF}}) {
        SCOPED_TRACE(bad);
        fileError = 0;
        EXPECT_EQ(readSome(bad, buffer, 4), -1);
        EXPECT_EQ(fileError, kSysErrorInvalidHandle);
        fileError = 0;
        EXPECT_EQ(writeSome(bad, buffer, 4), -1);
        EXPECT_EQ(fileError, kSysErrorInvalidHandle);
        fileError = 0;
        EXPECT_EQ(closeFile(bad), -1);
        EXPECT_EQ(fileError, kSysErrorInvalidHandle);
        EXPECT_EQ(writeBytes(bad, buffer, 4), 1);
    }

    // The table is what counts for near transfers: an entry cleared by hand
    // refuses, though the system still holds the handle.
    FileHandle g = open("f", "rb");
    handleModes[g] = kHandleClosed;
    EXPECT_EQ(readSome(g, buffer, 1), -1);
    EXPECT_EQ(readSomeFar(g, FarAddress{0x1000, 0}, 1), 1);
}

TEST_F(FileLayer, CloseAllFilesKeepsTheStandardHandles) {
    test::CapturedOutput output;
    handleModes[1] = kHandleBinary;
    dir.write("f", std::string("abc"));
    std::vector<FileHandle> handles = {open("f", "rb"), open("g", "wb"), open("f", "r")};
    closeAllFiles();
    for (FileHandle h : handles) {
        EXPECT_EQ(handleModes[h], kHandleClosed) << h;
        EXPECT_EQ(sysSeek(h, 0, SeekOrigin::Start), -kSysErrorInvalidHandle) << h;
    }
    EXPECT_EQ(handleModes[0], kHandleText);
    EXPECT_EQ(handleModes[1], kHandleBinary);
    EXPECT_EQ(handleModes[2], kHandleText);
    EXPECT_EQ(handleModes[3], kHandleBinary);
    EXPECT_EQ(handleModes[4], kHandleBinary);
    EXPECT_EQ(writeSome(1, "still\n", 6), 6);
    EXPECT_EQ(writeSome(4, "printer", 7), 7);
    EXPECT_EQ(output.text(), "still\n");
    // Handles are free again.
    EXPECT_EQ(open("f", "rb"), handles[0]);
}

TEST_F(FileLayer, FarBlockInPieces) {
    // Up to three pieces of 0x8000 from one far block, across the 64 KiB of
    // a segment: the file holds the block's bytes in order.
    const Paragraph block = 0x2000;
    const Bytes contents = pattern(2 * kFarPieceBytes + 5);
    std::memcpy(farBytes(block), contents.data(), contents.size());
    for (std::uint32_t length : {0u, 1u, kFarPieceBytes, kFarPieceBytes + 1, 2 * kFarPieceBytes + 5}) {
        FileHandle h = open("block.bin", "wb");
        EXPECT_TRUE(writeFarBlock(h, block, length)) << length;
        closeFile(h);
        EXPECT_EQ(dir.read("block.bin"), Bytes(contents.begin(), contents.begin() + length)) << length;
    }
    // The first piece that does not go out in full fails the block.
    if (access("/dev/full", W_OK) == 0) {
        FileHandle full = open("/dev/full", "ab");
        EXPECT_FALSE(writeFarBlock(full, block, kFarPieceBytes + 1));
        EXPECT_TRUE(writeFarBlock(full, block, 0));
    }
}

// The pieces of a block may reach the host together, but a disk that fills
// part way still fails the block, with the file holding what went out
// before it filled: wherever that is, in a piece or at its end.
TEST_F(FileLayer, FarBlockOnAFillingDisk) {
    const Paragraph block = 0x2000;
    const std::uint32_t length = 2 * kFarPieceBytes + 5;
    const Bytes contents = pattern(length);
    std::memcpy(farBytes(block), contents.data(), contents.size());
    for (rlim_t room : {rlim_t{0}, rlim_t{100}, rlim_t{kFarPieceBytes}, rlim_t{kFarPieceBytes + 100},
                        rlim_t{2 * kFarPieceBytes}, rlim_t{length}}) {
        SCOPED_TRACE(room);
        std::remove("limited.bin");
        const pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{room, room};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(9);
            const FileHandle h = openFile("limited.bin", "wb");
            if (h == 0) _exit(8);
            const bool written = writeFarBlock(h, block, length);
            const bool cleared = fileError == 0;
            closeFile(h);
            _exit((written ? 0 : 1) + (cleared ? 0 : 2));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), room >= length ? 0 : 1);
        const std::size_t kept = std::min<std::size_t>(room, length);
        EXPECT_EQ(dir.read("limited.bin"), Bytes(contents.begin(), contents.begin() + static_cast<long>(kept)));
    }
}

TEST_F(FileLayer, SeekDeleteRename) {
    dir.write("f", std::string("0123456789"));
    FileHandle h = open("f", "rb");
    EXPECT_EQ(seekFile(h, 4, SeekOrigin::Start), 4);
    fileError = 8;
    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Current), 4);
    EXPECT_EQ(fileError, 0);
    char c = 0;
    EXPECT_EQ(readSome(h, &c, 1), 1);
    EXPECT_EQ(c, '4');
    EXPECT_EQ(seekFile(h, -2, SeekOrigin::End), 8);
    EXPECT_EQ(seekFile(h, -100, SeekOrigin::Current), -1);
    EXPECT_NE(fileError, 0);
    EXPECT_NE(fileError, kSysErrorNoMoreFiles);
    EXPECT_EQ(seekFile(h, 0, SeekOrigin::Current), 8);
    EXPECT_EQ(seekFile(29, 0, SeekOrigin::Start), -1);
    EXPECT_EQ(fileError, kSysErrorInvalidHandle);
    closeFile(h);

    dir.write("other", std::string("x"));
    struct Case {
        const char* what;
        std::function<int()> run;
        int result;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"rename onto an existing file", [] { return renameFile("f", "OTHER"); }, -1, kSysErrorAccessDenied},
        {"rename", [] { return renameFile("F", "g"); }, 0, 0},
        {"rename a missing file", [] { return renameFile("f", "h"); }, -1, kSysErrorFileNotFound},
        {"delete", [] { return deleteFile("G"); }, 0, 0},
        {"delete again", [] { return deleteFile("g"); }, -1, kSysErrorFileNotFound},
        {"delete in a missing directory", [] { return deleteFile("no\\g"); }, -1, kSysErrorPathNotFound},
    };
    for (const Case& k : cases) {
        fileError = 99;
        EXPECT_EQ(k.run(), k.result) << k.what;
        EXPECT_EQ(fileError, k.error) << k.what;
    }
    EXPECT_EQ(dir.files(), std::vector<std::string>{"other"});
}

TEST_F(FileLayer, TakeFileFailureReadsAndClears) {
    struct Case {
        std::uint16_t code;
        int failed;
    };
    const Case cases[] = {{0, 0}, {18, 0}, {2, 1}, {kShortTransfer, 1}, {0xFFFF, 1}};
    for (const Case& c : cases) {
        fileError = c.code;
        EXPECT_EQ(takeFileFailure(), c.failed) << c.code;
        EXPECT_EQ(fileError, 0) << c.code;
    }
}

TEST_F(FileLayer, WriteZerosInBufferSizedPieces) {
    for (std::uint32_t count : {0u, 1u, 511u, 512u, 513u, 1024u, 1537u}) {
        FileHandle h = open("z", "wb");
        EXPECT_EQ(writeSome(h, "x", 1), 1);
        writeZeros(h, count);
        closeFile(h);
        Bytes expected(count + 1, 0);
        expected[0] = 'x';
        EXPECT_EQ(dir.read("z"), expected) << count;
    }
}

}  // namespace
}  // namespace flipr
