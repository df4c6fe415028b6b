#include "tests/support/gif_file.h"

#include <stdexcept>
#include <unordered_map>

namespace flipr::test {
namespace {

constexpr unsigned kTableSize = 4096;

void putWord(GifBytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

class BitPacker {
public:
    void put(unsigned code, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((code >> i) & 1u) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << used_));
            used_ = (used_ + 1) & 7;
        }
    }
    GifBytes take() { return std::move(bytes_); }

private:
    GifBytes bytes_;
    unsigned used_ = 0;
};

}  // namespace

std::uint8_t gifSizeCode(std::size_t entries) {
    for (std::uint8_t s = 0; s < 8; ++s)
        if ((std::size_t{2} << s) == entries) return s;
    throw std::invalid_argument("a colour table holds 2, 4, ... or 256 entries");
}

std::vector<std::uint16_t> lzwCodes(const std::vector<std::uint8_t>& pixels, std::uint8_t minCodeSize,
                                    const LzwOptions& options) {
    const unsigned clear = 1u << minCodeSize;
    const unsigned end = clear + 1;
    const unsigned firstFree = clear + 2;
    std::vector<std::uint16_t> codes;
    std::unordered_map<std::uint32_t, std::uint16_t> table;
    unsigned nextFree = firstFree;
    auto key = [](unsigned prefix, unsigned pixel) { return (std::uint32_t{prefix} << 12) | pixel; };

    if (options.leadingClear) codes.push_back(static_cast<std::uint16_t>(clear));
    bool haveString = false;
    unsigned string = 0;
    for (std::uint8_t pixel : pixels) {
        if (pixel >= clear) throw std::invalid_argument("pixel value does not fit the minimum code size");
        if (!haveString) {
            string = pixel;
            haveString = true;
            continue;
        }
        auto found = table.find(key(string, pixel));
        if (found != table.end()) {
            string = found->second;
            continue;
        }
        codes.push_back(static_cast<std::uint16_t>(string));
        if (nextFree < kTableSize) {
            table.emplace(key(string, pixel), static_cast<std::uint16_t>(nextFree));
            ++nextFree;
        } else if (options.clearWhenFull) {
            codes.push_back(static_cast<std::uint16_t>(clear));
            table.clear();
            nextFree = firstFree;
        }
        string = pixel;
    }
    if (haveString) codes.push_back(static_cast<std::uint16_t>(string));
    if (options.endCode) codes.push_back(static_cast<std::uint16_t>(end));
    return codes;
}

GifBytes packCodes(const std::vector<std::uint16_t>& codes, std::uint8_t minCodeSize) {
    const unsigned clear = 1u << minCodeSize;
    const unsigned end = clear + 1;
    const unsigned firstFree = clear + 2;
    unsigned width = minCodeSize + 1u;
    unsigned nextFree = firstFree;
    bool havePrevious = false;
    BitPacker packer;
    for (std::uint16_t code : codes) {
        packer.put(code, width);
        if (code == clear) {
            width = minCodeSize + 1u;
            nextFree = firstFree;
            havePrevious = false;
        } else if (code != end) {
            if (havePrevious && nextFree < kTableSize) {
                ++nextFree;
                if (nextFree == (1u << width) && width < 12) ++width;
            }
            havePrevious = true;
        }
    }
    return packer.take();
}

GifBytes packSizedCodes(const std::vector<SizedCode>& codes) {
    BitPacker packer;
    for (const SizedCode& c : codes) packer.put(c.code, c.bits);
    return packer.take();
}

std::vector<std::uint16_t> gifRowOrder(std::uint16_t height, bool interlaced) {
    std::vector<std::uint16_t> rows;
    if (!interlaced) {
        for (unsigned r = 0; r < height; ++r) rows.push_back(static_cast<std::uint16_t>(r));
        return rows;
    }
    const unsigned starts[4] = {0, 4, 2, 1};
    const unsigned steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (unsigned r = starts[pass]; r < height; r += steps[pass]) rows.push_back(static_cast<std::uint16_t>(r));
    return rows;
}

std::vector<std::uint8_t> gifStreamOrder(const std::vector<std::uint8_t>& pixels, std::uint16_t width,
                                         std::uint16_t height, bool interlaced) {
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size());
    for (std::uint16_t row : gifRowOrder(height, interlaced))
        out.insert(out.end(), pixels.begin() + std::size_t{row} * width,
                   pixels.begin() + std::size_t{row} * width + width);
    return out;
}

GifWriter& GifWriter::header(std::uint16_t screenWidth, std::uint16_t screenHeight, std::size_t globalEntries,
                             const std::string& version) {
    bytes_.insert(bytes_.end(), {'G', 'I', 'F'});
    for (std::size_t i = 0; i < 3; ++i)
        bytes_.push_back(i < version.size() ? static_cast<std::uint8_t>(version[i]) : 0);
    putWord(bytes_, screenWidth);
    putWord(bytes_, screenHeight);
    std::uint8_t packed = 0x70;  // colour resolution 8 bits
    if (globalEntries != 0) packed = static_cast<std::uint8_t>(packed | 0x80 | gifSizeCode(globalEntries));
    bytes_.push_back(packed);
    bytes_.push_back(0);  // background
    bytes_.push_back(0);  // aspect
    return *this;
}

GifWriter& GifWriter::colours(const std::vector<Rgb>& table) {
    for (const Rgb& c : table) bytes_.insert(bytes_.end(), {c.r, c.g, c.b});
    return *this;
}

GifWriter& GifWriter::extension(std::uint8_t label, const std::vector<GifBytes>& subBlocks) {
    bytes_.push_back(0x21);
    bytes_.push_back(label);
    for (const GifBytes& block : subBlocks) {
        if (block.empty() || block.size() > 255) throw std::invalid_argument("sub-blocks hold 1 to 255 bytes");
        bytes_.push_back(static_cast<std::uint8_t>(block.size()));
        bytes_.insert(bytes_.end(), block.begin(), block.end());
    }
    bytes_.push_back(0);
    return *this;
}

GifWriter& GifWriter::descriptor(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                                 std::size_t localEntries, bool interlaced) {
    bytes_.push_back(0x2C);
    putWord(bytes_, left);
    putWord(bytes_, top);
    putWord(bytes_, width);
    putWord(bytes_, height);
    std::uint8_t packed = interlaced ? 0x40 : 0x00;
    if (localEntries != 0) packed = static_cast<std::uint8_t>(packed | 0x80 | gifSizeCode(localEntries));
    bytes_.push_back(packed);
    return *this;
}

GifWriter& GifWriter::imageData(std::uint8_t minCodeSize, const GifBytes& data, std::size_t subBlockBytes,
                                bool terminate) {
    if (subBlockBytes == 0 || subBlockBytes > 255) throw std::invalid_argument("sub-blocks hold 1 to 255 bytes");
    bytes_.push_back(minCodeSize);
    for (std::size_t at = 0; at < data.size(); at += subBlockBytes) {
        const std::size_t n = std::min(subBlockBytes, data.size() - at);
        bytes_.push_back(static_cast<std::uint8_t>(n));
        bytes_.insert(bytes_.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    if (terminate) bytes_.push_back(0);
    return *this;
}

GifWriter& GifWriter::raw(const GifBytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

GifWriter& GifWriter::trailer() {
    bytes_.push_back(0x3B);
    return *this;
}

GifBytes gifFile(const GifPicture& p) {
    std::uint8_t minimum = p.minCodeSize;
    if (minimum == 0) {
        const std::size_t entries = std::max(p.globalTable.size(), p.localTable.size());
        minimum = 2;
        while ((std::size_t{1} << minimum) < entries) ++minimum;
    }
    GifWriter w;
    w.header(p.screenWidth ? p.screenWidth : p.width, p.screenHeight ? p.screenHeight : p.height, p.globalTable.size(),
             p.version);
    w.colours(p.globalTable);
    w.descriptor(p.left, p.top, p.width, p.height, p.localTable.size(), p.interlaced);
    w.colours(p.localTable);
    w.imageData(minimum, lzwEncode(gifStreamOrder(p.pixels, p.width, p.height, p.interlaced), minimum, p.lzw),
                p.subBlockBytes);
    w.trailer();
    return w.bytes();
}

std::vector<Rgb> gifTestTable(std::size_t entries) {
    std::vector<Rgb> table(entries);
    for (std::size_t i = 0; i < entries; ++i)
        table[i] = Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>((37 * i + 11) & 0xFF)};
    return table;
}

}  // namespace flipr::test
