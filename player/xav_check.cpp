#include "player/xav_check.h"

#include <algorithm>
#include <numeric>

#include "model/xav_layout.h"
#include "player/frame_codes.h"

namespace flipr::player {
namespace {

constexpr std::uint64_t kSector = model::kSectorBytes;

// Offset of the first non-zero byte in [from, from + count), or count.
std::uint64_t firstNonZero(const XavFile& xav, std::uint64_t from, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i)
        if (xav.bytes[from + i] != 0) return i;
    return count;
}

// The smallest multiple of 512 that divides `multiple` and is larger than
// `largestPad`; 0 when there is none.
std::uint64_t smallestUnit(std::uint64_t multiple, std::uint64_t largestPad) {
    // The multiple itself is a unit whenever any is, so these answer the
    // hopeless cases without the search.
    if (multiple == 0 || multiple % kSector != 0 || largestPad >= multiple) return 0;
    const std::uint64_t sectors = multiple / kSector;
    std::uint64_t best = 0;
    for (std::uint64_t d = 1; d * d <= sectors; ++d) {
        if (sectors % d != 0) continue;
        for (std::uint64_t m : {d, sectors / d})
            if (m * kSector > largestPad && (best == 0 || m * kSector < best)) best = m * kSector;
    }
    return best;
}

}  // namespace

std::string problemLine(const std::string& name, const Problem& problem) {
    if (problem.frame == 0) return name + ": " + problem.text;
    return name + ": frame " + std::to_string(problem.frame) + ": " + problem.text;
}

namespace {

void report(Layout& layout, unsigned frame, std::string text) {
    layout.problems.push_back(Problem{frame, std::move(text)});
}

// The frame-data area before the first frame (all of it when there is no
// frame) must be zero alignment.
void examineLeadingBytes(const XavFile& xav, Layout& layout) {
    const std::uint64_t dataStart = xav.dataStart();
    if (xav.frameCount == 0) {
        layout.leadingBytes = xav.fileSize() - dataStart;
    } else {
        layout.leadingBytes = std::min<std::uint64_t>(xav.frames[0].filePos, xav.fileSize() - dataStart);
    }
    if (const std::uint64_t at = firstNonZero(xav, dataStart, layout.leadingBytes); at != layout.leadingBytes)
        report(layout, 0,
               "the " + std::to_string(layout.leadingBytes) + " bytes before the first frame are not all zero (byte " +
                   std::to_string(dataStart + at) + ")");
}

// One frame that lies inside the file: an empty rectangle has no bytes, any
// other decodes to its rectangle and is followed by zero alignment.
void examineFrame(const XavFile& xav, unsigned k, Layout& layout, std::array<std::uint8_t, 256>* storedValues) {
    const XavFrame& f = xav.frames[k];
    FrameLayout& fl = layout.frames[k];
    const unsigned number = k + 1;
    if (f.empty()) {
        if (f.width != 0 || f.height != 0 || f.left != 0 || f.top != 0)
            report(layout, number,
                   "its rectangle is empty (" + std::to_string(f.width) + " x " + std::to_string(f.height) +
                       ") but not all zero (left " + std::to_string(f.left) + ", top " + std::to_string(f.top) + ")");
        if (f.length != 0)
            report(layout, number,
                   "its rectangle is empty but it has " + std::to_string(f.length) +
                       (f.length == 1 ? " byte" : " bytes"));
        fl.decoded = f.length == 0;
        return;
    }
    std::size_t consumed = 0;
    std::string why;
    if (!scanFrame(xav, f, consumed, why, storedValues)) {
        report(layout, number, why);
        return;
    }
    fl.decoded = true;
    fl.codeBytes = static_cast<std::uint32_t>(consumed);
    fl.alignmentBytes = static_cast<std::uint32_t>(f.length - consumed);
    layout.codeBytes += consumed;
    if (const std::uint64_t at = firstNonZero(xav, f.fileOffset + consumed, fl.alignmentBytes); at != fl.alignmentBytes)
        report(layout, number,
               "the " + std::to_string(fl.alignmentBytes) + " bytes after its codes are not all zero (byte " +
                   std::to_string(consumed + at) + " of the frame)");
}

// The frames back to back from the first one's position, each inside the
// file, and nothing after the last.
void examineFrames(const XavFile& xav, Layout& layout, std::array<std::uint8_t, 256>* storedValues) {
    std::uint64_t expectedPos = xav.frameCount == 0 ? 0 : xav.frames[0].filePos;
    bool allInside = true;
    for (unsigned k = 0; k < xav.frameCount; ++k) {
        const XavFrame& f = xav.frames[k];
        if (f.filePos != expectedPos)
            report(layout, k + 1,
                   "starts at position " + std::to_string(f.filePos) + ", not right after the frame before it (" +
                       std::to_string(expectedPos) + ")");
        expectedPos = std::uint64_t{f.filePos} + f.length;
        if (!f.inside) {
            allInside = false;
            report(layout, k + 1,
                   "its " + std::to_string(f.length) + " bytes at file offset " + std::to_string(f.fileOffset) +
                       " run past the end of the file (" + std::to_string(xav.fileSize()) + " bytes)");
            continue;
        }
        examineFrame(xav, k, layout, storedValues);
    }
    if (allInside) {
        const std::uint64_t end = xav.dataStart() + (xav.frameCount == 0 ? layout.leadingBytes : expectedPos);
        if (xav.fileSize() > end)
            report(layout, 0,
                   xav.fileSize() - end == 1 ? std::string("1 byte follows the last frame")
                                             : std::to_string(xav.fileSize() - end) + " bytes follow the last frame");
    }
}

// Alignment: the writer pads the directory's end and every frame's codes up
// to a multiple of one unit of whole sectors, with fewer bytes than the
// unit. The unit is not stored; the smallest one that explains every pad is
// the file's. A pad that no unit shared with the frames before it explains
// is reported at its frame.
void examineAlignment(const XavFile& xav, Layout& layout) {
    bool padded = layout.leadingBytes != 0;
    for (const FrameLayout& fl : layout.frames) {
        layout.alignmentBytes += fl.alignmentBytes;
        padded = padded || fl.alignmentBytes != 0;
    }
    layout.alignmentBytes += layout.leadingBytes;
    if (!padded) return;

    std::uint64_t multiple = 0;  // every padded end is a multiple of the unit
    std::uint64_t largestPad = 0;
    std::uint64_t unit = 0;  // the smallest unit for the two, once known
    const std::uint64_t firstOffset = xav.dataStart() + layout.leadingBytes;
    if (smallestUnit(firstOffset, layout.leadingBytes) != 0) {
        multiple = firstOffset;
        largestPad = layout.leadingBytes;
        unit = smallestUnit(multiple, largestPad);
    } else {
        report(layout, 0,
               "the frames are aligned, but the first one starts at file offset " + std::to_string(firstOffset) +
                   ", on no sector boundary");
    }
    for (unsigned k = 0; k < xav.frameCount; ++k) {
        const FrameLayout& fl = layout.frames[k];
        const std::uint32_t length = xav.frames[k].length;
        if (!fl.decoded || length == 0) continue;
        const std::uint64_t tryMultiple = std::gcd(multiple, std::uint64_t{length});
        const std::uint64_t tryPad = std::max<std::uint64_t>(largestPad, fl.alignmentBytes);
        // The unit found so far still serves unless the multiple shrank or a
        // pad outgrew it; the search runs only then.
        const std::uint64_t tryUnit =
            tryMultiple == multiple && tryPad < unit ? unit : smallestUnit(tryMultiple, tryPad);
        if (tryUnit == 0) {
            report(layout, k + 1,
                   fl.alignmentBytes == 0
                       ? "its " + std::to_string(fl.codeBytes) +
                             " bytes of codes are not padded to the sector multiple of the other frames"
                       : "its " + std::to_string(fl.alignmentBytes) + " alignment bytes after " +
                             std::to_string(fl.codeBytes) +
                             " bytes of codes fit no sector multiple the frames before it share");
            continue;
        }
        multiple = tryMultiple;
        largestPad = tryPad;
        unit = tryUnit;
    }
    layout.sectorBytes = static_cast<std::uint32_t>(unit);
}

}  // namespace

Layout examineXav(const XavFile& xav, std::array<std::uint8_t, 256>* storedValues) {
    Layout layout;
    layout.frames.resize(xav.frameCount);
    examineLeadingBytes(xav, layout);
    examineFrames(xav, layout, storedValues);
    examineAlignment(xav, layout);
    return layout;
}

}  // namespace flipr::player
