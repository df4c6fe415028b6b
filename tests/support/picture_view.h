// Reading a loaded Picture back in the tests' own terms, so the tests of
// every reader can compare geometry, every byte of every plane and the
// palette block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "pictures/picture.h"
#include "tests/support/clip_writer.h"

namespace flipr::test {

// Geometry, origin and the rows of every plane (rowBytes * height bytes each,
// taken from plane i at paragraph pixels + i * planeParagraphs). No planes
// when pixels is 0.
RawPicture viewPicture(const Picture& picture);

// The first `count` bytes of the palette block (type byte first); empty when
// the picture has none.
std::vector<std::uint8_t> paletteBytes(const Picture& picture, std::size_t count);

// The palette block by its type: 1 gives 3 bytes, 4 gives 769, 5 gives 49.
// Any other type (a PIC file's extra-information record) gives the whole data
// size of the near block, which may be rounded up by the pool: pass the
// length the test expects to the overload above instead.
std::vector<std::uint8_t> paletteBytes(const Picture& picture);

// Data bytes of the near block that holds the palette; 0 when none.
std::uint16_t paletteCapacity(const Picture& picture);

// Success when the picture has the expected width, height, bits per pixel,
// planes, origin, a planeParagraphs that fits its planes, and the expected
// bytes in every row of every plane; otherwise names the first difference.
::testing::AssertionResult picturesMatch(const Picture& picture, const RawPicture& expected);

}  // namespace flipr::test
