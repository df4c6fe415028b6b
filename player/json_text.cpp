#include "player/json_text.h"

#include <cstdint>
#include <cstdio>

namespace flipr::player {
namespace {

// The length of the UTF-8 sequence that starts at `i` (1 to 4), or 0 when
// the bytes there are not one: no overlong forms, no surrogates, nothing
// past U+10FFFF.
std::size_t sequenceLength(const std::string& text, std::size_t i, std::uint32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length;
    std::uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool isControl(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

void appendEscape(std::string& out, const char* format, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

std::string shownName(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = sequenceLength(text, i, code);
        if (text[i] == '\\') {
            out += "\\\\";
            ++i;
        } else if (length == 0 || isControl(code)) {
            // Byte by byte, so the escapes give the name's bytes exactly.
            for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k)
                appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[i + k]));
            i += length == 0 ? 1 : length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = sequenceLength(text, i, code);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (code == '"' || code == '\\') {
            out += '\\';
            out += text[i];
        } else if (isControl(code)) {
            appendEscape(out, "\\u%04x", code);
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

}  // namespace flipr::player
