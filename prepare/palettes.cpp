// The built-in tables and the text palette files.
#include <string>

#include "prepare/prepare.h"

namespace flipr::prepare {
namespace {

// The readers' 256-entry table in 6-bit levels; a test holds it to theirs
// (this layer links nothing, so it cannot call them).
void defaultLevels(std::uint8_t* out) {
    static constexpr std::uint8_t kBase[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    auto put = [&out](int r, int g, int b) {
        *out++ = static_cast<std::uint8_t>(r);
        *out++ = static_cast<std::uint8_t>(g);
        *out++ = static_cast<std::uint8_t>(b);
    };
    for (const auto& c : kBase) put(c[0], c[1], c[2]);
    for (int v = 3; v <= 63; v += 4) put(v, v, 0);
    for (int v = 3; v <= 63; v += 4) put(0, v, v);
    for (int v = 3; v <= 63; v += 4) put(v, 0, v);
    for (int v = 0; v <= 63; ++v) put(v, 0, 0);
    for (int v = 0; v <= 63; ++v) put(0, v, 0);
    for (int v = 0; v <= 63; ++v) put(0, 0, v);
}

// One line of a text file, without its line end.
struct Lines {
    std::string_view text;
    std::size_t number = 0;

    bool next(std::string_view& line) {
        if (text.empty()) return false;
        const std::size_t end = text.find('\n');
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        return true;
    }
};

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Reads a decimal number 0-255 from the front of `s`, then the blanks after.
bool takeLevel(std::string_view& s, std::uint8_t& value) {
    unsigned v = 0;
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
        v = v * 10 + static_cast<unsigned>(s[digits] - '0');
        if (v > 255) return false;
        ++digits;
    }
    if (digits == 0) return false;
    if (digits < s.size() && !isSpace(s[digits])) return false;
    s.remove_prefix(digits);
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    value = static_cast<std::uint8_t>(v);
    return true;
}

// "R G B" and, when `nameAllowed`, anything after them.
bool takeColour(std::string_view line, bool nameAllowed, std::vector<std::uint8_t>& rgb) {
    std::string_view rest = trimmed(line);
    std::uint8_t c[3];
    for (auto& v : c)
        if (!takeLevel(rest, v)) return false;
    if (!nameAllowed && !rest.empty()) return false;
    rgb.insert(rgb.end(), c, c + 3);
    return true;
}

std::string lineError(std::size_t number, const char* what) { return "line " + std::to_string(number) + ": " + what; }

bool parseGimp(Lines lines, Palette& out, std::string& error) {
    std::vector<std::uint8_t> rgb;
    std::string_view line;
    bool inHeader = true;
    while (lines.next(line)) {
        const std::string_view t = trimmed(line);
        if (t.empty() || t.front() == '#') continue;
        if (inHeader && (t.rfind("Name:", 0) == 0 || t.rfind("Columns:", 0) == 0)) continue;
        inHeader = false;
        if (rgb.size() == 3 * 256) {
            error = lineError(lines.number, "more than 256 colours");
            return false;
        }
        if (!takeColour(t, true, rgb)) {
            error = lineError(lines.number, "not a colour (red, green and blue, 0-255)");
            return false;
        }
    }
    if (rgb.empty()) {
        error = "no colours";
        return false;
    }
    out.rgb = std::move(rgb);
    return true;
}

bool parseJasc(Lines lines, Palette& out, std::string& error) {
    std::string_view line;
    if (!lines.next(line) || trimmed(line) != "0100") {
        error = lineError(lines.number, "not the JASC version 0100");
        return false;
    }
    if (!lines.next(line)) {
        error = "no colour count";
        return false;
    }
    std::string_view countText = trimmed(line);
    unsigned count = 0;
    bool countRead = !countText.empty() && countText.size() <= 3;
    for (char c : countText) {
        countRead = countRead && c >= '0' && c <= '9';
        if (countRead) count = count * 10 + static_cast<unsigned>(c - '0');
    }
    if (!countRead || count < 1 || count > 256) {
        error = lineError(lines.number, "the colour count must be 1-256");
        return false;
    }
    std::vector<std::uint8_t> rgb;
    while (rgb.size() < 3 * count) {
        if (!lines.next(line)) {
            error = "only " + std::to_string(rgb.size() / 3) + " of the " + std::to_string(count) + " colours";
            return false;
        }
        if (!takeColour(line, false, rgb)) {
            error = lineError(lines.number, "not a colour (red, green and blue, 0-255)");
            return false;
        }
    }
    while (lines.next(line)) {
        if (!trimmed(line).empty()) {
            error = lineError(lines.number, "more colours than the count says");
            return false;
        }
    }
    out.rgb = std::move(rgb);
    return true;
}

}  // namespace

Palette builtinPalette(BuiltinPalette which) {
    Palette palette;
    if (which == BuiltinPalette::Cga4) {
        palette.rgb = {0x00, 0x00, 0x00, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0xFF};
        return palette;
    }
    std::uint8_t levels[768];
    defaultLevels(levels);
    const std::size_t entries = which == BuiltinPalette::Ega16 ? 16 : 256;
    palette.rgb.resize(3 * entries);
    for (std::size_t i = 0; i < 3 * entries; ++i) palette.rgb[i] = widenLevel(levels[i]);
    return palette;
}

bool builtinPaletteNamed(std::string_view name, BuiltinPalette& which) {
    if (name == "default") {
        which = BuiltinPalette::Default256;
    } else if (name == "ega") {
        which = BuiltinPalette::Ega16;
    } else if (name == "cga") {
        which = BuiltinPalette::Cga4;
    } else {
        return false;
    }
    return true;
}

bool parsePaletteText(std::string_view text, Palette& out, std::string& error) {
    // A byte-order mark in front of the first line is no part of it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Lines lines{text};
    std::string_view first;
    if (!lines.next(first)) {
        error = "empty palette file";
        return false;
    }
    first = trimmed(first);
    if (first == "GIMP Palette") return parseGimp(lines, out, error);
    if (first == "JASC-PAL") return parseJasc(lines, out, error);
    error = "not a GIMP or JASC palette (the first line is neither \"GIMP Palette\" nor \"JASC-PAL\")";
    return false;
}

}  // namespace flipr::prepare
