#include "xav/flc_writer.h"

#include <algorithm>
#include <cstring>

#include "prepare/output_mark.h"

namespace flipr::xav {
namespace {

constexpr unsigned kHeaderBytes = 128;
constexpr unsigned kMarkOffset = 88;
static_assert(kMarkOffset + prepare::kOutputMarkLength <= kHeaderBytes);

enum ChunkType : unsigned {
    kColour256 = 4,
    kDeltaFlc = 7,
    kColour64 = 11,
    kDeltaFli = 12,
    kByteRun = 15,
};

// Runs and literals hold at most 127 units: every decoder reads the count
// as a signed byte.
constexpr unsigned kLongestPacket = 127;
// A run shorter than this costs more as its own packet than inside a literal.
constexpr unsigned kShortestRun = 3;
// Equal pixels between two changes that are copied rather than skipped: a
// new packet costs two bytes.
constexpr unsigned kJoinedGap = 2;
// A skipped stretch longer than a byte counts is bridged by packets that
// skip 255 and copy nothing.
constexpr unsigned kLongestSkip = 255;
// DELTA_FLC's line words keep two bits for their kind: a skip word covers at
// most 0x4000 lines, and a line holds at most 0x3FFF packets (a frame whose
// line would need more, only in lines of tens of thousands of pixels, is
// written whole).
constexpr unsigned kMostSkippedLines = 0x4000;
constexpr unsigned kMostLinePackets = 0x3FFF;

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void set16(Bytes& out, std::size_t at, unsigned v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void set32(Bytes& out, std::size_t at, std::uint32_t v) {
    set16(out, at, v & 0xFFFF);
    set16(out, at + 2, v >> 16);
}

std::size_t beginChunk(Bytes& out, unsigned type) {
    const std::size_t at = out.size();
    put32(out, 0);
    put16(out, type);
    return at;
}
// Chunks keep even sizes, as the players of the format's own era expect.
void endChunk(Bytes& out, std::size_t at) {
    if ((out.size() - at) % 2 != 0) out.push_back(0);
    set32(out, at, static_cast<std::uint32_t>(out.size() - at));
}

// Equal units from `x` on, at most `most`; a unit is Size bytes.
template <unsigned Size>
unsigned runLength(const std::uint8_t* line, unsigned x, unsigned end, unsigned most) {
    unsigned n = 1;
    while (n < most && x + (n + 1) * Size <= end && std::memcmp(line + x, line + x + n * Size, Size) == 0) ++n;
    return n;
}

// Packets for the units of line[begin, end): runs of kShortestRun or more
// repeat one unit, everything else is copied. `emit(first, count, run)`
// writes one packet; returns the packets written.
template <unsigned Size, class Emit>
unsigned packets(const std::uint8_t* line, unsigned begin, unsigned end, Emit emit) {
    unsigned count = 0;
    unsigned x = begin;
    while (x < end) {
        const unsigned run = runLength<Size>(line, x, end, kLongestPacket);
        if (run >= kShortestRun) {
            emit(x, run, true);
            x += run * Size;
        } else {
            const unsigned start = x;
            unsigned n = 0;
            while (x < end && n < kLongestPacket && runLength<Size>(line, x, end, kShortestRun) < kShortestRun) {
                x += Size;
                ++n;
            }
            emit(start, n, false);
        }
        ++count;
    }
    return count;
}

// One line of BYTE_RUN: the packet count, then runs (n > 0) and copies
// (n < 0) of bytes.
void byteRunLine(const std::uint8_t* line, unsigned width, Bytes& out) {
    const std::size_t countAt = out.size();
    out.push_back(0);
    const unsigned n = packets<1>(line, 0, width, [&](unsigned x, unsigned count, bool run) {
        if (run) {
            out.push_back(static_cast<std::uint8_t>(count));
            out.push_back(line[x]);
        } else {
            out.push_back(static_cast<std::uint8_t>(256 - count));
            out.insert(out.end(), line + x, line + x + count);
        }
    });
    // Readers since FLC go by the width; the count only fits a byte.
    out[countAt] = static_cast<std::uint8_t>(n <= 255 ? n : 0);
}

struct Span {
    unsigned begin, end;
};

// The stretches of a line that change, joined across gaps of up to
// kJoinedGap equal pixels.
void changedSpans(const std::uint8_t* a, const std::uint8_t* b, unsigned width, std::vector<Span>& spans) {
    spans.clear();
    unsigned x = 0;
    while (x < width) {
        if (a[x] == b[x]) {
            ++x;
            continue;
        }
        const unsigned begin = x;
        unsigned end = ++x;
        while (x < width) {
            if (a[x] != b[x]) {
                end = ++x;
                continue;
            }
            unsigned next = x;
            while (next < width && next - x <= kJoinedGap && a[next] == b[next]) ++next;
            if (next == width || next - x > kJoinedGap) break;
            x = next;
        }
        spans.push_back(Span{begin, end});
        x = end;
    }
}

// The changed stretches of a line in pixel pairs; false for a line of odd
// width that changes at every even column, which only the last-pixel word
// could finish (and decoders place that pixel differently).
bool pairSpans(const std::uint8_t* before, const std::uint8_t* after, unsigned width, std::vector<Span>& spans) {
    changedSpans(before, after, width, spans);
    // An odd span takes in the pixel after it, or at the line's end the one
    // before it; spans lie more than two pixels apart, so none meet.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        Span& s = spans[i];
        if ((s.end - s.begin) % 2 == 0) continue;
        if (s.end < width) ++s.end;
        else if (s.begin > 0)
            --s.begin;
        else {
            // The whole line at an odd width: parted at an unchanged pixel
            // of even column, the two sides are even.
            unsigned k = 0;
            while (k < width && before[k] != after[k]) k += 2;
            if (k >= width) return false;
            spans.clear();
            if (k > 0) spans.push_back(Span{0, k});
            if (k + 1 < width) spans.push_back(Span{k + 1, width});
            return true;
        }
    }
    return true;
}

// Packets that skip `skip` pixels and copy nothing, until what is left fits
// one packet's skip byte.
unsigned bridge(unsigned& skip, Bytes& out) {
    unsigned n = 0;
    while (skip > kLongestSkip) {
        out.push_back(static_cast<std::uint8_t>(kLongestSkip));
        out.push_back(0);
        skip -= kLongestSkip;
        ++n;
    }
    return n;
}

// One line of delta packets: a column skip, then copies (n > 0) and runs
// (n < 0) of units: bytes for DELTA_FLI (Unit 1), pixel pairs for
// DELTA_FLC (Unit 2, every span of an even length). Returns the packets.
template <unsigned Unit>
unsigned deltaLine(const std::uint8_t* line, const std::vector<Span>& spans, Bytes& out) {
    unsigned count = 0, cursor = 0;
    for (const Span& s : spans) {
        unsigned skip = s.begin - cursor;
        count += bridge(skip, out);
        count += packets<Unit>(line, s.begin, s.end, [&](unsigned x, unsigned n, bool run) {
            out.push_back(static_cast<std::uint8_t>(skip));
            skip = 0;
            out.push_back(static_cast<std::uint8_t>(run ? 256 - n : n));
            out.insert(out.end(), line + x, line + x + (run ? Unit : Unit * n));
        });
        cursor = s.end;
    }
    return count;
}

}  // namespace

FlicEncoder::FlicEncoder(FlicKind kind, unsigned width, unsigned height, const std::vector<std::uint8_t>& palette,
                         unsigned delayMs)
    : kind_(kind), width_(width), height_(height), palette_(palette), delayMs_(delayMs) {}

void FlicEncoder::addFrame(const std::vector<std::uint8_t>& chunks, unsigned chunkCount) {
    if (frameCount_ == 1) secondFrameAt_ = frames_.size();
    const std::size_t at = frames_.size();
    put32(frames_, 0);
    put16(frames_, 0xF1FA);
    put16(frames_, chunkCount);
    // No delay or size overrides: the header's speed and size hold.
    frames_.insert(frames_.end(), 8, 0);
    frames_.insert(frames_.end(), chunks.begin(), chunks.end());
    set32(frames_, at, static_cast<std::uint32_t>(frames_.size() - at));
    ++frameCount_;
}

void FlicEncoder::addFirst(const std::uint8_t* pixels) {
    Bytes chunks;
    const std::size_t colours = beginChunk(chunks, kind_ == FlicKind::Fli ? kColour64 : kColour256);
    const std::size_t entries = std::min<std::size_t>(palette_.size() / 3, 256);
    put16(chunks, 1);
    chunks.push_back(0);
    chunks.push_back(static_cast<std::uint8_t>(entries & 0xFF));
    for (std::size_t i = 0; i < 3 * entries; ++i)
        chunks.push_back(kind_ == FlicKind::Fli ? fliLevel(palette_[i]) : palette_[i]);
    endChunk(chunks, colours);

    byteRunChunk(pixels, chunks);
    addFrame(chunks, 2);
}

// Always runs, even where copying the pixels as they are (COPY) would be
// shorter: readers disagree on how COPY pads lines.
void FlicEncoder::byteRunChunk(const std::uint8_t* pixels, std::vector<std::uint8_t>& chunks) const {
    const std::size_t at = beginChunk(chunks, kByteRun);
    for (unsigned y = 0; y < height_; ++y) byteRunLine(pixels + std::size_t{y} * width_, width_, chunks);
    endChunk(chunks, at);
}

bool FlicEncoder::deltaChunk(const std::uint8_t* before, const std::uint8_t* after, unsigned top, unsigned rows,
                             std::vector<std::uint8_t>& chunks, unsigned& chunkCount) const {
    chunkCount = 0;
    std::vector<Span> spans;
    const unsigned end = std::min(top + rows, height_);
    const auto lineOf = [&](const std::uint8_t* picture, unsigned y) { return picture + std::size_t{y} * width_; };
    const auto changed = [&](unsigned y) { return std::memcmp(lineOf(before, y), lineOf(after, y), width_) != 0; };

    if (kind_ == FlicKind::Fli) {
        unsigned first = top, last = end;
        while (first < end && !changed(first)) ++first;
        while (last > first && !changed(last - 1)) --last;
        if (first == last) return true;
        const std::size_t at = beginChunk(chunks, kDeltaFli);
        put16(chunks, first);
        put16(chunks, last - first);
        for (unsigned y = first; y < last; ++y) {
            changedSpans(lineOf(before, y), lineOf(after, y), width_, spans);
            const std::size_t countAt = chunks.size();
            chunks.push_back(0);
            unsigned n = deltaLine<1>(lineOf(after, y), spans, chunks);
            if (n > 255) {
                // Cannot happen at 320 pixels a line (spans past gaps of
                // three, runs of three); copying the whole line always fits.
                chunks.resize(countAt + 1);
                n = deltaLine<1>(lineOf(after, y), {Span{0, width_}}, chunks);
            }
            chunks[countAt] = static_cast<std::uint8_t>(n);
        }
        endChunk(chunks, at);
        chunkCount = 1;
        return true;
    }

    const std::size_t at = beginChunk(chunks, kDeltaFlc);
    put16(chunks, 0);
    unsigned lines = 0, skipped = 0;
    for (unsigned y = 0; y < end; ++y) {
        if (y < top || !changed(y)) {
            ++skipped;
            continue;
        }
        while (skipped > 0) {
            const unsigned n = std::min(skipped, kMostSkippedLines);
            put16(chunks, 0x10000 - n);
            skipped -= n;
        }
        if (!pairSpans(lineOf(before, y), lineOf(after, y), width_, spans)) {
            chunks.resize(at);
            return false;
        }
        const std::size_t countAt = chunks.size();
        put16(chunks, 0);
        const unsigned count = deltaLine<2>(lineOf(after, y), spans, chunks);
        if (count > kMostLinePackets) {
            chunks.resize(at);
            return false;
        }
        set16(chunks, countAt, count);
        ++lines;
    }
    if (lines == 0) {
        chunks.resize(at);
        return true;
    }
    set16(chunks, at + 6, lines);
    endChunk(chunks, at);
    chunkCount = 1;
    return true;
}

void FlicEncoder::addDelta(const std::uint8_t* before, const std::uint8_t* after, unsigned top, unsigned rows) {
    Bytes chunks;
    unsigned count = 0;
    if (!deltaChunk(before, after, top, rows, chunks, count)) {
        count = 1;
        byteRunChunk(after, chunks);
    }
    addFrame(chunks, count);
}

void FlicEncoder::addRing(const std::uint8_t* before, const std::uint8_t* after, unsigned top, unsigned rows) {
    addDelta(before, after, top, rows);
    ring_ = true;
}

bool FlicEncoder::finish(std::vector<std::uint8_t>& bytes, std::string& error) {
    if (!ring_ || frameCount_ < 2) {
        error = "the animation has no frames";
        return false;
    }
    const std::size_t frames = frameCount_ - 1;
    if (frames > kFlicMostFrames) {
        error = "FLIC files hold at most 65,535 frames; this one has " + std::to_string(frames);
        return false;
    }
    const std::uint64_t size = std::uint64_t{kHeaderBytes} + frames_.size();
    if (size > 0xFFFFFFFFu) {
        error = "the animation would be over 4 GiB, more than a FLIC file can hold";
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(size));
    put32(bytes, static_cast<std::uint32_t>(size));
    put16(bytes, kind_ == FlicKind::Fli ? 0xAF11 : 0xAF12);
    put16(bytes, static_cast<unsigned>(frames));
    put16(bytes, width_);
    put16(bytes, height_);
    put16(bytes, 8);
    // Finished, and looped through the ring frame.
    put16(bytes, 3);
    put32(bytes, kind_ == FlicKind::Fli ? (delayMs_ * 70 + 500) / 1000 : delayMs_);
    bytes.resize(kHeaderBytes, 0);
    if (kind_ == FlicKind::Flc) {
        set16(bytes, 38, 1);
        set16(bytes, 40, 1);
        set32(bytes, 80, kHeaderBytes);
        set32(bytes, 84, static_cast<std::uint32_t>(kHeaderBytes + secondFrameAt_));
    }
    std::memcpy(bytes.data() + kMarkOffset, prepare::kOutputMark, prepare::kOutputMarkLength);
    bytes.insert(bytes.end(), frames_.begin(), frames_.end());
    return true;
}

}  // namespace flipr::xav
