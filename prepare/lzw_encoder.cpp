#include "prepare/lzw_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace flipr::prepare {
namespace {

constexpr unsigned kMaxCodeBits = 12;
constexpr unsigned kTableCodes = 1u << kMaxCodeBits;
// The clear goes out before code 4,095 would be assigned: a decoder then
// never has to add an entry to a full table.
constexpr unsigned kLastAssigned = kTableCodes - 1;
constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;  // no string: roots and the two control codes
constexpr std::size_t kWatchPixels = 4096;

// Collects codes into bytes and the bytes into sub-blocks of 255.
struct CodeWriter {
    std::vector<std::uint8_t>& out;
    std::uint8_t block[255] = {};
    unsigned blockBytes = 0;
    std::uint32_t bits = 0;
    unsigned bitCount = 0;

    void byte(std::uint8_t b) {
        block[blockBytes++] = b;
        if (blockBytes == sizeof block) flushBlock();
    }
    void flushBlock() {
        if (blockBytes == 0) return;
        out.push_back(static_cast<std::uint8_t>(blockBytes));
        out.insert(out.end(), block, block + blockBytes);
        blockBytes = 0;
    }
    void code(unsigned value, unsigned width) {
        bits |= std::uint32_t{value} << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            byte(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    }
    void finish() {
        if (bitCount > 0) byte(static_cast<std::uint8_t>(bits));
        bits = 0;
        bitCount = 0;
        flushBlock();
        out.push_back(0);
    }
};

// The first index from `from` on, below `count`, whose pixel is not `value`;
// `count` when there is none.
std::size_t runEnd(const std::uint8_t* pixels, std::size_t from, std::size_t count, std::uint8_t value) {
    const std::uint64_t spread = 0x0101010101010101ull * value;
    std::size_t i = from;
    while (i + 8 <= count) {
        std::uint64_t word;
        std::memcpy(&word, pixels + i, 8);
        const std::uint64_t differ = word ^ spread;
        if (differ != 0) return i + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
        i += 8;
    }
    while (i < count && pixels[i] == value) ++i;
    return i;
}

}  // namespace

void encodeLzw(LzwEncoder& encoder, const std::uint8_t* pixels, std::size_t count, unsigned minCodeSize,
               std::vector<std::uint8_t>& out, LzwClear clearing) {
    minCodeSize = std::clamp(minCodeSize, 2u, 8u);
    const unsigned clearCode = 1u << minCodeSize;
    const unsigned endCode = clearCode + 1;
    const unsigned firstFree = clearCode + 2;
    const std::uint8_t valueMask = static_cast<std::uint8_t>(clearCode - 1);
    // A row of children per code, one entry per pixel value. An entry is
    // only believed when its code is assigned and was assigned for this very
    // slot (keys), so neither a clear nor a new code empties any row.
    std::vector<std::uint16_t>& children = encoder.children;
    std::vector<std::uint32_t>& keys = encoder.keys;
    if (children.size() != std::size_t{kTableCodes} << minCodeSize) {
        children.assign(std::size_t{kTableCodes} << minCodeSize, 0);
        keys.assign(kTableCodes, kNoKey);
    }

    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    CodeWriter writer{out};
    unsigned width = minCodeSize + 1;
    unsigned nextCode = firstFree;
    writer.code(clearCode, width);
    if (count == 0) {
        writer.code(endCode, width);
        writer.finish();
        return;
    }

    // Runs of one value: the codes of 2, 3, ... copies of each value, so
    // that a long run costs a step per code sent rather than per pixel.
    std::vector<std::vector<std::uint16_t>>& runs = encoder.runs;
    runs.resize(256);
    std::vector<std::uint16_t>& runLength = encoder.runLength;  // of a code's string, 0 when mixed
    std::vector<std::uint8_t>& runValue = encoder.runValue;
    runLength.resize(kTableCodes);
    runValue.resize(kTableCodes);
    auto forgetRuns = [&] {
        for (unsigned v = 0; v < clearCode; ++v) runs[v].clear();
    };
    forgetRuns();

    // With a full table the codes go on without new entries while they pay:
    // each stretch of kWatchPixels is held to the bits per pixel of the last
    // stretch before the table filled (a fresh table would soon do as well)
    // and to the best stretch since; a clear follows when a stretch does
    // worse than either, or once the full table has served half as many
    // pixels as it took to fill, since content that became easier than the
    // table knows would not show in its bits.
    const bool keepFull = clearing == LzwClear::WhenWorse;
    std::size_t growthStart = 0, growthBits = 0, grownBits = 0, grownPixels = 0;
    std::size_t watchStart = 0, watchBits = 0, bestBits = 0, bestPixels = 0;
    std::size_t clearedAt = 0, filledAt = 0;
    auto restart = [&](std::size_t at) {
        clearedAt = at;
        width = minCodeSize + 1;
        nextCode = firstFree;
        growthStart = at;
        growthBits = 0;
        grownPixels = 0;
        forgetRuns();
    };

    // Plain pointers: the bytes the writer stores could otherwise alias the
    // vectors, whose buffers would be fetched again for every pixel.
    std::uint16_t* const childTable = children.data();
    std::uint32_t* const keyTable = keys.data();
    unsigned current = pixels[0] & valueMask;
    std::size_t i = 1;
    while (i < count) {
        if (current < clearCode && pixels[i] == pixels[i - 1]) {
            // The string so far is one pixel, and the next repeats it: go
            // straight to the longest run code that the run covers.
            // Past the longest known run the pixels need not be looked at.
            const std::vector<std::uint16_t>& known = runs[current];
            const std::size_t end = runEnd(pixels, i, std::min(count, i + known.size()), pixels[i - 1]);
            const std::size_t length = end - (i - 1);
            if (length >= 2) {
                current = known[length - 2];
                i += length - 1;
                if (i >= count) break;
            }
        }
        const unsigned next = pixels[i] & valueMask;
        const std::size_t slot = (std::size_t{next} << kMaxCodeBits) | current;
        const unsigned child = childTable[slot];
        if (child < nextCode && keyTable[child] == slot) {
            current = child;
            ++i;
            continue;
        }
        writer.code(current, width);
        if (nextCode < kTableCodes) {
            growthBits += width;
            if (i - growthStart >= kWatchPixels) {
                grownBits = growthBits;
                grownPixels = i - growthStart;
                growthStart = i;
                growthBits = 0;
            }
            // The decoder adds its entry for this code when it reads the
            // next one, so its next free code is one behind ours: it widens
            // once ours has passed 2^width.
            if (nextCode >= (1u << width) && width < kMaxCodeBits) ++width;
            if (nextCode == kLastAssigned && !keepFull) {
                writer.code(clearCode, width);
                restart(i);
            } else {
                childTable[slot] = static_cast<std::uint16_t>(nextCode);
                keyTable[nextCode] = static_cast<std::uint32_t>(slot);
                const unsigned length = current < clearCode ? 1 : runLength[current];
                const unsigned value = current < clearCode ? current : runValue[current];
                if (length != 0 && value == next) {
                    runLength[nextCode] = static_cast<std::uint16_t>(length + 1);
                    runValue[nextCode] = static_cast<std::uint8_t>(next);
                    runs[next].push_back(static_cast<std::uint16_t>(nextCode));
                } else {
                    runLength[nextCode] = 0;
                }
                ++nextCode;
                if (nextCode == kTableCodes) {
                    filledAt = i;
                    if (grownPixels == 0) {
                        grownBits = growthBits;
                        grownPixels = i - growthStart;
                    }
                    watchStart = i;
                    watchBits = 0;
                    bestBits = 0;
                }
            }
        } else {
            // A full table: the decoder adds nothing either.
            watchBits += width;
            if (const std::size_t seen = i - watchStart; seen >= kWatchPixels) {
                const bool worseThanGrowth = watchBits * grownPixels > grownBits * seen;
                const bool worseThanBest = bestBits != 0 && watchBits * bestPixels > (bestBits + bestBits / 16) * seen;
                const bool tooLong = i - filledAt > (filledAt - clearedAt) / 2;
                if (worseThanGrowth || worseThanBest || tooLong) {
                    writer.code(clearCode, width);
                    restart(i);
                } else {
                    if (bestBits == 0 || watchBits * bestPixels < bestBits * seen) {
                        bestBits = watchBits;
                        bestPixels = seen;
                    }
                    watchStart = i;
                    watchBits = 0;
                }
            }
        }
        current = next;
        ++i;
    }
    writer.code(current, width);
    if (nextCode >= (1u << width) && width < kMaxCodeBits) ++width;
    writer.code(endCode, width);
    writer.finish();
}

}  // namespace flipr::prepare
