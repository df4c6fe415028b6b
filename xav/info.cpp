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

}  // namespace

int runInfo(const InfoOptions& options) {
    player::XavFile xav;
    std::string error;
    if (!player::readXavFile(options.file, xav, error)) {
        const std::vector<std::string> picture = notAnXavLines(options.file);
        if (picture.empty()) complain(error);
        for (const std::string& line : picture) complain(line);
        return kExitProblems;
    }
    // The directory counts rows up from the bottom line; the first picture's
    // height turns them into rows from the top.
    unsigned pictureHeight = 0;
    if (!options.first.empty()) {
        player::LoadedPicture first;
        if (!player::readPicture(options.first, first, error)) {
            complain(options.first + ": " + error);
            return kExitProblems;
        }
        // A picture the file does not fit would give rows that mean nothing.
        // Frames that are damaged in themselves are reported below.
        const player::Layout damage = player::examineXav(xav);
        bool unfit = false;
        for (const player::Problem& p : player::playabilityProblems(xav, first.state)) {
            const bool damaged = std::any_of(damage.problems.begin(), damage.problems.end(),
                                             [&](const player::Problem& d) { return d.frame == p.frame; });
            if (p.frame != 0 && damaged) continue;
            complain(player::problemLine(options.file, p));
            unfit = true;
        }
        if (unfit) {
            complain(options.file + ": was not built from " + options.first +
                     "; give the picture it was built from, or leave out --first");
            return kExitProblems;
        }
        pictureHeight = first.state.height;
    }
    const player::Layout layout = player::examineXav(xav);
    const std::uint64_t directoryBytes = xav.dataStart();
    // flipr's own figure: the frame-data area (the last frame's position and
    // length, alignment included) over the frames, in 32 bits, truncated.
    const std::uint32_t meanFrame =
        xav.frameCount == 0 || xav.frames.empty()
            ? 0
            : static_cast<std::uint32_t>(xav.frames.back().filePos + xav.frames.back().length) / xav.frameCount;
    auto yOf = [&](const player::XavFrame& f) -> long long {
        if (f.empty()) return 0;
        return static_cast<long long>(pictureHeight) - f.top - f.height;
    };

    if (options.json) {
        std::ostringstream o;
        o << "{\"file\":" << player::jsonString(options.file) << ",\"frameCount\":" << xav.frameCount
          << ",\"bitsPerPixel\":" << unsigned{xav.bitsPerPixel} << ",\"planes\":" << xav.planes()
          << ",\"fileSize\":" << xav.fileSize() << ",\"directoryBytes\":" << directoryBytes
          << ",\"codeBytes\":" << layout.codeBytes << ",\"alignmentBytes\":" << layout.alignmentBytes
          << ",\"meanFrameBytes\":" << meanFrame << ",\"sectorBytes\":" << layout.sectorBytes;
        if (pictureHeight != 0) o << ",\"pictureHeight\":" << pictureHeight;
        o << ",\"frames\":[";
        for (unsigned k = 0; k < xav.frameCount; ++k) {
            const player::XavFrame& f = xav.frames[k];
            const player::FrameLayout& fl = layout.frames[k];
            o << (k ? "," : "") << "{\"index\":" << k + 1 << ",\"filePos\":" << f.filePos << ",\"length\":" << f.length
              << ",\"left\":" << f.left << ",\"top\":" << f.top << ",\"width\":" << f.width
              << ",\"height\":" << f.height << ",\"fileOffset\":" << f.fileOffset << ",\"codeBytes\":";
            if (fl.decoded) o << fl.codeBytes;
            else
                o << "null";
            o << ",\"alignmentBytes\":" << fl.alignmentBytes;
            if (pictureHeight != 0) o << ",\"y\":" << yOf(f);
            o << "}";
        }
        o << "],\"problems\":[";
        for (std::size_t i = 0; i < layout.problems.size(); ++i)
            o << (i ? "," : "") << player::jsonString(player::problemLine(options.file, layout.problems[i]));
        o << "]}\n";
        std::cout << o.str();
    } else {
        std::ostringstream o;
        o << player::shownName(options.file) << ": " << xav.frameCount
          << (xav.frameCount == 1 ? " frame, " : " frames, ") << unsigned{xav.bitsPerPixel} << " bits per pixel, "
          << planesText(xav.planes()) << ", " << xav.fileSize() << " bytes\n";
        o << "  directory " << directoryBytes << " bytes, frame codes " << layout.codeBytes << " bytes, alignment "
          << layout.alignmentBytes << " bytes; a frame is " << meanFrame << " bytes on average, as flipr counts it\n";
        o << "  " << alignmentText(layout) << "\n";
        if (pictureHeight != 0) o << "  rectangles in pixels, x and y from the top-left of the first picture\n";
        else
            o << "  rectangles in pixels; \"bottom\" counts rows up from the picture's bottom line (give --first "
                 "PICTURE for y from the top)\n";
        if (xav.frameCount != 0)
            o << "\n  (position counts from the end of the directory, as flipr prints it; offset from the file's "
                 "start)\n"
              << "  frame      x " << (pictureHeight != 0 ? "     y" : "bottom")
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
                  << pad(std::to_string(pictureHeight != 0 ? yOf(f) : static_cast<long long>(f.top)), 6)
                  << pad(std::to_string(f.width), 7) << pad(std::to_string(f.height), 7);
            }
            o << pad(fl.decoded ? std::to_string(fl.codeBytes) : std::string("damaged"), 9)
              << pad(std::to_string(f.length), 9) << pad(std::to_string(f.filePos), 9)
              << pad(std::to_string(f.fileOffset), 9) << "\n";
        }
        std::cout << o.str();
    }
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
