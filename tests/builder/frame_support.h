// Helpers for the change-detection, encoder and slow-mode tests: pictures in
// the simulated memory built from plain byte vectors, a frame encoder call
// that guards the buffer, and a player's step that applies a frame body.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/delta_encoder.h"
#include "builder/options.h"
#include "builder/xav_format.h"
#include "pictures/picture.h"
#include "platform/machine.h"
#include "player/state.h"
#include "runtime/far_memory.h"
#include "runtime/runtime_start.h"
#include "tests/support/xav_reader.h"

namespace flipr::test {

// The rows of every plane, plane after plane, rowBytes * height bytes each:
// the player's picture state, stated by its last plane as the builder's
// records are, and read by plane, stored row and byte.
struct Planes : player::State {
    Planes() = default;
    Planes(std::uint16_t w, std::uint16_t h, std::uint8_t bpp, std::uint8_t last, std::uint8_t fill = 0)
        : State(w, h, bpp, last + 1u, fill) {}
    std::uint8_t lastPlane() const { return static_cast<std::uint8_t>(planes - 1); }
    std::uint8_t& at(unsigned plane, unsigned storedRow, unsigned column) { return row(plane, storedRow)[column]; }
    std::uint8_t at(unsigned plane, unsigned storedRow, unsigned column) const { return row(plane, storedRow)[column]; }
    bool operator==(const Planes& other) const { return sameGeometry(other) && bytes == other.bytes; }
};

// A picture of the planes' geometry whose rows hold their bytes; the bytes
// between planes (if any) get `filler`.
inline Picture* makePicture(const Planes& planes, std::uint8_t filler = 0xC3) {
    Picture* picture = allocPicture(planes.width, planes.height, planes.bitsPerPixel, planes.lastPlane());
    std::uint8_t* block = farBytes(picture->pixels);
    const std::size_t planeStride = std::size_t(picture->planeParagraphs) * 16;
    std::memset(block, filler, planeStride * (planes.lastPlane() + 1u));
    for (unsigned k = 0; k <= planes.lastPlane(); ++k)
        if (planes.planeBytes() != 0)
            std::memcpy(block + k * planeStride, planes.bytes.data() + k * planes.planeBytes(), planes.planeBytes());
    return picture;
}

inline FrameEntry rectEntry(std::uint16_t left, std::uint16_t width, std::uint16_t top, std::uint16_t height) {
    FrameEntry entry{};
    entry.left = left;
    entry.width = width;
    entry.top = top;
    entry.height = height;
    return entry;
}

// Runs encodeDelta (or `encode`, which takes the same arguments) into a
// buffer with room to spare, checks that nothing beyond the driver's buffer
// size was touched, and returns the body.
using EncodeRoutine = bool (*)(const Picture&, const Picture&, FrameEntry&, Paragraph);
inline std::vector<std::uint8_t> encodeFrame(
    const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry, bool* succeeded = nullptr,
    EncodeRoutine encode = [](const Picture& o, const Picture& n, FrameEntry& e, Paragraph b) {
        return encodeDelta(o, n, e, b);
    }) {
    const std::uint32_t room = encodeBufferBytes(entry, oldPicture.bitsPerPixel, oldPicture.lastPlane);
    constexpr std::uint32_t kGuard = 64;
    const Paragraph buffer = farAlloc(paragraphsFor(room + kGuard));
    EXPECT_NE(buffer, 0) << "no far memory for the encode buffer";
    if (buffer == 0) return {};
    std::uint8_t* bytes = farBytes(buffer);
    std::memset(bytes, 0xA5, room + kGuard);
    const bool ok = encode(oldPicture, newPicture, entry, buffer);
    if (succeeded != nullptr) *succeeded = ok;
    for (std::uint32_t i = room; i < room + kGuard; ++i) {
        if (bytes[i] != 0xA5) {
            ADD_FAILURE() << "encoder wrote at byte " << i << " beyond the " << room << "-byte buffer";
            break;
        }
    }
    EXPECT_LE(entry.length, room);
    std::vector<std::uint8_t> body(bytes, bytes + std::min(entry.length, room));
    Paragraph release = buffer;
    farRelease(release);
    return body;
}

// A player's step, through the player library: applies a body to `picture`
// for the entry's rectangle. Fails (with the reason) when a code crosses the
// end of a rectangle row, stores a byte outside the picture's rows, or the
// body is not used exactly.
inline ::testing::AssertionResult applyBody(Planes& picture, const FrameEntry& entry,
                                            const std::vector<std::uint8_t>& body, bool xorFrame) {
    const player::XavFile xav = singleFrameFile(picture.bitsPerPixel, picture.lastPlane(), entry.left, entry.top,
                                                entry.width, entry.height, body);
    std::size_t consumed = 0;
    std::string problem;
    if (!player::scanFrame(xav, xav.frames[0], consumed, problem)) return ::testing::AssertionFailure() << problem;
    if (consumed != body.size())
        return ::testing::AssertionFailure() << (body.size() - consumed) << " bytes left after the codes";
    if (!player::applyFrame(xav, xav.frames[0], picture, xorFrame ? player::FrameKind::Xor : player::FrameKind::Stored,
                            &problem))
        return ::testing::AssertionFailure() << problem;
    return ::testing::AssertionSuccess();
}

// The largest body the rectangle can give: ceil(3 * rectBytes / 2) per row.
inline std::size_t bodyBound(const FrameEntry& entry, std::uint8_t bitsPerPixel, std::uint8_t lastPlane) {
    const std::size_t rectBytes = static_cast<std::uint16_t>(entry.width * bitsPerPixel + 7) / 8;
    return (3 * rectBytes + 1) / 2 * entry.height * (lastPlane + 1u);
}

// Every test starts from a freshly started program in memory mode.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startRuntime());
        slowMode = 0;
        xorMode = 0;
    }
    void TearDown() override {
        slowMode = 0;
        xorMode = 0;
    }
};

}  // namespace flipr::test
