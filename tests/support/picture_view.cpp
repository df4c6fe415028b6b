/*
 * Copies a Picture out of the program's far and near memory into ordinary vectors and compares it
 * with what a test expects. Pixels are reached through a paragraph number and the palette through
 * a near pointer; 0 in either means there is none. picturesMatch builds on viewPicture and checks
 * geometry, origin, plane spacing and sizes before bytes, because the later checks rely on the
 * earlier ones.
 */
#include "tests/support/picture_view.h"

#include <algorithm>

#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/near_pool.h"

namespace flipr::test {

RawPicture viewPicture(const Picture& picture) {
    RawPicture raw;
    raw.width = picture.width;
    raw.height = picture.height;
    raw.bitsPerPixel = picture.bitsPerPixel;
    // lastPlane is an index, so 3 means four planes.
    raw.planes = static_cast<std::uint8_t>(picture.lastPlane + 1);
    raw.x = picture.originX;
    raw.y = picture.originY;
    // The geometry is still returned, with empty data.
    if (picture.pixels == 0) return raw;
    const std::size_t planeBytes = raw.planeBytes();
    for (unsigned plane = 0; plane <= picture.lastPlane; ++plane) {
        // Planes begin on paragraph boundaries, so there may be a gap after each one. With
        // planeParagraphs 501, plane 2 starts 1002 paragraphs after pixels. Only planeBytes are
        // copied, which leaves the planes adjacent in raw.data.
        const std::uint8_t* start = farBytes(static_cast<Paragraph>(picture.pixels + plane * picture.planeParagraphs));
        raw.data.insert(raw.data.end(), start, start + planeBytes);
    }
    return raw;
}

std::uint16_t paletteCapacity(const Picture& picture) {
    if (picture.palette == 0) return 0;
    // The pool's header lies directly before the data the palette points to, so stepping back by
    // its size reaches the block's size field.
    return nearRecord<NearBlockHeader>(static_cast<NearPtr>(picture.palette - sizeof(NearBlockHeader)))->size;
}

std::vector<std::uint8_t> paletteBytes(const Picture& picture, std::size_t count) {
    if (picture.palette == 0) return {};
    // The count is not compared with the block's size; the caller must keep it within the block.
    const std::uint8_t* start = nearBytes(picture.palette);
    return {start, start + count};
}

std::vector<std::uint8_t> paletteBytes(const Picture& picture) {
    if (picture.palette == 0) return {};
    // The lengths include the type byte: 769 is 1 + 768 and 49 is 1 + 48.
    switch (nearBytes(picture.palette)[0]) {
        case kPaletteCga: return paletteBytes(picture, 3);
        case kPalette256: return paletteBytes(picture, 769);
        case kPalette16: return paletteBytes(picture, 49);
        default: return paletteBytes(picture, paletteCapacity(picture));
    }
}

::testing::AssertionResult picturesMatch(const Picture& picture, const RawPicture& expected) {
    const RawPicture got = viewPicture(picture);
    if (got.width != expected.width || got.height != expected.height || got.bitsPerPixel != expected.bitsPerPixel ||
        got.planes != expected.planes) {
        return ::testing::AssertionFailure()
               << "geometry " << got.width << "x" << got.height << ", " << int(got.bitsPerPixel) << " bits, "
               << int(got.planes) << " planes; expected " << expected.width << "x" << expected.height << ", "
               << int(expected.bitsPerPixel) << " bits, " << int(expected.planes) << " planes";
    }
    if (got.x != expected.x || got.y != expected.y) {
        return ::testing::AssertionFailure()
               << "origin (" << got.x << ", " << got.y << "); expected (" << expected.x << ", " << expected.y << ")";
    }
    // Checked before the bytes, since a wrong spacing would otherwise show up as a puzzling
    // mismatch in a later plane.
    if (picture.planeParagraphs != paragraphsFor(static_cast<std::uint32_t>(got.planeBytes()))) {
        return ::testing::AssertionFailure()
               << "planeParagraphs " << picture.planeParagraphs << " for planes of " << got.planeBytes() << " bytes";
    }
    if (picture.pixels == 0) return ::testing::AssertionFailure() << "picture has no pixel block";
    // std::mismatch below takes its length from got alone, so a shorter expected vector would be
    // read past its end.
    if (expected.data.size() != expected.planeBytes() * expected.planes) {
        return ::testing::AssertionFailure() << "expected picture holds " << expected.data.size() << " bytes, not "
                                             << expected.planeBytes() * expected.planes;
    }
    const auto mismatch = std::mismatch(got.data.begin(), got.data.end(), expected.data.begin());
    if (mismatch.first == got.data.end()) return ::testing::AssertionSuccess();
    const std::size_t at = static_cast<std::size_t>(mismatch.first - got.data.begin());
    // With planes of 8000 bytes and rows of 40, offset 8085 is plane 1, row 2, byte 5.
    const std::size_t plane = at / got.planeBytes();
    const std::size_t row = at % got.planeBytes() / got.rowBytes();
    const std::size_t column = at % got.rowBytes();
    // The position is printed before std::hex takes effect, so it stays decimal. The int casts
    // keep the bytes from printing as characters.
    return ::testing::AssertionFailure() << "plane " << plane << " row " << row << " byte " << column << " is 0x"
                                         << std::hex << int(*mismatch.first) << ", expected 0x"
                                         << int(*mismatch.second);
}

}  // namespace flipr::test
