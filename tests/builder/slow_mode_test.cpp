#include "builder/slow_mode.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/change_rect.h"
#include "builder/delta_encoder.h"
#include "builder/options.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "tests/builder/frame_support.h"
#include "tests/support/harness.h"

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes blockBytes(const Picture& picture) {
    const std::uint8_t* block = farBytes(picture.pixels);
    return Bytes(block, block + std::size_t(picture.planeParagraphs) * 16 * (picture.lastPlane + 1u));
}

bool noFileOpen() {
    for (int handle = 5; handle < kHandleTableSize; ++handle)
        if (handleModes[handle] != kHandleClosed) return false;
    return true;
}

Planes randomPlanes(std::mt19937& random, std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                    std::uint8_t lastPlane) {
    Planes planes(width, height, bits, lastPlane);
    for (auto& byte : planes.bytes) byte = static_cast<std::uint8_t>(random() % 4);
    return planes;
}

// Change detection and encoding with both pictures' rows read back from
// "pic1.tmp" and "pic2.tmp", as the driver does in slow mode.
bool findSpilledRect(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry) {
    RowSource older = rowsSpilled(oldPicture);
    RowSource newer = rowsSpilled(newPicture);
    return findChangeRect(older, newer, entry);
}
Bytes encodeSpilledFrame(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry, bool* succeeded) {
    return encodeFrame(oldPicture, newPicture, entry, succeeded,
                       [](const Picture& o, const Picture& n, FrameEntry& e, Paragraph b) {
                           RowSource older = rowsSpilled(o);
                           RowSource newer = rowsSpilled(n);
                           return encodeDelta(older, newer, e, b);
                       });
}

// One frame as the driver builds it in slow mode: both temporary files
// opened once, for change detection and then the encoder; `between` runs
// after change detection.
RowSource* frameOlder = nullptr;
RowSource* frameNewer = nullptr;
bool spilledFrameSharingFiles(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry, Bytes& body,
                              const std::function<void()>& between = {}) {
    RowSource older = rowsSpilled(oldPicture);
    RowSource newer = rowsSpilled(newPicture);
    if (!openRows(older, newer)) return false;
    const bool found = findChangeRect(older, newer, entry);
    if (between) between();
    frameOlder = &older;
    frameNewer = &newer;
    bool encoded = false;
    body = encodeFrame(oldPicture, newPicture, entry, &encoded,
                       [](const Picture&, const Picture&, FrameEntry& e, Paragraph b) {
                           return encodeDelta(*frameOlder, *frameNewer, e, b);
                       });
    frameOlder = frameNewer = nullptr;
    closeRows(older, newer);
    return found && encoded;
}

// The temporary files' names claimed as a run claims them once it holds the
// directory: the file services then read back what the run wrote without
// asking the host, and create, delete and rename the names directly.
void claimTemporaryNames() {
    sysGuardName(kOlderTempName);
    sysGuardName(kNewerTempName);
    sysTrustGuardedNames();
}

class SlowModeTest : public FrameTest {
protected:
    ScratchDir dir;

    // A frame's rectangle and body in memory mode.
    struct Frame {
        bool ok = false;
        FrameEntry entry{};
        Bytes body;
    };
    Frame inMemory(Picture& oldPicture, Picture& newPicture) {
        Frame frame;
        frame.ok = findChangeRect(oldPicture, newPicture, frame.entry);
        frame.body = encodeFrame(oldPicture, newPicture, frame.entry);
        return frame;
    }
    // Both pictures in the temporary files and no pixel blocks left, as the
    // driver leaves them.
    static void spillBoth(Picture& oldPicture, Picture& newPicture) {
        EXPECT_TRUE(spillPicture(kOlderTempName, oldPicture));
        EXPECT_TRUE(spillPicture(kNewerTempName, newPicture));
        farRelease(oldPicture.pixels);
        farRelease(newPicture.pixels);
    }
    // The same frame with both pictures spilled.
    Frame spilled(Picture& oldPicture, Picture& newPicture) {
        spillBoth(oldPicture, newPicture);
        Frame frame;
        frame.ok = findSpilledRect(oldPicture, newPicture, frame.entry);
        bool encoded = false;
        frame.body = encodeSpilledFrame(oldPicture, newPicture, frame.entry, &encoded);
        frame.ok = frame.ok && encoded;
        EXPECT_TRUE(noFileOpen());
        return frame;
    }
    void expectSameFrame(const Planes& oldPlanes, const Planes& newPlanes) {
        for (int useXor = 0; useXor <= 1; ++useXor) {
            SCOPED_TRACE(useXor ? "xor" : "plain");
            xorMode = static_cast<std::uint16_t>(useXor);
            Picture* oldPicture = makePicture(oldPlanes);
            Picture* newPicture = makePicture(newPlanes);
            const Frame memory = inMemory(*oldPicture, *newPicture);
            const Frame disk = spilled(*oldPicture, *newPicture);
            EXPECT_TRUE(memory.ok);
            EXPECT_TRUE(disk.ok);
            EXPECT_EQ(disk.entry.left, memory.entry.left);
            EXPECT_EQ(disk.entry.width, memory.entry.width);
            EXPECT_EQ(disk.entry.top, memory.entry.top);
            EXPECT_EQ(disk.entry.height, memory.entry.height);
            EXPECT_EQ(disk.entry.length, memory.entry.length);
            EXPECT_EQ(disk.body, memory.body);
            freePicture(oldPicture);
            freePicture(newPicture);
        }
    }
};

TEST_F(SlowModeTest, SpillWritesTheWholeBlock) {
    struct Geometry {
        const char* name;
        std::uint16_t width, height;
        std::uint8_t bits, lastPlane;
        std::size_t fileBytes;
    } geometries[] = {
        {"exactly 0x8000 bytes", 256, 128, 8, 0, 0x8000},
        {"one paragraph more than 0x8000", 16, 2049, 8, 0, 0x8010},
        {"640x350, four planes", 640, 350, 1, 3, 112000},
        {"24x5, three planes with filler", 24, 5, 1, 2, 48},
        {"no rows", 100, 0, 8, 0, 0},
    };
    std::mt19937 random(1);
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(g.name);
        dir.write(kNewerTempName, Bytes(200000, 0x99));  // a longer file is emptied first
        Picture* picture = makePicture(randomPlanes(random, g.width, g.height, g.bits, g.lastPlane), 0x3C);
        ASSERT_TRUE(spillPicture(kNewerTempName, *picture));
        const Bytes file = dir.read(kNewerTempName);
        EXPECT_EQ(file.size(), g.fileBytes);
        EXPECT_EQ(file, blockBytes(*picture));
        EXPECT_TRUE(noFileOpen());
        freePicture(picture);
    }
}

TEST_F(SlowModeTest, SpillFailures) {
    Picture* picture = makePicture(Planes(8, 8, 8, 0));
    EXPECT_FALSE(spillPicture("no-such-directory/pic1.tmp", *picture));
    farRelease(picture->pixels);
    EXPECT_FALSE(spillPicture(kOlderTempName, *picture));  // nothing to write from
    EXPECT_FALSE(dir.exists(kOlderTempName));
    EXPECT_TRUE(noFileOpen());
    freePicture(picture);
}

// Planes of 15 bytes in 16-byte paragraphs: the rows of plane 1 start at
// byte 16 of the file, not 15.
TEST_F(SlowModeTest, PlanesWithFillerBytes) {
    Planes oldPlanes(24, 5, 1, 2, 0x00);
    Planes newPlanes = oldPlanes;
    newPlanes.at(1, 0, 0) = 0x80;
    Picture* oldPicture = makePicture(oldPlanes, 0x11);
    Picture* newPicture = makePicture(newPlanes, 0x22);
    const Frame disk = spilled(*oldPicture, *newPicture);
    EXPECT_EQ(dir.read(kOlderTempName).size(), 48u);
    ASSERT_TRUE(disk.ok);
    EXPECT_EQ(disk.entry.left, 0);
    EXPECT_EQ(disk.entry.width, 8);
    EXPECT_EQ(disk.entry.top, 0);
    EXPECT_EQ(disk.entry.height, 1);
    const Bytes expected = {
        0x01,        // plane 0: skip 1
        0x81, 0x80,  // plane 1: literal 80
        0x01,        // plane 2: skip 1
    };
    EXPECT_EQ(disk.body, expected);
    freePicture(oldPicture);
    freePicture(newPicture);
}

TEST_F(SlowModeTest, SameFramesAsInMemory) {
    for (bool claimed : {false, true}) {
        SCOPED_TRACE(claimed ? "names claimed" : "names not claimed");
        if (claimed) claimTemporaryNames();
        std::mt19937 random(8);
        {
            SCOPED_TRACE("four planes, rectangle below the last row");
            Planes oldPlanes = randomPlanes(random, 64, 20, 1, 3);
            Planes newPlanes = oldPlanes;
            newPlanes.at(0, 4, 2) ^= 0x10;
            newPlanes.at(2, 9, 5) ^= 0x01;
            newPlanes.at(3, 6, 3) ^= 0xFF;
            expectSameFrame(oldPlanes, newPlanes);
        }
        for (int trial = 0; trial < 30; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            const bool large = trial % 10 == 0;  // planes past 0x8000 and 64K bytes
            const std::uint8_t bits = static_cast<std::uint8_t>(1u << (random() % 4));
            Planes oldPlanes = randomPlanes(random, static_cast<std::uint16_t>(large ? 640 : 1 + random() % 200),
                                            static_cast<std::uint16_t>(large ? 200 : 1 + random() % 20),
                                            large ? 8 : bits, static_cast<std::uint8_t>(large ? 0 : random() % 4));
            Planes newPlanes = oldPlanes;
            for (int i = 0; i < 10; ++i)
                newPlanes.bytes[random() % newPlanes.bytes.size()] = static_cast<std::uint8_t>(random());
            expectSameFrame(oldPlanes, newPlanes);
        }
        SCOPED_TRACE("identical pictures");
        const Planes planes = randomPlanes(random, 40, 6, 8, 1);
        expectSameFrame(planes, planes);
    }
}

// Within one frame each temporary file is read once: the encoder codes the
// very bytes change detection compared, even when a file changes on disk
// between the two, so the rectangle and the codes always agree. Once the
// frame has closed its files, nothing of them is remembered.
TEST_F(SlowModeTest, OneFrameReadsEachFileOnce) {
    std::mt19937 random(3);
    // Planes large enough to be read straight from the file, past the file
    // services' own read-ahead.
    Planes oldPlanes = randomPlanes(random, 640, 60, 8, 1);
    Planes newPlanes = oldPlanes;
    newPlanes.at(0, 2, 300) ^= 0x11;
    newPlanes.at(1, 55, 17) ^= 0x40;
    Picture* oldPicture = makePicture(oldPlanes);
    Picture* newPicture = makePicture(newPlanes);
    const Frame memory = inMemory(*oldPicture, *newPicture);
    spillBoth(*oldPicture, *newPicture);
    const Bytes newerFile = dir.read(kNewerTempName);
    const Bytes scrambled(newerFile.size(), 0x5A);

    FrameEntry entry{};
    Bytes body;
    EXPECT_TRUE(
        spilledFrameSharingFiles(*oldPicture, *newPicture, entry, body, [&] { dir.write(kNewerTempName, scrambled); }));
    EXPECT_EQ(entry.left, memory.entry.left);
    EXPECT_EQ(entry.width, memory.entry.width);
    EXPECT_EQ(entry.top, memory.entry.top);
    EXPECT_EQ(entry.height, memory.entry.height);
    EXPECT_EQ(body, memory.body);
    EXPECT_TRUE(noFileOpen());

    // The next frame reads the file as it now is.
    dir.write(kNewerTempName, newerFile);
    FrameEntry again{};
    EXPECT_TRUE(
        spilledFrameSharingFiles(*oldPicture, *newPicture, again, body, [&] { dir.write(kNewerTempName, scrambled); }));
    EXPECT_EQ(body, memory.body);
    dir.write(kNewerTempName, scrambled);
    EXPECT_TRUE(spilledFrameSharingFiles(*oldPicture, *newPicture, again, body));
    EXPECT_NE(body, memory.body);
    freePicture(oldPicture);
    freePicture(newPicture);
}

// Far memory after a frame whose walks keep their spans host-side holds
// exactly what reading every span into the row buffers leaves there, byte
// for byte: blocks given back keep their bytes, and a later picture's filler
// bytes, spilled to its file, are whatever they held.
TEST_F(SlowModeTest, KeptSpansLeaveFarMemoryAsReadingThemWould) {
    // Every free byte set alike before each frame, so that both frames start
    // from the same memory.
    auto scrambleFreeMemory = [] {
        std::vector<Paragraph> hogs;
        while (const std::uint16_t largest = farLargestFree()) {
            hogs.push_back(farAlloc(largest));
            std::memset(farBytes(hogs.back()), 0xC3, std::size_t{largest} * 16);
        }
        for (Paragraph& hog : hogs) farRelease(hog);
    };
    auto memory = [] { return Bytes(conventionalMemory(), conventionalMemory() + 0xA0000); };
    struct Case {
        const char* name;
        std::uint16_t width, height;
        std::uint8_t bits, lastPlane;
    } cases[] = {
        {"one span a plane", 320, 100, 8, 0},
        {"planes of several spans, the last one shorter", 640, 250, 8, 0},
        {"four planes with filler bytes", 100, 37, 1, 3},
    };
    std::mt19937 random;
    for (int round = 0; round < 6; ++round) {
        const Case& c = cases[round % 3];
        // The same pictures both times round.
        if (round % 3 == 0) random.seed(11);
        SCOPED_TRACE(c.name);
        // The second time round the names are claimed, and the files are
        // read back from what the spill wrote.
        SCOPED_TRACE(round < 3 ? "names not claimed" : "names claimed");
        if (round == 3) claimTemporaryNames();
        Planes oldPlanes = randomPlanes(random, c.width, c.height, c.bits, c.lastPlane);
        Planes newPlanes = oldPlanes;
        for (int i = 0; i < 6; ++i) newPlanes.bytes[random() % newPlanes.bytes.size()] ^= 0x21;
        Picture* oldPicture = makePicture(oldPlanes);
        Picture* newPicture = makePicture(newPlanes);
        const Frame reference = inMemory(*oldPicture, *newPicture);
        spillBoth(*oldPicture, *newPicture);

        // The stores held by another pair: this frame reads every span into
        // the row buffers.
        RowSource otherOlder = rowsSpilled(*oldPicture);
        RowSource otherNewer = rowsSpilled(*newPicture);
        ASSERT_TRUE(openRows(otherOlder, otherNewer));
        scrambleFreeMemory();
        FrameEntry entry{};
        Bytes read;
        ASSERT_TRUE(spilledFrameSharingFiles(*oldPicture, *newPicture, entry, read));
        const Bytes afterReading = memory();
        closeRows(otherOlder, otherNewer);

        scrambleFreeMemory();
        Bytes kept;
        ASSERT_TRUE(spilledFrameSharingFiles(*oldPicture, *newPicture, entry, kept));
        EXPECT_EQ(read, reference.body);
        EXPECT_EQ(kept, reference.body);
        EXPECT_TRUE(memory() == afterReading) << "far memory differs";
        freePicture(oldPicture);
        freePicture(newPicture);
    }
}

// Far memory too short for reading a plane in large spans: the rows come
// back one at a time and the frame is still the one memory mode builds, with
// every block given back.
TEST_F(SlowModeTest, ShortFarMemoryReadsRowByRow) {
    std::mt19937 random(5);
    Planes oldPlanes = randomPlanes(random, 640, 80, 8, 1);
    Planes newPlanes = oldPlanes;
    for (int plane = 0; plane <= 1; ++plane)
        for (int row : {0, 41, 79}) newPlanes.at(plane, row, 300 + plane) ^= 1;
    Picture* oldPicture = makePicture(oldPlanes);
    Picture* newPicture = makePicture(newPlanes);
    const Frame memory = inMemory(*oldPicture, *newPicture);
    ASSERT_EQ(memory.entry.width, 2);
    ASSERT_EQ(memory.entry.height, 80);

    // Room for the encode buffer, two buffers of one row and one buffer of
    // the 51,200 bytes a plane takes, but not for two such buffers, nor for
    // two of the rectangle's 50,562 bytes from its first row to its last:
    // each walk takes one large buffer, finds no room for the second, gives
    // the first back and reads row by row.
    const std::uint16_t rowParagraphs = paragraphsFor(640) + 1;
    const std::uint16_t encodeParagraphs = paragraphsFor(encodeBufferBytes(memory.entry, 8, 1) + 64) + 1;
    ASSERT_TRUE(spillPicture(kOlderTempName, *oldPicture));
    ASSERT_TRUE(spillPicture(kNewerTempName, *newPicture));
    farRelease(oldPicture->pixels);
    farRelease(newPicture->pixels);
    const std::uint16_t freeBefore = farLargestFree();
    // Everything else is taken, so that this room is the only free block.
    Paragraph room =
        farAlloc(static_cast<std::uint16_t>(paragraphsFor(51200) + 1 + encodeParagraphs + 2 * rowParagraphs + 2));
    ASSERT_NE(room, 0);
    std::vector<Paragraph> hogs;
    while (const std::uint16_t largest = farLargestFree()) {
        hogs.push_back(farAlloc(largest));
        ASSERT_NE(hogs.back(), 0);
    }
    farRelease(room);
    ASSERT_LT(farLargestFree(), 2 * paragraphsFor(50562));

    FrameEntry entry{};
    EXPECT_TRUE(findSpilledRect(*oldPicture, *newPicture, entry));
    EXPECT_EQ(entry.width, memory.entry.width);
    EXPECT_EQ(entry.height, memory.entry.height);
    bool encoded = false;
    EXPECT_EQ(encodeSpilledFrame(*oldPicture, *newPicture, entry, &encoded), memory.body);
    EXPECT_TRUE(encoded);
    EXPECT_TRUE(noFileOpen());
    // The same with the files open for the whole frame: what change
    // detection read row by row serves the encoder.
    FrameEntry shared{};
    Bytes body;
    EXPECT_TRUE(spilledFrameSharingFiles(*oldPicture, *newPicture, shared, body));
    EXPECT_EQ(shared.width, memory.entry.width);
    EXPECT_EQ(body, memory.body);
    EXPECT_TRUE(noFileOpen());
    for (Paragraph& hog : hogs) farRelease(hog);
    EXPECT_EQ(farLargestFree(), freeBefore);
    freePicture(oldPicture);
    freePicture(newPicture);
}

// Temporary files that are missing or shorter than their picture: no
// rectangle or body is built from bytes that were never read, every file is
// closed again and the row buffers are given back.
TEST_F(SlowModeTest, MissingOrShortTemporaryFiles) {
    Planes oldPlanes(64, 10, 8, 1, 0);
    Planes newPlanes = oldPlanes;
    newPlanes.at(0, 2, 10) = 1;
    newPlanes.at(1, 3, 20) = 2;  // rectangle: rows 2..3, columns 10..20
    Picture* oldPicture = makePicture(oldPlanes);
    Picture* newPicture = makePicture(newPlanes);
    ASSERT_TRUE(spillPicture(kOlderTempName, *oldPicture));
    ASSERT_TRUE(spillPicture(kNewerTempName, *newPicture));
    const Bytes olderFile = dir.read(kOlderTempName), newerFile = dir.read(kNewerTempName);
    farRelease(oldPicture->pixels);
    farRelease(newPicture->pixels);
    const std::uint16_t freeBefore = farLargestFree();

    struct Case {
        const char* name;
        std::size_t olderBytes, newerBytes;  // 0 = file missing
        bool rectangleFound, bodyEncoded;
    } cases[] = {
        {"both present", olderFile.size(), newerFile.size(), true, true},
        {"pic1.tmp missing", 0, newerFile.size(), false, false},
        {"pic2.tmp missing", olderFile.size(), 0, false, false},
        {"pic2.tmp ends inside the rectangle", olderFile.size(), 640 + 64 * 3 + 15, false, false},
        {"pic1.tmp ends in plane 0", 64 * 5, newerFile.size(), false, false},
        // The encoder reads only the rectangle's bytes; change detection
        // reads every row.
        {"pic2.tmp ends after the rectangle", olderFile.size(), 640 + 64 * 3 + 21, false, true},
    };
    const FrameEntry rectangle = rectEntry(10, 11, 2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(kOlderTempName);
        std::filesystem::remove(kNewerTempName);
        if (c.olderBytes != 0) dir.write(kOlderTempName, Bytes(olderFile.begin(), olderFile.begin() + c.olderBytes));
        if (c.newerBytes != 0) dir.write(kNewerTempName, Bytes(newerFile.begin(), newerFile.begin() + c.newerBytes));

        FrameEntry found{};
        EXPECT_EQ(findSpilledRect(*oldPicture, *newPicture, found), c.rectangleFound);
        if (c.rectangleFound) {
            EXPECT_EQ(found.left, rectangle.left);
            EXPECT_EQ(found.width, rectangle.width);
        } else {
            EXPECT_EQ(found.width | found.height | found.left | found.top, 0);
        }
        EXPECT_TRUE(noFileOpen());
        EXPECT_EQ(farLargestFree(), freeBefore);

        FrameEntry entry = rectangle;
        entry.length = 77;
        bool encoded = false;
        const Bytes body = encodeSpilledFrame(*oldPicture, *newPicture, entry, &encoded);
        EXPECT_EQ(encoded, c.bodyEncoded);
        if (c.bodyEncoded) {
            const Bytes expected = {
                0x81, 0x01, 0x0A,  // plane 0, row 2
                0x0B,              // plane 0, row 3
                0x0B,              // plane 1, row 2
                0x0A, 0x81, 0x02,  // plane 1, row 3
            };
            EXPECT_EQ(body, expected);
        } else {
            EXPECT_EQ(entry.length, 0u);
        }
        EXPECT_TRUE(noFileOpen());
        EXPECT_EQ(farLargestFree(), freeBefore);
    }
    freePicture(oldPicture);
    freePicture(newPicture);
}

// With the names claimed, what is read back is what the files hold as the
// run's own file operations left them: a spill, a write through another
// handle (also while a handle reads the file), a rename and a delete.
TEST_F(SlowModeTest, ClaimedFilesReadBackAsTheyAreNow) {
    claimTemporaryNames();
    auto readBack = [](const char* name, std::uint16_t count) {
        Bytes bytes(count + 1u, 0xEE);
        const FileHandle handle = openFile(name, "rb");
        if (handle == 0) return Bytes{};
        const std::int32_t got = readSome(handle, bytes.data(), static_cast<std::uint16_t>(count + 1u));
        closeFile(handle);
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return bytes;
    };
    std::mt19937 random(21);
    Picture* picture = makePicture(randomPlanes(random, 64, 10, 8, 0));
    const Bytes spilled = blockBytes(*picture);
    ASSERT_TRUE(spillPicture(kNewerTempName, *picture));
    EXPECT_EQ(readBack(kNewerTempName, 640), spilled);
    EXPECT_EQ(dir.read(kNewerTempName), spilled);

    // Positions: from the start, from the current position, past the end.
    FileHandle reader = openFile(kNewerTempName, "rb");
    ASSERT_NE(reader, 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(seekFile(reader, 100, SeekOrigin::Start), 100);
    EXPECT_EQ(readSome(reader, &byte, 1), 1);
    EXPECT_EQ(byte, spilled[100]);
    EXPECT_EQ(seekFile(reader, -2, SeekOrigin::Current), 99);
    EXPECT_EQ(seekFile(reader, -1, SeekOrigin::End), 639);
    EXPECT_EQ(seekFile(reader, 10, SeekOrigin::End), 650);
    EXPECT_EQ(readSome(reader, &byte, 1), 0);
    EXPECT_EQ(seekFile(reader, -700, SeekOrigin::Current), -1);
    EXPECT_NE(fileError, 0);
    EXPECT_EQ(writeSome(reader, "x", 1), -1);  // opened for reading only

    // Written through another handle while the reader is open: both see it.
    EXPECT_EQ(seekFile(reader, 3, SeekOrigin::Start), 3);
    const FileHandle writer = openFile(kNewerTempName, "rwb");
    ASSERT_NE(writer, 0);
    EXPECT_EQ(seekFile(writer, 3, SeekOrigin::Start), 3);
    EXPECT_EQ(writeSome(writer, "ABC", 3), 3);
    closeFile(writer);
    Bytes changed = spilled;
    std::memcpy(changed.data() + 3, "ABC", 3);
    std::uint8_t three[3] = {};
    EXPECT_EQ(readSome(reader, three, 3), 3);
    EXPECT_EQ(std::memcmp(three, "ABC", 3), 0);
    closeFile(reader);
    EXPECT_EQ(readBack(kNewerTempName, 640), changed);

    // Spilled again, renamed, deleted.
    ASSERT_TRUE(spillPicture(kNewerTempName, *picture));
    EXPECT_EQ(renameFile(kNewerTempName, kOlderTempName), 0);
    EXPECT_EQ(readBack(kOlderTempName, 640), spilled);
    EXPECT_EQ(openFile(kNewerTempName, "rb"), 0);
    EXPECT_EQ(dir.read(kOlderTempName), spilled);
    EXPECT_EQ(deleteFile(kOlderTempName), 0);
    EXPECT_EQ(openFile(kOlderTempName, "rb"), 0);
    EXPECT_FALSE(dir.exists(kOlderTempName));

    // A rename over a name that is taken, or of a name that is free, is
    // refused as ever.
    ASSERT_TRUE(spillPicture(kNewerTempName, *picture));
    ASSERT_TRUE(spillPicture(kOlderTempName, *picture));
    EXPECT_EQ(renameFile(kNewerTempName, kOlderTempName), -1);
    EXPECT_EQ(deleteFile(kNewerTempName), 0);
    EXPECT_EQ(renameFile(kNewerTempName, kOlderTempName), -1);
    EXPECT_EQ(deleteFile(kNewerTempName), -1);
    EXPECT_EQ(readBack(kOlderTempName, 640), spilled);
    EXPECT_TRUE(noFileOpen());
    freePicture(picture);
}

// A name that differs from a claimed one only in letter case keeps its
// meaning: the name opens that entry, as the long way round finds it.
TEST_F(SlowModeTest, ClaimedNamesWithATwinInAnotherCase) {
    dir.write("PIC2.TMP", Bytes(5, 0x42));
    claimTemporaryNames();
    std::mt19937 random(4);
    Picture* picture = makePicture(randomPlanes(random, 16, 2, 8, 0));
    ASSERT_TRUE(spillPicture(kNewerTempName, *picture));
    EXPECT_EQ(dir.read("PIC2.TMP"), blockBytes(*picture));
    EXPECT_EQ(renameFile(kNewerTempName, kOlderTempName), 0);
    EXPECT_FALSE(dir.exists("PIC2.TMP"));
    EXPECT_EQ(dir.read(kOlderTempName), blockBytes(*picture));
    freePicture(picture);
}

}  // namespace
}  // namespace flipr::test
