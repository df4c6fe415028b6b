#include "player/xav_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace flipr::player {
namespace {

std::uint32_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return get16(b, at) | (get16(b, at + 2) << 16);
}

// Larger files than this are not XAV files anyone made; reading one whole
// would only exhaust memory.
constexpr std::uint64_t kLargestFile = std::uint64_t{1} << 31;

}  // namespace

ByteSpan byteSpan(const XavFrame& frame, unsigned bitsPerPixel) {
    ByteSpan span;
    span.left = (std::uint32_t{frame.left} * bitsPerPixel + 7) / 8;
    span.width = (std::uint32_t{frame.width} * bitsPerPixel + 7) / 8;
    return span;
}

bool parseXav(std::vector<std::uint8_t> bytes, XavFile& xav, std::string& error) {
    xav.bytes = std::move(bytes);
    xav.frames.clear();
    const std::vector<std::uint8_t>& b = xav.bytes;
    if (b.size() < kHeaderBytes) {
        error = "not an XAV file: " + std::to_string(b.size()) + " bytes, shorter than the 4-byte header";
        return false;
    }
    xav.frameCount = static_cast<std::uint16_t>(get16(b, 0));
    xav.bitsPerPixel = b[2];
    xav.lastPlane = b[3];
    if (xav.bitsPerPixel == 0 || xav.bitsPerPixel > kMaxBitsPerPixel) {
        error = "not an XAV file: " + std::to_string(xav.bitsPerPixel) + " bits per pixel (pictures have 1 to " +
                std::to_string(kMaxBitsPerPixel) + ")";
        return false;
    }
    if (xav.dataStart() > b.size()) {
        error = "not an XAV file, or cut short: its directory of " + std::to_string(xav.frameCount) + " frames needs " +
                std::to_string(xav.dataStart()) + " bytes, the file has " + std::to_string(b.size());
        return false;
    }
    xav.frames.resize(xav.frameCount);
    for (std::size_t k = 0; k < xav.frameCount; ++k) {
        const std::size_t at = kHeaderBytes + kEntryBytes * k;
        XavFrame& f = xav.frames[k];
        f.filePos = get32(b, at);
        f.length = get32(b, at + 4);
        f.width = static_cast<std::uint16_t>(get16(b, at + 8));
        f.height = static_cast<std::uint16_t>(get16(b, at + 10));
        f.left = static_cast<std::uint16_t>(get16(b, at + 12));
        f.top = static_cast<std::uint16_t>(get16(b, at + 14));
        // 64-bit sums: a hostile position and length must not wrap back into
        // the file.
        f.fileOffset = xav.dataStart() + f.filePos;
        f.inside = f.fileOffset + f.length <= b.size();
    }
    return true;
}

bool readXavFile(const std::string& path, XavFile& xav, std::string& error) {
    xav.name = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = path + (S_ISDIR(info.st_mode) ? ": is a directory, not an XAV file" : ": not a regular file");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = path + ": cannot read (not a regular file?)";
        return false;
    }
    if (static_cast<std::uint64_t>(size) > kLargestFile) {
        error = path + ": not an XAV file: " + std::to_string(size) + " bytes is more than any XAV file holds";
        return false;
    }
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    if (!parseXav(std::move(bytes), xav, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace flipr::player
