#include "prepare/lzw_encoder.h"

#include <algorithm>

namespace flipr::prepare {
namespace {

constexpr unsigned kMaxCodeBits = 12;
constexpr unsigned kTableCodes = 1u << kMaxCodeBits;
// The clear goes out before code 4,095 would be assigned: a decoder then
// never has to add an entry to a full table.
constexpr unsigned kLastAssigned = kTableCodes - 1;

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

}  // namespace

void encodeLzw(LzwEncoder& encoder, const std::uint8_t* pixels, std::size_t count, unsigned minCodeSize,
               std::vector<std::uint8_t>& out) {
    minCodeSize = std::clamp(minCodeSize, 2u, 8u);
    const unsigned clearCode = 1u << minCodeSize;
    const unsigned endCode = clearCode + 1;
    const unsigned firstFree = clearCode + 2;
    const std::uint8_t valueMask = static_cast<std::uint8_t>(clearCode - 1);
    std::vector<std::uint16_t>& children = encoder.children;
    if (children.size() != std::size_t{kTableCodes} * 256) children.assign(std::size_t{kTableCodes} * 256, 0);

    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    CodeWriter writer{out};
    unsigned width = minCodeSize + 1;
    unsigned nextCode = firstFree;
    // The roots' rows hold children of the previous image or table; a new
    // code's row is cleared when the code is assigned.
    auto reset = [&] {
        std::fill_n(children.begin(), std::size_t{clearCode} * 256, std::uint16_t{0});
        width = minCodeSize + 1;
        nextCode = firstFree;
    };
    reset();
    writer.code(clearCode, width);
    if (count == 0) {
        writer.code(endCode, width);
        writer.finish();
        return;
    }

    unsigned current = pixels[0] & valueMask;
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint8_t next = pixels[i] & valueMask;
        const std::uint16_t child = children[std::size_t{current} * 256 + next];
        if (child != 0) {
            current = child;
            continue;
        }
        writer.code(current, width);
        // The decoder adds its entry for this code when it reads the next
        // one, so its next free code is one behind ours: it widens once
        // ours has passed 2^width.
        if (nextCode >= (1u << width) && width < kMaxCodeBits) ++width;
        if (nextCode >= kLastAssigned) {
            writer.code(clearCode, width);
            reset();
        } else {
            std::fill_n(children.begin() + std::size_t{nextCode} * 256, 256, std::uint16_t{0});
            children[std::size_t{current} * 256 + next] = static_cast<std::uint16_t>(nextCode++);
        }
        current = next;
    }
    writer.code(current, width);
    if (nextCode >= (1u << width) && width < kMaxCodeBits) ++width;
    writer.code(endCode, width);
    writer.finish();
}

}  // namespace flipr::prepare
