#include "prepare/gif_reader.h"

#include <cstring>

namespace flipr::prepare {
namespace {

constexpr unsigned kMostCodes = 4096;  // 12-bit codes
constexpr std::uint16_t kNoCode = 0xFFFF;

unsigned word16(const std::uint8_t* p) { return unsigned{p[0]} | (unsigned{p[1]} << 8); }

std::string sizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

bool tooLarge(std::uint64_t width, std::uint64_t height, std::string& error) {
    if (width * height <= kMostGifPixels) return false;
    error = "the picture is " + sizeText(width, height) + " pixels; at most " +
            std::to_string(kMostGifPixels / 1000000) + " million are prepared";
    return true;
}

}  // namespace

bool GifReader::byte(std::uint8_t& value) {
    if (at_ >= size_) return false;
    value = data_[at_++];
    return true;
}

bool GifReader::open(const std::uint8_t* data, std::size_t size, std::string& error) {
    data_ = data;
    size_ = size;
    at_ = 13;
    if (size < 13 || std::memcmp(data, "GIF", 3) != 0) {
        error = "not a readable GIF picture (its header is cut short or missing)";
        return false;
    }
    screenWidth_ = word16(data + 6);
    screenHeight_ = word16(data + 8);
    const std::uint8_t flags = data[10];
    if (flags & 0x80) {
        const std::size_t bytes = std::size_t{3} << ((flags & 7) + 1);
        if (size - at_ < bytes) {
            error = "not a readable GIF picture (its colour table is cut short)";
            return false;
        }
        global_.assign(data + at_, data + at_ + bytes);
        at_ += bytes;
    }
    return true;
}

bool GifReader::skipSubBlocks() {
    for (;;) {
        std::uint8_t n = 0;
        if (!byte(n)) return false;
        if (n == 0) return true;
        if (size_ - at_ < n) return false;
        at_ += n;
    }
}

bool GifReader::extension(std::string& error) {
    std::uint8_t label = 0;
    if (!byte(label)) {
        error = "damaged GIF picture: an extension block is cut short";
        return false;
    }
    if (label == 0xF9 && at_ < size_ && data_[at_] >= 4 && size_ - at_ >= 5) {
        // A control block belongs to the one image after it; the last of
        // several wins.
        const std::uint8_t* block = data_ + at_ + 1;
        disposal_ = (block[0] >> 2) & 7;
        transparent_ = (block[0] & 1) ? block[3] : -1;
    }
    if (!skipSubBlocks()) {
        error = "damaged GIF picture: an extension block is cut short";
        return false;
    }
    return true;
}

bool GifReader::next(GifImageData& image, std::string& error) {
    error.clear();
    while (!ended_) {
        std::uint8_t type = 0;
        if (!byte(type)) {
            // A file that stops after a whole image is shown complete.
            ended_ = true;
            if (images_ == 0) error = "damaged GIF picture: it stops before its first image";
            return false;
        }
        if (type == ';') {
            ended_ = true;
            if (images_ == 0) error = "the GIF holds no image";
            return false;
        }
        if (type == '!') {
            if (!extension(error)) return false;
            continue;
        }
        if (type != ',') {
            error = "damaged GIF picture: an unknown block";
            return false;
        }
        const std::string which = "image " + std::to_string(images_ + 1);
        if (size_ - at_ < 9) {
            error = "damaged GIF picture: " + which + "'s descriptor is cut short";
            return false;
        }
        const std::uint8_t* desc = data_ + at_;
        at_ += 9;
        image.left = word16(desc);
        image.top = word16(desc + 2);
        image.width = word16(desc + 4);
        image.height = word16(desc + 6);
        const std::uint8_t flags = desc[8];
        if (tooLarge(image.width, image.height, error)) return false;
        if (flags & 0x80) {
            const std::size_t bytes = std::size_t{3} << ((flags & 7) + 1);
            if (size_ - at_ < bytes) {
                error = "damaged GIF picture: " + which + "'s colour table is cut short";
                return false;
            }
            image.table.assign(data_ + at_, data_ + at_ + bytes);
            at_ += bytes;
        } else if (!global_.empty()) {
            image.table = global_;
        } else {
            error = "damaged GIF picture: " + which + " has no colour table, and the file none for all";
            return false;
        }
        image.transparent = transparent_;
        image.disposal = disposal_;
        transparent_ = -1;
        disposal_ = 0;
        if (!imageData(image, (flags & 0x40) != 0, error)) {
            error = "damaged GIF picture: " + which + "'s data " + error;
            return false;
        }
        ++images_;
        return true;
    }
    return false;
}

// The LZW data: variable-length codes, least significant bit first, in
// sub-blocks. The table stops growing when full (a clear code starts it
// again); the width grows as giflib grows it, so that both read the same
// streams alike.
bool GifReader::imageData(GifImageData& image, bool interlaced, std::string& error) {
    std::uint8_t codeSize = 0;
    if (!byte(codeSize)) {
        error = "is cut short";
        return false;
    }
    if (codeSize < 1 || codeSize > 8) {
        error = "has a code size of " + std::to_string(codeSize) + " (1 to 8)";
        return false;
    }
    const std::size_t total = std::size_t{image.width} * image.height;
    image.pixels.assign(total, 0);

    std::size_t blockLeft = 0;
    bool blocksEnded = false;
    std::uint32_t bits = 0;
    unsigned bitCount = 0;
    const auto readCode = [&](unsigned width, unsigned& code) {
        while (bitCount < width) {
            if (blockLeft == 0) {
                std::uint8_t n = 0;
                if (blocksEnded || !byte(n)) return false;
                if (n == 0) {
                    blocksEnded = true;
                    return false;
                }
                blockLeft = n;
            }
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            --blockLeft;
            bits |= std::uint32_t{b} << bitCount;
            bitCount += 8;
        }
        code = bits & ((1u << width) - 1);
        bits >>= width;
        bitCount -= width;
        return true;
    };

    // Rows land where interlacing puts them: every 8th from 0, every 8th
    // from 4, every 4th from 2, every 2nd from 1.
    static const unsigned kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    unsigned pass = 0, y = 0, x = 0;
    std::size_t written = 0;
    std::uint8_t* row = image.pixels.data();
    const auto put = [&](std::uint8_t v) {
        row[x] = v;
        ++written;
        if (++x < image.width) return;
        x = 0;
        if (!interlaced) {
            ++y;
        } else {
            y += kStep[pass];
            while (y >= image.height && pass < 3) y = kStart[++pass];
        }
        if (y < image.height) row = image.pixels.data() + std::size_t{y} * image.width;
    };

    const unsigned clear = 1u << codeSize, end = clear + 1;
    std::uint16_t prefix[kMostCodes];
    std::uint8_t suffix[kMostCodes];
    std::uint8_t stack[kMostCodes];
    unsigned width = codeSize + 1u, limit = 1u << width;
    // giflib's running count: one ahead of the next free entry.
    unsigned running = clear + 2;
    unsigned last = kNoCode;
    for (unsigned c = 0; c < kMostCodes; ++c) prefix[c] = kNoCode;
    while (written < total) {
        unsigned code = 0;
        if (!readCode(width, code)) {
            error = "is cut short";
            return false;
        }
        if (code == clear) {
            for (unsigned c = 0; c < kMostCodes; ++c) prefix[c] = kNoCode;
            width = codeSize + 1u;
            limit = 1u << width;
            running = clear + 2;
            last = kNoCode;
            continue;
        }
        if (code == end) {
            error = "ends before its last pixel";
            return false;
        }
        if (running < kMostCodes + 1 && ++running > limit && width < 12) {
            ++width;
            limit <<= 1;
        }
        const unsigned fresh = running - 2;  // the entry this code makes
        unsigned chain = code;
        unsigned depth = 0;
        bool repeat = false;
        if (code > clear) {
            // A code beyond the table is damage, except the one it is about
            // to hold (the string before plus its own first byte).
            if (prefix[code] == kNoCode) {
                if (code != fresh || last == kNoCode || fresh >= kMostCodes) {
                    error = "holds a code its table does not";
                    return false;
                }
                chain = last;
                repeat = true;
            }
        }
        // The chain of prefixes is bounded by the table's size.
        while (chain > clear) {
            stack[depth++] = suffix[chain];
            chain = prefix[chain];
            if (depth >= kMostCodes) {
                error = "holds a code its table does not";
                return false;
            }
        }
        const std::uint8_t first = static_cast<std::uint8_t>(chain);
        if (repeat) {
            // The string of `last`, then its first byte.
            std::uint8_t out[kMostCodes + 1];
            std::size_t n = 0;
            out[n++] = first;
            while (depth > 0) out[n++] = stack[--depth];
            out[n++] = first;
            for (std::size_t i = 0; i < n && written < total; ++i) put(out[i]);
        } else {
            put(first);
            while (depth > 0 && written < total) put(stack[--depth]);
        }
        if (last != kNoCode && fresh < kMostCodes && prefix[fresh] == kNoCode) {
            prefix[fresh] = static_cast<std::uint16_t>(last);
            suffix[fresh] = first;
        }
        last = code;
    }
    // What is left of the data after the last pixel is skipped.
    if (!blocksEnded) {
        const bool whole = size_ - at_ >= blockLeft;
        if (whole) at_ += blockLeft;
        if (!whole || !skipSubBlocks()) {
            error = "is cut short";
            return false;
        }
    }
    return true;
}

}  // namespace flipr::prepare
