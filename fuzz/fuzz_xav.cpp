// Feeds arbitrary bytes to the player's XAV reader and checks: the file is
// taken apart or refused with a reason; the structural check and every
// frame's walk end without fault; and a file the check passes plays on a
// picture as large as its rectangles, forwards and back, without a single
// refused frame. The portable decoder, xav_decode.h, plays every input beside
// the player, from memory and through a reader with a 16-byte buffer, on
// that picture and on ones a row and a byte smaller: the two must agree on
// every input, in their fault or in every state
// (tests/support/decoder_reference.h says how their faults correspond).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/frame_codes.h"
#include "player/playback.h"
#include "player/xav_check.h"
#include "player/xav_file.h"

// A small buffer makes the decoder's reads cross every boundary.
#define XAV_DECODE_BUFFER 16
#define XAV_DECODE_IMPLEMENTATION
#include "tests/support/decoder_reference.h"

namespace {

using namespace flipr::player;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

// Pictures beyond this are not needed to reach every path; the cap keeps
// each run small.
constexpr std::uint32_t kMaxRowBytes = 512;
constexpr std::uint32_t kMaxRows = 256;
constexpr unsigned kMaxPlanes = 8;

void compareDecoders(const std::vector<std::uint8_t>& bytes) {
    auto check = [&](const State* first) {
        const std::string differs = flipr::test::disagreement(bytes, first);
        if (!differs.empty()) {
            std::fprintf(stderr, "harness: xav_decode.h and the player differ: %s\n", differs.c_str());
            std::abort();
        }
    };
    State first;
    if (!flipr::test::smallestPicture(bytes, kMaxRowBytes, kMaxRows, kMaxPlanes, 0x5A, first)) {
        check(nullptr);
        return;
    }
    check(&first);
    if (first.height > 1) {
        const State lower(first.width, static_cast<std::uint16_t>(first.height - 1), first.bitsPerPixel, first.planes,
                          0x3C);
        check(&lower);
    }
    const unsigned pixelsPerByte = first.bitsPerPixel < 8 ? 8 / first.bitsPerPixel : 1;
    if (first.width > pixelsPerByte) {
        const State narrower(static_cast<std::uint16_t>(first.width - pixelsPerByte), first.height, first.bitsPerPixel,
                             first.planes, 0xC3);
        check(&narrower);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    compareDecoders(std::vector<std::uint8_t>(data, data + size));
    XavFile xav;
    std::string error;
    if (!parseXav(std::vector<std::uint8_t>(data, data + size), xav, error)) {
        if (error.empty()) fault("refused without a reason");
        return 0;
    }
    const Layout layout = examineXav(xav);
    for (const Problem& p : layout.problems)
        if (p.text.empty() || p.frame > xav.frameCount) fault("a problem without text or frame");
    if (!layout.problems.empty() || xav.planes() > kMaxPlanes) return 0;

    // The smallest picture that holds every rectangle's rows and bytes.
    std::uint32_t rowBytes = 1, rows = 1;
    for (const XavFrame& f : xav.frames) {
        if (f.empty()) continue;
        const ByteSpan span = byteSpan(f, xav.bitsPerPixel);
        rowBytes = std::max(rowBytes, span.left + span.width);
        rows = std::max<std::uint32_t>(rows, std::uint32_t{f.top} + f.height);
    }
    if (rowBytes > kMaxRowBytes || rows > kMaxRows) return 0;
    const auto width = static_cast<std::uint16_t>((rowBytes * 8) / xav.bitsPerPixel);
    State first(width, static_cast<std::uint16_t>(rows), xav.bitsPerPixel, xav.planes(), 0x5A);
    if (!playabilityProblems(xav, first).empty()) return 0;

    for (const FrameKind kind : {FrameKind::Stored, FrameKind::Xor}) {
        State state = first;
        for (const XavFrame& f : xav.frames)
            if (!applyFrame(xav, f, state, kind)) fault("a frame the checks passed was refused");
        if (kind == FrameKind::Xor) {
            for (std::size_t k = xav.frames.size(); k-- > 0;)
                if (!applyFrame(xav, xav.frames[k], state, kind)) fault("an XOR frame refused on the way back");
            if (state.bytes != first.bytes) fault("XOR frames played back do not give the first picture");
        }
    }
    Player player(xav, first, FrameKind::Stored);
    player.seek(xav.frameCount);
    player.seek(0);
    if (player.state().bytes != first.bytes) fault("stepping back does not reach the first picture");
    return 0;
}
