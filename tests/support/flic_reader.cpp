#include "tests/support/flic_reader.h"

#include <algorithm>

namespace flipr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian reads within [at, end); every read past the end is an error.
class Cursor {
public:
    Cursor(const Bytes& bytes, std::size_t at, std::size_t end) : bytes_(bytes), at_(at), end_(end) {}
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    std::size_t left() const { return ok_ ? end_ - at_ : 0; }
    unsigned u8() {
        if (!ok_ || at_ + 1 > end_) return fail();
        return bytes_[at_++];
    }
    int s8() {
        const unsigned v = u8();
        return v < 128 ? static_cast<int>(v) : static_cast<int>(v) - 256;
    }
    unsigned u16() {
        const unsigned lo = u8();
        return lo | u8() << 8;
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | std::uint32_t{u16()} << 16;
    }

private:
    unsigned fail() {
        ok_ = false;
        return 0;
    }
    const Bytes& bytes_;
    std::size_t at_, end_;
    bool ok_ = true;
};

std::uint8_t widen(unsigned level) { return static_cast<std::uint8_t>((level << 2) | (level >> 4)); }

struct Picture {
    unsigned width, height;
    Bytes& pixels;
    Bytes& palette;
};

bool colours(Cursor& in, Picture& p, bool sixBits, std::string& error) {
    const unsigned packets = in.u16();
    unsigned index = 0;
    for (unsigned k = 0; k < packets && in.ok(); ++k) {
        index += in.u8();
        unsigned count = in.u8();
        if (count == 0) count = 256;
        if (index + count > 256) {
            error = "colour packet past entry 255";
            return false;
        }
        for (unsigned i = 0; i < 3 * count; ++i) {
            const unsigned v = in.u8();
            if (sixBits && v > 63) {
                error = "COLOR_64 level over 63";
                return false;
            }
            p.palette[3 * index + i] = sixBits ? widen(v) : static_cast<std::uint8_t>(v);
        }
        index += count;
    }
    return true;
}

bool byteRun(Cursor& in, Picture& p, std::string& error) {
    for (unsigned y = 0; y < p.height && in.ok(); ++y) {
        const unsigned stated = in.u8();
        unsigned packets = 0;
        std::uint8_t* line = p.pixels.data() + std::size_t{y} * p.width;
        for (unsigned x = 0; x < p.width && in.ok(); ++packets) {
            const int n = in.s8();
            const unsigned count = static_cast<unsigned>(n < 0 ? -n : n);
            if (n == 0 || x + count > p.width) {
                error = "BYTE_RUN packet of " + std::to_string(n) + " at line " + std::to_string(y) + " column " +
                        std::to_string(x);
                return false;
            }
            if (n > 0) std::fill_n(line + x, count, static_cast<std::uint8_t>(in.u8()));
            else
                for (unsigned i = 0; i < count; ++i) line[x + i] = static_cast<std::uint8_t>(in.u8());
            x += count;
        }
        // Older readers go by the count; it holds the packets whenever a
        // byte can.
        if (in.ok() && stated != (packets <= 255 ? packets : 0)) {
            error = "BYTE_RUN line " + std::to_string(y) + " says " + std::to_string(stated) + " packets, has " +
                    std::to_string(packets);
            return false;
        }
    }
    return true;
}

bool wordDelta(Cursor& in, Picture& p, std::string& error) {
    const unsigned lines = in.u16();
    unsigned y = 0;
    for (unsigned line = 0; line < lines && in.ok(); ++line) {
        unsigned word = in.u16();
        while (in.ok() && (word & 0xC000) != 0) {
            if ((word & 0xC000) == 0xC000) y += 0x10000 - word;
            else if ((word & 0xC000) == 0x8000) {
                if (y >= p.height) break;
                p.pixels[std::size_t{y} * p.width + p.width - 1] = static_cast<std::uint8_t>(word & 0xFF);
            } else {
                error = "DELTA_FLC word " + std::to_string(word) + " of the undefined kind 01";
                return false;
            }
            word = in.u16();
        }
        if (y >= p.height) {
            error = "DELTA_FLC line " + std::to_string(y) + " below the picture";
            return false;
        }
        std::uint8_t* row = p.pixels.data() + std::size_t{y} * p.width;
        unsigned x = 0;
        for (unsigned k = 0; k < word && in.ok(); ++k) {
            x += in.u8();
            const int n = in.s8();
            const unsigned pairs = static_cast<unsigned>(n < 0 ? -n : n);
            if (x + 2 * pairs > p.width) {
                error = "DELTA_FLC packet past the end of line " + std::to_string(y);
                return false;
            }
            if (n < 0) {
                const std::uint8_t a = static_cast<std::uint8_t>(in.u8()), b = static_cast<std::uint8_t>(in.u8());
                for (unsigned i = 0; i < pairs; ++i) {
                    row[x + 2 * i] = a;
                    row[x + 2 * i + 1] = b;
                }
            } else {
                for (unsigned i = 0; i < 2 * pairs; ++i) row[x + i] = static_cast<std::uint8_t>(in.u8());
            }
            x += 2 * pairs;
        }
        ++y;
    }
    return true;
}

bool byteDelta(Cursor& in, Picture& p, std::string& error) {
    const unsigned first = in.u16(), lines = in.u16();
    if (first + lines > p.height) {
        error = "DELTA_FLI lines " + std::to_string(first) + " + " + std::to_string(lines) + " below the picture";
        return false;
    }
    for (unsigned y = first; y < first + lines && in.ok(); ++y) {
        std::uint8_t* row = p.pixels.data() + std::size_t{y} * p.width;
        const unsigned packets = in.u8();
        unsigned x = 0;
        for (unsigned k = 0; k < packets && in.ok(); ++k) {
            x += in.u8();
            const int n = in.s8();
            const unsigned count = static_cast<unsigned>(n < 0 ? -n : n);
            if (x + count > p.width) {
                error = "DELTA_FLI packet past the end of line " + std::to_string(y);
                return false;
            }
            if (n < 0) std::fill_n(row + x, count, static_cast<std::uint8_t>(in.u8()));
            else
                for (unsigned i = 0; i < count; ++i) row[x + i] = static_cast<std::uint8_t>(in.u8());
            x += count;
        }
    }
    return true;
}

bool chunk(Cursor& in, unsigned type, Picture& p, bool fli, std::string& error) {
    switch (type) {
        case 4: return colours(in, p, false, error);
        case 11: return colours(in, p, true, error);
        case 7:
            if (fli) error = "DELTA_FLC in an FLI file";
            return !fli && wordDelta(in, p, error);
        case 12: return byteDelta(in, p, error);
        case 13: std::fill(p.pixels.begin(), p.pixels.end(), 0); return true;
        case 15: return byteRun(in, p, error);
        case 16:
            for (std::uint8_t& v : p.pixels) v = static_cast<std::uint8_t>(in.u8());
            return true;
        default: error = "unknown chunk type " + std::to_string(type); return false;
    }
}

}  // namespace

bool readFlic(const Bytes& bytes, FlicFile& file, std::string& error) {
    file = FlicFile{};
    if (bytes.size() < 128) {
        error = "shorter than the 128-byte header";
        return false;
    }
    Cursor head(bytes, 0, 128);
    FlicHeader& h = file.header;
    h.size = head.u32();
    h.magic = static_cast<std::uint16_t>(head.u16());
    h.frames = static_cast<std::uint16_t>(head.u16());
    h.width = static_cast<std::uint16_t>(head.u16());
    h.height = static_cast<std::uint16_t>(head.u16());
    h.depth = static_cast<std::uint16_t>(head.u16());
    h.flags = static_cast<std::uint16_t>(head.u16());
    h.speed = head.u32();
    const bool fli = h.magic == 0xAF11;
    Cursor aspect(bytes, 38, 42);
    h.aspectX = static_cast<std::uint16_t>(aspect.u16());
    h.aspectY = static_cast<std::uint16_t>(aspect.u16());
    Cursor offsets(bytes, 80, 88);
    h.firstFrame = offsets.u32();
    h.secondFrame = offsets.u32();
    h.reserved.assign(bytes.begin() + 88, bytes.begin() + 128);
    if (h.magic != 0xAF11 && h.magic != 0xAF12) {
        error = "magic " + std::to_string(h.magic) + " is neither FLI nor FLC";
        return false;
    }
    if (h.size != bytes.size()) {
        error = "header gives " + std::to_string(h.size) + " bytes, the file has " + std::to_string(bytes.size());
        return false;
    }
    if (h.depth != 8 || h.width == 0 || h.height == 0 || (fli && (h.width != 320 || h.height != 200))) {
        error =
            "size " + std::to_string(h.width) + "x" + std::to_string(h.height) + " depth " + std::to_string(h.depth);
        return false;
    }
    if (fli && (h.speed > 0xFFFF || h.firstFrame != 0 || h.secondFrame != 0)) {
        error = "FLC fields in an FLI header";
        return false;
    }
    if (!fli && h.firstFrame != 128) {
        error = "first frame at " + std::to_string(h.firstFrame);
        return false;
    }

    Bytes pixels(std::size_t{h.width} * h.height, 0), palette(768, 0);
    Picture picture{h.width, h.height, pixels, palette};
    std::size_t at = 128;
    while (at < bytes.size()) {
        Cursor frame(bytes, at, bytes.size());
        const std::uint32_t size = frame.u32();
        const unsigned type = frame.u16(), chunks = frame.u16();
        if (!frame.ok() || size < 16 || size > bytes.size() - at || type != 0xF1FA) {
            error = "bad frame chunk at " + std::to_string(at);
            return false;
        }
        FlicFrame out;
        out.offset = static_cast<std::uint32_t>(at);
        std::size_t c = at + 16;
        for (unsigned k = 0; k < chunks; ++k) {
            Cursor header(bytes, c, at + size);
            const std::uint32_t chunkSize = header.u32();
            const unsigned chunkType = header.u16();
            if (!header.ok() || chunkSize < 6 || chunkSize > at + size - c) {
                error = "chunk " + std::to_string(k) + " of the frame at " + std::to_string(at) + " overruns it";
                return false;
            }
            Cursor data(bytes, c + 6, c + chunkSize);
            if (!chunk(data, chunkType, picture, fli, error)) return false;
            if (!data.ok() || data.left() > 1) {
                error = "chunk type " + std::to_string(chunkType) + " at " + std::to_string(c) +
                        (data.ok() ? " has bytes to spare" : " is cut short");
                return false;
            }
            out.chunkTypes.push_back(chunkType);
            c += chunkSize;
        }
        if (c != at + size) {
            error = "frame at " + std::to_string(at) + " has bytes after its chunks";
            return false;
        }
        out.pixels = pixels;
        out.palette = palette;
        file.frames.push_back(out);
        at += size;
    }
    if (file.frames.size() != std::size_t{h.frames} + 1) {
        error = "header counts " + std::to_string(h.frames) + " frames and a ring frame, the file has " +
                std::to_string(file.frames.size());
        return false;
    }
    if (!fli && h.secondFrame != file.frames[1].offset) {
        error = "second frame at " + std::to_string(file.frames[1].offset) + ", header says " +
                std::to_string(h.secondFrame);
        return false;
    }
    return true;
}

std::vector<std::uint8_t> flicRgb(const FlicFrame& frame) {
    Bytes rgb;
    rgb.reserve(3 * frame.pixels.size());
    for (const std::uint8_t v : frame.pixels)
        rgb.insert(rgb.end(), frame.palette.begin() + 3 * v, frame.palette.begin() + 3 * v + 3);
    return rgb;
}

}  // namespace flipr::test
