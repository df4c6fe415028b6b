// Running the built xav in the tests, and decoding its pictures with
// independent readers (Pillow, netpbm's giftopnm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace flipr::test {

inline ProgramRun runXav(const std::vector<std::string>& arguments, const std::string& directory) {
    return runProgram(XAV_BINARY, arguments, directory);
}

// One frame as Pillow shows it: the RGB of every pixel, top line first; for
// a palette picture also its pixel values and palette.
struct DecodedFrame {
    std::string mode;
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> palette;
    int durationMs = -1;
    int loop = -1;  // the GIF's repeat count; -1 when it has none
};

inline std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

inline std::vector<DecodedFrame> decodeWithPillow(const std::string& path) {
    const ProgramRun run = runProgram("/usr/bin/python3", {DECODE_IMAGE, path}, ".");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<DecodedFrame> frames;
    std::size_t at = 0;
    while (at < run.out.size()) {
        std::size_t end = run.out.find('\n', at);
        if (end == std::string::npos) end = run.out.size();
        std::vector<std::string> words;
        for (std::size_t i = at; i < end;) {
            std::size_t space = run.out.find(' ', i);
            if (space == std::string::npos || space > end) space = end;
            words.push_back(run.out.substr(i, space - i));
            i = space + 1;
        }
        at = end + 1;
        if (words.size() < 5 || words[0] != "frame") continue;
        DecodedFrame f;
        f.mode = words[1];
        f.width = static_cast<unsigned>(std::stoul(words[2]));
        f.height = static_cast<unsigned>(std::stoul(words[3]));
        f.rgb = fromHex(words[4]);
        std::size_t next = 5;
        if (f.mode == "P" && words.size() >= 7) {
            f.indices = fromHex(words[5]);
            f.palette = fromHex(words[6]);
            next = 7;
        }
        for (; next < words.size(); ++next)
            if (words[next].rfind("duration=", 0) == 0) f.durationMs = std::stoi(words[next].substr(9));
            else if (words[next].rfind("loop=", 0) == 0)
                f.loop = std::stoi(words[next].substr(5));
        frames.push_back(f);
    }
    return frames;
}

// The first image of a GIF through giftopnm: its RGB pixels and size.
inline bool decodeFirstGifImage(const std::string& path, unsigned& width, unsigned& height,
                                std::vector<std::uint8_t>& rgb) {
    const ProgramRun run = runProgram("/bin/sh", {"-c", "giftopnm '" + path + "' 2>/dev/null"}, ".");
    if (run.exitCode != 0) return false;
    // P6, width, height, 255, one whitespace, then the pixels.
    std::size_t at = 0;
    std::vector<std::string> fields;
    while (fields.size() < 4 && at < run.out.size()) {
        while (at < run.out.size() && std::isspace(static_cast<unsigned char>(run.out[at]))) ++at;
        std::size_t start = at;
        while (at < run.out.size() && !std::isspace(static_cast<unsigned char>(run.out[at]))) ++at;
        fields.push_back(run.out.substr(start, at - start));
    }
    if (fields.size() < 4 || fields[0] != "P6") return false;
    width = static_cast<unsigned>(std::stoul(fields[1]));
    height = static_cast<unsigned>(std::stoul(fields[2]));
    rgb.assign(run.out.begin() + static_cast<std::ptrdiff_t>(at + 1), run.out.end());
    return rgb.size() == std::size_t{width} * height * 3;
}

}  // namespace flipr::test
