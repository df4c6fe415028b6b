// xav pictures: the pictures a build would read, and what would go wrong.
#include <iostream>
#include <sstream>

#include "player/json_text.h"
#include "player/picture_checks.h"
#include "player/true_colour.h"
#include "xav/commands.h"

namespace flipr::xav {

int runPictures(const std::vector<std::string>& arguments) {
    const player::PictureCheckReport report = player::checkPictures(arguments);
    // Names as a terminal is safe to show them.
    std::vector<std::string> names;
    std::size_t nameWidth = 4;
    for (const player::PictureListing& p : report.pictures) {
        names.push_back(player::shownName(p.name));
        nameWidth = std::max(nameWidth, names.back().size());
    }
    std::ostringstream o;
    for (std::size_t i = 0; i < report.pictures.size(); ++i) {
        const player::PictureListing& p = report.pictures[i];
        std::string number = std::to_string(i + 1);
        o << std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') << number << "  " << names[i]
          << std::string(nameWidth - names[i].size(), ' ');
        if (!p.readable) {
            o << "  (" << player::shownName(p.error) << ")\n";
            continue;
        }
        std::string geometry = std::to_string(p.width) + "x" + std::to_string(p.height);
        std::string depth = std::to_string(unsigned{p.bitsPerPixel}) + " bits x " + std::to_string(p.planes);
        o << "  " << player::formatName(p.format)
          << std::string(6 - std::string(player::formatName(p.format)).size(), ' ') << geometry
          << std::string(geometry.size() < 10 ? 10 - geometry.size() : 1, ' ') << depth
          << std::string(depth.size() < 12 ? 12 - depth.size() : 1, ' ');
        // A true-colour picture's pixels are its colours: it has no table.
        if (player::colourLayout(p.bitsPerPixel, p.planes) == player::ColourLayout::TrueColour)
            o << player::trueColourText(p.planes) << "\n";
        else
            o << "colours " << p.tableDigest << " (" << p.tableSource << ")\n";
    }
    if (!report.pictures.empty()) {
        o << report.pictures.size() << (report.pictures.size() == 1 ? " picture, " : " pictures, ") << report.frames
          << (report.frames == 1 ? " frame" : " frames");
        if (report.everyOther)
            o << " (/2 uses " << report.pictures.size() << " of the " << report.namesExpanded << " names)";
        if (report.memoryFree != 0)
            o << "; memory: about " << (report.memoryNeeded + 1023) / 1024 << " KB of the " << report.memoryFree / 1024
              << " KB free, "
              << (report.fitsWithoutSlowMode ? "fits without /s"
                  : report.slowModeOnlyForLargeFrames
                      ? "may need /s (a frame that changes most of the picture would not fit)"
                      : "needs /s");
        o << "\n";
    }
    std::cout << o.str();
    std::cout.flush();
    for (const std::string& flag : report.flags) complain(flag);
    return report.sound() ? kExitOk : kExitProblems;
}

}  // namespace flipr::xav
