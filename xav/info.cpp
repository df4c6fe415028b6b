// xav info: the header, one line per frame, the totals and the alignment.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "model/xav_layout.h"
#include "player/json_text.h"
#include "player/picture_run.h"
#include "player/playback.h"
#include "player/xav_check.h"
#include "player/xav_file.h"
#include "xav/commands.h"
#include "xav/play_along.h"

namespace flipr::xav {
namespace {

std::string planesText(unsigned planes) { return std::to_string(planes) + (planes == 1 ? " plane" : " planes"); }

std::string alignmentText(const player::Layout& layout) {
    if (layout.sectorBytes == 0) return "the frames are not aligned to sectors";
    const unsigned sectors = layout.sectorBytes / model::kSectorBytes;
    return "the frames sit on " + std::to_string(layout.sectorBytes) + "-byte boundaries (" + std::to_string(sectors) +
           (sectors == 1 ? " sector" : " sectors") + " of " + std::to_string(model::kSectorBytes) + " bytes)";
}

std::string pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// What the lines of both forms share: the file, what examining it found,
// and the first picture's height (0 without --first).
struct InfoFacts {
    const std::string& file;
    const player::XavFile& xav;
    const player::Layout& layout;
    unsigned pictureHeight = 0;

    std::uint64_t directoryBytes() const { return xav.dataStart(); }
    // flipr's own figure: the frame-data area (the last frame's position and
    // length, alignment included) over the frames, in 32 bits, truncated.
    std::uint32_t meanFrameBytes() const {
        return xav.frameCount == 0 || xav.frames.empty()
                   ? 0
                   : static_cast<std::uint32_t>(xav.frames.back().filePos + xav.frames.back().length) / xav.frameCount;
    }
    // The directory counts rows up from the bottom line; the first picture's
    // height turns them into rows from the top.
    long long yOf(const player::XavFrame& f) const {
        if (f.empty()) return 0;
        return static_cast<long long>(pictureHeight) - f.top - f.height;
    }
};

// The first picture's height, when the file fits it; false, with the
// reasons told, when the picture cannot be read or the file was not built
// from it.
bool readFirstPicture(const InfoOptions& options, const player::XavFile& xav, const player::Layout& layout,
                      unsigned& height) {
    player::LoadedPicture first;
    std::string error;
    if (!player::readPicture(options.first, first, error)) {
        complain(options.first + ": " + error);
        return false;
    }
    // A picture the file does not fit would give rows that mean nothing.
    // Frames that are damaged in themselves are reported with the others.
    bool unfit = false;
    for (const player::Problem& p : player::playabilityProblems(xav, first.state)) {
        const bool damaged = std::any_of(layout.problems.begin(), layout.problems.end(),
                                         [&](const player::Problem& d) { return d.frame == p.frame; });
        if (p.frame != 0 && damaged) continue;
        complain(player::problemLine(options.file, p));
        unfit = true;
    }
    if (unfit) {
        complain(options.file + ": was not built from " + options.first +
                 "; give the picture it was built from, or leave out --first");
        return false;
    }
    height = first.state.height;
    return true;
}

std::string jsonReport(const InfoFacts& facts) {
    const player::XavFile& xav = facts.xav;
    const player::Layout& layout = facts.layout;
    std::ostringstream o;
    o << "{\"file\":" << player::jsonString(facts.file) << ",\"frameCount\":" << xav.frameCount
      << ",\"bitsPerPixel\":" << unsigned{xav.bitsPerPixel} << ",\"planes\":" << xav.planes()
      << ",\"fileSize\":" << xav.fileSize() << ",\"directoryBytes\":" << facts.directoryBytes()
      << ",\"codeBytes\":" << layout.codeBytes << ",\"alignmentBytes\":" << layout.alignmentBytes
      << ",\"meanFrameBytes\":" << facts.meanFrameBytes() << ",\"sectorBytes\":" << layout.sectorBytes;
    if (facts.pictureHeight != 0) o << ",\"pictureHeight\":" << facts.pictureHeight;
    o << ",\"frames\":[";
    for (unsigned k = 0; k < xav.frameCount; ++k) {
        const player::XavFrame& f = xav.frames[k];
        const player::FrameLayout& fl = layout.frames[k];
        o << (k ? "," : "") << "{\"index\":" << k + 1 << ",\"filePos\":" << f.filePos << ",\"length\":" << f.length
          << ",\"left\":" << f.left << ",\"top\":" << f.top << ",\"width\":" << f.width << ",\"height\":" << f.height
          << ",\"fileOffset\":" << f.fileOffset << ",\"codeBytes\":";
        if (fl.decoded) o << fl.codeBytes;
        else
            o << "null";
        o << ",\"alignmentBytes\":" << fl.alignmentBytes;
        if (facts.pictureHeight != 0) o << ",\"y\":" << facts.yOf(f);
        o << "}";
    }
    o << "],\"problems\":[";
    for (std::size_t i = 0; i < layout.problems.size(); ++i)
        o << (i ? "," : "") << player::jsonString(player::problemLine(facts.file, layout.problems[i]));
    o << "]}\n";
    return o.str();
}

std::string tableReport(const InfoFacts& facts) {
    const player::XavFile& xav = facts.xav;
    const player::Layout& layout = facts.layout;
    const bool fromTop = facts.pictureHeight != 0;
    std::ostringstream o;
    o << player::shownName(facts.file) << ": " << xav.frameCount << (xav.frameCount == 1 ? " frame, " : " frames, ")
      << unsigned{xav.bitsPerPixel} << " bits per pixel, " << planesText(xav.planes()) << ", " << xav.fileSize()
      << " bytes\n";
    o << "  directory " << facts.directoryBytes() << " bytes, frame codes " << layout.codeBytes << " bytes, alignment "
      << layout.alignmentBytes << " bytes; a frame is " << facts.meanFrameBytes()
      << " bytes on average, as flipr counts it\n";
    o << "  " << alignmentText(layout) << "\n";
    if (fromTop) o << "  rectangles in pixels, x and y from the top-left of the first picture\n";
    else
        o << "  rectangles in pixels; \"bottom\" counts rows up from the picture's bottom line (give --first "
             "PICTURE for y from the top)\n";
    if (xav.frameCount != 0)
        o << "\n  (position counts from the end of the directory, as flipr prints it; offset from the file's "
             "start)\n"
          << "  frame      x " << (fromTop ? "     y" : "bottom")
          << "  width height    codes   length position   offset\n";
    for (unsigned k = 0; k < xav.frameCount; ++k) {
        const player::XavFrame& f = xav.frames[k];
        const player::FrameLayout& fl = layout.frames[k];
        o << pad(std::to_string(k + 1), 7);
        if (f.empty()) {
            const std::string nothing = "  (nothing changes)";
            o << nothing << std::string(27 - nothing.size(), ' ');
        } else {
            o << pad(std::to_string(f.left), 7)
              << pad(std::to_string(fromTop ? facts.yOf(f) : static_cast<long long>(f.top)), 6)
              << pad(std::to_string(f.width), 7) << pad(std::to_string(f.height), 7);
        }
        o << pad(fl.decoded ? std::to_string(fl.codeBytes) : std::string("damaged"), 9)
          << pad(std::to_string(f.length), 9) << pad(std::to_string(f.filePos), 9)
          << pad(std::to_string(f.fileOffset), 9) << "\n";
    }
    return o.str();
}

}  // namespace

int runInfo(const InfoOptions& options) {
    player::XavFile xav;
    std::string error;
    if (!readXavFileOrSay(options.file, xav)) return kExitProblems;
    const player::Layout layout = player::examineXav(xav);
    InfoFacts facts{options.file, xav, layout};
    if (!options.first.empty() && !readFirstPicture(options, xav, layout, facts.pictureHeight)) return kExitProblems;

    std::cout << (options.json ? jsonReport(facts) : tableReport(facts));
    std::cout.flush();
    for (const player::Problem& problem : layout.problems) complain(player::problemLine(options.file, problem));
    if (!layout.problems.empty()) {
        complain(options.file + ": damaged (" + std::to_string(layout.problems.size()) +
                 (layout.problems.size() == 1 ? " problem)" : " problems)"));
        return kExitProblems;
    }
    return kExitOk;
}

}  // namespace flipr::xav
