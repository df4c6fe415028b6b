// Reads XAV files back for the tests through the player library, on the
// tests' own picture type: the file taken apart and checked, and a
// player's step that applies one frame to a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/frame_codes.h"
#include "player/state.h"
#include "player/xav_check.h"
#include "player/xav_file.h"
#include "tests/support/clip_writer.h"

namespace flipr::test {

player::State toState(const RawPicture& picture);
// The state's planes into a picture of the same geometry (origin from `like`).
RawPicture toRaw(const player::State& state, const RawPicture& like);

// Parses a whole file and checks every structural rule; fails naming the
// first problem. `layout`, when given, receives what the check found.
::testing::AssertionResult soundXav(const std::vector<std::uint8_t>& file, player::XavFile& xav,
                                    player::Layout* layout = nullptr);

// Applies frame k to the picture (stored, or XORed in).
::testing::AssertionResult applyFrame(const player::XavFile& xav, unsigned k, RawPicture& picture, bool xorFrame);

// A file of one frame with the given rectangle and body, as the tests of
// the encoder state them.
player::XavFile singleFrameFile(std::uint8_t bitsPerPixel, std::uint8_t lastPlane, std::uint16_t left,
                                std::uint16_t top, std::uint16_t width, std::uint16_t height,
                                const std::vector<std::uint8_t>& body);

}  // namespace flipr::test
