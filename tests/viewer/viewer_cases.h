// Animations for the viewer's tests: picture sequences stated as index
// images, written in one of the picture formats, built into XAV files by the
// real flipr, with the hash every state must have.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/drawing.h"
#include "viewer/html_writer.h"

namespace flipr::test {

// FNV-1a (32 bits) of the bytes, as 8 lower-case hex digits.
std::string fnv1aHex(const std::vector<std::uint8_t>& bytes);

enum class Format { Clip, Gif, Pcx, Pic };

struct ViewerCase {
    std::string name;
    Format format = Format::Clip;
    std::uint8_t bitsPerPixel = 8;
    std::uint8_t planes = 1;
    std::vector<std::string> options;  // flipr's options, e.g. "/x"
    std::vector<IndexImage> pictures;
    // RGB per colour number, every entry its own colour, for tests that map
    // shown colours back to numbers (the pictures' own tables need not).
    std::vector<std::uint8_t> palette;

    bool xorFrames() const;
    // The pictures that become states: all of them, or with "/2" the first
    // and then every other one from the second on, in whole pairs.
    std::vector<IndexImage> statePictures() const;
    // The self-test lines the page must write.
    std::vector<std::string> expectedLines() const;
};

// The cases: every picture format, stored and XOR frames, alignment and
// picture skipping, frames that change nothing, whole-picture changes and
// codes with 16-bit counts.
std::vector<ViewerCase> viewerCases();

// For the decoding benchmark: 640 x 480 pixels at 8 bits, PCX pictures
// built in slow mode. "noise": every pixel changes in every frame;
// "alternate": every other pixel does, the most codes a row can take.
std::vector<ViewerCase> benchCases();

// Writes the pictures into `directory`, runs flipr there and gives the XAV
// file's bytes; nothing, with the reason in `error`, when flipr fails.
std::vector<std::uint8_t> buildXav(const ViewerCase& c, const std::string& directory, std::string& error);

// What the xav program gives the page writer for a case built in
// `directory`: its XAV file, and its first picture as FLIPR's readers read
// it (planes and colour table). Empty, with the reason in `error`, when the
// picture cannot be read.
std::optional<xav::HtmlViewerInput> viewerInput(const ViewerCase& c, const std::string& directory,
                                                const std::vector<std::uint8_t>& xavBytes, std::string& error);

// The self-test lines of the C++ player playing the page writer's input:
// every state forwards, for XOR frames every state backwards. Empty, with
// the reason in `error`, when the player finds the file unsound.
std::vector<std::string> playerLines(const xav::HtmlViewerInput& input, std::string& error);

}  // namespace flipr::test
