// xav check: every structural rule of the file; with pictures, the file
// played from the first one, each state compared with the picture it should
// show, and with --xor played back again from the last state.
#include <iostream>
#include <optional>

#include "player/frame_codes.h"
#include "player/json_text.h"
#include "player/picture_format.h"
#include "player/xav_check.h"
#include "player/xav_file.h"
#include "xav/commands.h"
#include "xav/play_along.h"

namespace flipr::xav {
namespace {

std::string countText(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int runCheck(const CheckOptions& options) {
    if (options.file == "/2" || options.file == "-2") {
        complain(options.file + " picks pictures, so it comes after the file: xav check FILE.xav /2 PICTURE...");
        return kExitUsage;
    }
    player::XavFile xav;
    std::string error;
    if (!readXavFileOrSay(options.file, xav)) return kExitProblems;
    const player::Layout layout = player::examineXav(xav);
    std::vector<unsigned> damaged;
    for (const player::Problem& p : layout.problems) {
        complain(player::problemLine(options.file, p));
        if (p.frame != 0) damaged.push_back(p.frame);
    }

    std::optional<PlayReport> played;
    PictureList pictures;
    if (!options.pictures.empty()) {
        // The pictures are named as for flipr, and picked by "/2" the same way.
        if (!listPictures(options.pictures, pictures, error)) {
            complain(error);
            return kExitProblems;
        }
        const player::FrameKind kind = options.xorFrames ? player::FrameKind::Xor : player::FrameKind::Stored;
        played = playAlong(xav, options.file, pictures, kind, options.xorFrames, damaged, false);
        for (const std::string& note : played->notes) complain(note);
        // Colour tables are not compared by flipr, so a file can play every
        // picture and still show the wrong colours.
        if (played->otherTables != 0) complain(player::colourTableNote(played->otherTables, played->picturesRead));
    }

    const unsigned problems = static_cast<unsigned>(layout.problems.size()) + (played ? played->problems : 0);
    if (problems == 0 && !(played && played->otherTables != 0)) {
        std::cout << player::shownName(options.file) << ": "
                  << (options.pictures.empty() ? "sound" : "sound, and plays the pictures")
                  << (options.xorFrames && !options.pictures.empty() ? " forwards and backwards" : "") << " ("
                  << countText(xav.frameCount, "frame)\n", "frames)\n");
        return kExitOk;
    }
    if (problems == 0) return kExitProblems;  // the colour tables' note is the last line

    // The last line sums up what the lines above said, and what to try.
    std::vector<std::string> summary;
    if (!layout.problems.empty())
        summary.push_back("damaged (" + countText(layout.problems.size(), "problem)", "problems)"));
    if (played && (played->differing != 0 || played->backwardsDiffering != 0)) {
        std::string states = std::to_string(played->differing) + " of " +
                             countText(played->compared, "state", "states") +
                             (played->differing == 1 ? " differs" : " differ") + " from their pictures";
        if (played->backwardsDiffering != 0)
            states += " (and " + std::to_string(played->backwardsDiffering) + " playing backwards)";
        summary.push_back(states);
    }
    if (summary.empty()) summary.push_back(countText(problems, "problem", "problems"));
    if (played && played->otherKindExplains())
        summary.push_back(options.xorFrames ? "all of them play right as stored frames: check without --xor"
                                            : "all of them play right as XOR frames: check with --xor");
    if (played && played->fitsEveryOther) summary.push_back(everyOtherHint(options.file, pictures, options.xorFrames));
    std::string line = options.file + ": ";
    for (std::size_t i = 0; i < summary.size(); ++i) line += (i ? "; " : "") + summary[i];
    complain(line);
    return kExitProblems;
}

}  // namespace flipr::xav
