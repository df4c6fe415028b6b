#include "xav/mark_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "prepare/output_mark.h"

namespace flipr::xav {
namespace {

using prepare::kOutputMark;
using prepare::kOutputMarkLength;

bool markAt(const std::uint8_t* bytes, std::size_t size, std::size_t offset) {
    return size >= offset + kOutputMarkLength && std::memcmp(bytes + offset, kOutputMark, kOutputMarkLength) == 0;
}

// Header, screen, global table, then extension blocks up to the first image.
bool gifMark(const std::uint8_t* b, std::size_t size) {
    if (size < 13) return false;
    std::size_t at = 13;
    if (b[10] & 0x80) at += std::size_t{3} << ((b[10] & 7) + 1);
    while (at + 2 <= size && b[at] == 0x21) {
        const bool comment = b[at + 1] == 0xFE;
        at += 2;
        // The comment's text, gathered from its sub-blocks.
        std::string text;
        while (at < size && b[at] != 0) {
            const std::size_t length = b[at];
            if (at + 1 + length > size) return false;
            if (comment && text.size() <= kOutputMarkLength)
                text.append(reinterpret_cast<const char*>(b + at + 1), length);
            at += 1 + length;
        }
        if (at >= size) return false;
        ++at;  // the block terminator
        if (comment && text == std::string_view(kOutputMark, kOutputMarkLength)) return true;
    }
    return false;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunks before the first IDAT.
bool pngMark(const std::uint8_t* b, std::size_t size) {
    constexpr std::string_view keyword("Software\0", 9);
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint32_t length = bigEndian32(b + at);
        const std::string_view type(reinterpret_cast<const char*>(b + at + 4), 4);
        if (type == "IDAT" || type == "IEND" || length > size - at - 12) return false;
        const std::string_view data(reinterpret_cast<const char*>(b + at + 8), length);
        if (type == "tEXt" && data.size() == keyword.size() + kOutputMarkLength && data.substr(0, 9) == keyword &&
            data.substr(9) == std::string_view(kOutputMark, kOutputMarkLength))
            return true;
        at += std::size_t{length} + 12;
    }
    return false;
}

// The generator line, before the head ends.
bool htmlMark(const std::uint8_t* b, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(b), size);
    const std::string line = std::string("<meta name=\"generator\" content=\"") + kOutputMark + "\">";
    const std::size_t found = text.find(line);
    return found != std::string_view::npos && found < text.find("</head>");
}

bool startsWith(const std::uint8_t* b, std::size_t size, std::string_view prefix) {
    return size >= prefix.size() && std::memcmp(b, prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool carriesOutputMark(const std::uint8_t* bytes, std::size_t size) {
    if (startsWith(bytes, size, "GIF87a") || startsWith(bytes, size, "GIF89a")) return gifMark(bytes, size);
    if (startsWith(bytes, size, "\x89PNG\r\n\x1a\n")) return pngMark(bytes, size);
    // PCX: the maker byte, then the mark in the header's filler.
    if (size >= 128 && bytes[0] == 0x0A && markAt(bytes, size, 74)) return true;
    // FLC and FLI: the type word 0xAF12 or 0xAF11 at offset 4, the mark in
    // the reserved bytes.
    if (size >= 128 && (bytes[4] == 0x12 || bytes[4] == 0x11) && bytes[5] == 0xAF && markAt(bytes, size, 88))
        return true;
    std::size_t at = 0;
    if (startsWith(bytes, size, "\xEF\xBB\xBF")) at = 3;
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t')) ++at;
    if (at < size && bytes[at] == '<') return htmlMark(bytes + at, size - at);
    return false;
}

bool fileCarriesOutputMark(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<std::uint8_t> start(kOutputMarkSearchBytes);
    std::size_t filled = 0;
    while (filled < start.size()) {
        const ssize_t n = ::read(fd, start.data() + filled, start.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return carriesOutputMark(start.data(), filled);
}

}  // namespace flipr::xav
