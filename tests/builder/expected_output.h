// Shared by the driver's tests: the texts the program prints and small
// builders for expected XAV bytes, written from the file layout itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/clip_writer.h"
#include "tests/support/harness.h"

namespace flipr::test {

inline const std::string kVersionLine = "FLIPR 1.9b BETA - November 2, 1988\r\n";

// The usage text, kept once as the file it must match byte for byte.
inline std::string usageText() {
    static const std::string text = sourceFileText("tests/fixtures/usage.txt");
    return text;
}

inline const std::string kWriteError = "Error Writing to disk\r\n";

inline std::string invalidPictureText(const std::string& name) {
    return "\r\nInvalid Picture file \"" + name + "\"\r\n";
}

inline std::string summaryText(const std::string& xavName, long fileBytes, int frames, long average) {
    return "\r\n" + xavName + " is " + std::to_string(fileBytes) + " bytes long with " + std::to_string(frames) +
           " frames\r\nEach frame is an average of " + std::to_string(average) + " bytes long\r\n";
}

inline std::string padLeft(const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// A numbered picture name such as "p07.pic", its number zero-filled to
// `digits`. Built by appending: GCC 12 warns falsely (-Wrestrict) inside the
// operator+ overloads that insert a literal in front of a temporary string.
inline std::string numberedName(const char* prefix, int number, const char* suffix, std::size_t digits = 1) {
    const std::string digitsText = std::to_string(number);
    std::string name = prefix;
    if (digitsText.size() < digits) name.append(digits - digitsText.size(), '0');
    name += digitsText;
    name += suffix;
    return name;
}

// A progress line: the names filled to column 28, the 24-column change field
// (each corner's digits and blanks six wide), then length and position.
inline std::string progressLine(const std::string& prev, const std::string& cur, unsigned width, unsigned height,
                                unsigned left, unsigned top, long length, long pos) {
    auto corner = [](unsigned x, unsigned y) {
        const std::string digits = std::to_string(x) + std::to_string(y);
        const std::string text = std::to_string(x) + "," + std::to_string(y);
        return text + std::string(digits.size() < 6 ? 6 - digits.size() : 0, ' ');
    };
    std::string line = prev + " vs " + cur;
    if (line.size() < 28) line += std::string(28 - line.size(), ' ');
    if (width == 0) line += "     pictures match     ";
    else
        line += " from:" + corner(left, top) + " to:" + corner(left + width - 1, top + height - 1);
    return line + " len:" + padLeft(std::to_string(length), 6) + "  pos:" + padLeft(std::to_string(pos), 7) + "\r\n";
}

inline void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline void putZeros(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }

inline void putBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

struct EntryBytes {
    std::uint32_t filePos, length;
    std::uint16_t width, height, left, top;
};

inline std::vector<std::uint8_t> xavHead(std::uint16_t frames, std::uint8_t bpp, std::uint8_t lastPlane,
                                         const std::vector<EntryBytes>& entries) {
    std::vector<std::uint8_t> out;
    put16(out, frames);
    out.push_back(bpp);
    out.push_back(lastPlane);
    for (const EntryBytes& e : entries) {
        put32(out, e.filePos);
        put32(out, e.length);
        put16(out, e.width);
        put16(out, e.height);
        put16(out, e.left);
        put16(out, e.top);
    }
    return out;
}

// n bytes that all differ from 0 and from their neighbours: a literal.
inline std::vector<std::uint8_t> alternating(std::size_t n, std::uint8_t a = 0x01, std::uint8_t b = 0x02) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = i % 2 ? b : a;
    return out;
}

// A one-plane 8-bit picture of `rows` rows, each `row`.
inline RawPicture rowsPicture(const std::vector<std::vector<std::uint8_t>>& rows) {
    RawPicture p = rawPicture(static_cast<std::uint16_t>(rows.at(0).size()), static_cast<std::uint16_t>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) p.at(0, static_cast<int>(r), static_cast<int>(c)) = rows[r][c];
    return p;
}

}  // namespace flipr::test
