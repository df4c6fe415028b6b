// FLIC animations (.flc, and .fli for 320x200): the first picture whole,
// every later one as the changed lines of the one before, then the ring
// frame that brings the last picture back to the first, so a player loops
// without decoding the first frame again.
//
//   header   128 bytes: file size, magic (FLI 0xAF11, FLC 0xAF12), frames
//            (the ring frame not counted), width, height, depth 8, flags 3
//            (finished, ring frame written), speed (FLC milliseconds, FLI
//            1/70 s) at 16; FLC only: aspect 1:1 at 38, offsets of the
//            first and second frames at 80 and 84. Bytes 88-127 are
//            reserved in both kinds: xav's mark sits there.
//   frame    size (4), 0xF1FA, chunk count, 8 zero bytes (no overrides),
//            then its chunks; a frame that changes nothing has none.
//   chunk    size (4, header included, padded to even), type (2), data:
//     4  COLOR_256  packets (2); skip (1), count (1, 0 = 256), RGB 0-255
//     11 COLOR_64   the same with levels 0-63 (FLI)
//     15 BYTE_RUN   per line a packet count (1, 0 past 255), then packets:
//                   n > 0 repeats the next byte n times, n < 0 copies -n bytes
//     7  DELTA_FLC  lines (2); per changed line its words: 0b11... skips
//                   -value lines, 0b00... counts the packets: column skip
//                   (1), then n > 0 copies n pixel pairs, n < 0 repeats one
//                   pair -n times. The 0b10... word that sets an odd line's
//                   last pixel is never written: a frame that would need it
//                   is written whole, as BYTE_RUN.
//     12 DELTA_FLI  first line (2), lines (2); per line packets (1), then
//                   column skip (1), n > 0 copies n bytes, n < 0 repeats one
//                   byte -n times
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flipr::xav {

enum class FlicKind { Flc, Fli };

// FLI is the older kind: 320 x 200 only, colours in 64 levels, byte deltas.
constexpr unsigned kFliWidth = 320;
constexpr unsigned kFliHeight = 200;
// The header counts frames in 16 bits.
constexpr std::size_t kFlicMostFrames = 0xFFFF;

// A component as FLI keeps it (0-63), and as players widen it again.
constexpr std::uint8_t fliLevel(std::uint8_t v) { return static_cast<std::uint8_t>(v >> 2); }
constexpr std::uint8_t widenFliLevel(std::uint8_t level) {
    return static_cast<std::uint8_t>((level << 2) | (level >> 4));
}

class FlicEncoder {
public:
    // `palette`: 3 bytes (0-255) per entry, 1 to 256 entries. FLI needs
    // 320 x 200. Every frame shows for `delayMs`.
    FlicEncoder(FlicKind kind, unsigned width, unsigned height, const std::vector<std::uint8_t>& palette,
                unsigned delayMs);

    // The first frame: the palette and the whole picture, width * height
    // pixels, top line first.
    void addFirst(const std::uint8_t* pixels);
    // A later frame: the picture goes from `before` to `after` (each whole,
    // top line first); lines outside [top, top + rows) are the same in both.
    void addDelta(const std::uint8_t* before, const std::uint8_t* after, unsigned top, unsigned rows);
    // The ring frame, from the last picture to the first, as addDelta.
    void addRing(const std::uint8_t* before, const std::uint8_t* after, unsigned top, unsigned rows);

    // The whole file once the ring frame is in; false with `error` when the
    // animation does not fit the format.
    bool finish(std::vector<std::uint8_t>& bytes, std::string& error);

private:
    void addFrame(const std::vector<std::uint8_t>& chunks, unsigned chunkCount);
    // The frame's delta chunk (none when nothing changes); false when
    // DELTA_FLC cannot hold it, and the frame holds the picture whole.
    bool deltaChunk(const std::uint8_t* before, const std::uint8_t* after, unsigned top, unsigned rows,
                    std::vector<std::uint8_t>& chunks, unsigned& chunkCount) const;
    void byteRunChunk(const std::uint8_t* pixels, std::vector<std::uint8_t>& chunks) const;

    FlicKind kind_;
    unsigned width_, height_;
    std::vector<std::uint8_t> palette_;
    unsigned delayMs_;
    std::vector<std::uint8_t> frames_;  // every frame chunk, back to back
    std::size_t frameCount_ = 0;        // ring frame included
    std::size_t secondFrameAt_ = 0;     // in frames_
    bool ring_ = false;
};

}  // namespace flipr::xav
