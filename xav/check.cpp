// xav check: every structural rule of the file; with pictures, the file
// played from the first one, each state compared with the picture it should
// show, and with --xor played back again from the last state.
#include <iostream>
#include <optional>
#include <set>

#include "player/frame_codes.h"
#include "player/json_text.h"
#include "player/picture_run.h"
#include "player/playback.h"
#include "player/xav_check.h"
#include "player/xav_file.h"
#include "xav/commands.h"

namespace flipr::xav {
namespace {

using player::FrameKind;
using player::LoadedPicture;
using player::State;

std::string pixelText(const player::PixelDifference& d, const std::string& name) {
    return "pixel (" + std::to_string(d.x) + ", " + std::to_string(d.y) + ") is colour " + std::to_string(d.a) + ", " +
           name + " has " + std::to_string(d.b);
}

class Checker {
public:
    Checker(const player::XavFile& xav, const player::Layout& layout, const std::string& name)
        : xav_(xav), layout_(layout), name_(name) {}

    void problem(unsigned frame, const std::string& text) {
        complain(player::problemLine(name_, player::Problem{frame, text}));
        ++problems_;
        if (frame != 0) faultyFrames_.insert(frame);
    }
    unsigned problems() const { return problems_; }

    // Plays the file along the pictures. `names` are the pictures in play
    // order, the first one included.
    void play(const std::vector<std::string>& names, FrameKind kind, bool backwards) {
        const unsigned frames = xav_.frameCount;
        if (names.size() != frames + 1u)
            problem(0, std::to_string(names.size()) + (names.size() == 1 ? " picture" : " pictures") + " given for " +
                           std::to_string(frames) + " frames: the file needs " + std::to_string(frames + 1u) +
                           " (the first one and one per frame)");
        player::PictureRun run;
        LoadedPicture first;
        std::string error;
        if (!run.read(names[0], first, error)) {
            problem(0, "cannot play from " + names[0] + ": " + error);
            return;
        }
        // A frame the structure check found damaged fails here again: it is
        // not named twice.
        const std::vector<player::Problem> unplayable = player::playabilityProblems(xav_, first.state, &layout_);
        for (const player::Problem& p : unplayable)
            if (p.frame == 0 || faultyFrames_.count(p.frame) == 0) problem(p.frame, p.text);
        if (!unplayable.empty()) return;

        // A picture is compared when it is read; for the way back only its
        // bytes' hash is kept, and it is read again when they differ.
        // Only the way back needs them.
        std::vector<std::optional<std::uint32_t>> hashes(backwards ? frames + 1u : 0u);
        if (backwards) hashes[0] = player::fnv1a(first.state.bytes);
        State state = first.state;
        const std::size_t compared = std::min<std::size_t>(names.size() - 1, frames);
        // The state before each frame, for the hint; its buffer is reused.
        State before;
        for (unsigned k = 0; k < frames; ++k) {
            if (!hinted_) before = state;
            std::string why;
            if (!player::applyFrame(xav_, xav_.frames[k], state, kind, &why)) {
                problem(k + 1, why + "; playing stops here");
                return;
            }
            if (k >= compared) continue;
            LoadedPicture picture;
            if (!run.read(names[k + 1], picture, error)) {
                problem(k + 1, "cannot compare with " + names[k + 1] + ": " + error);
                continue;
            }
            if (!compare(k + 1, state, picture, "")) {
                hint(k, before, picture.state, kind);
                state = picture.state;  // each frame judged on its own from here
            }
            if (backwards) hashes[k + 1] = player::fnv1a(picture.state.bytes);
        }
        if (!backwards) return;
        // Backwards from the last state: the same XOR frames again, last first.
        for (unsigned k = frames; k-- > 0;) {
            std::string why;
            if (!player::applyFrame(xav_, xav_.frames[k], state, FrameKind::Xor, &why)) {
                problem(k + 1, why + " (playing backwards); playing stops here");
                return;
            }
            if (k > compared || !hashes[k] || *hashes[k] == player::fnv1a(state.bytes)) continue;
            LoadedPicture picture;
            if (!run.read(names[k], picture, error)) {
                problem(k + 1, "cannot compare with " + names[k] + ": " + error);
                continue;
            }
            if (!compare(k + 1, state, picture, " playing backwards")) state = picture.state;
        }
    }

private:
    // Whether the state shows the picture; reports the first pixel that
    // differs when not. `frame` is the frame that led to the state (or, going
    // backwards, the one undone).
    bool compare(unsigned frame, const State& state, const LoadedPicture& picture, const char* how) {
        if (!state.sameGeometry(picture.state)) {
            problem(frame, std::string("cannot compare") + how + ": " + picture.name + " is " +
                               std::to_string(picture.state.width) + "x" + std::to_string(picture.state.height) +
                               " at " + std::to_string(picture.state.bitsPerPixel) + " bits x " +
                               std::to_string(picture.state.planes) + ", the first picture " +
                               std::to_string(state.width) + "x" + std::to_string(state.height) + " at " +
                               std::to_string(state.bitsPerPixel) + " bits x " + std::to_string(state.planes));
            return false;
        }
        player::PixelDifference d;
        if (!player::firstDifference(state, picture.state, d)) return true;
        const unsigned shown = how[0] == 0 ? frame : frame - 1;
        problem(frame, std::string("state ") + std::to_string(shown) + how + " differs from " + picture.name + ": " +
                           pixelText(d, picture.name));
        return false;
    }

    // A file built with the other kind of frames fails at its first changed
    // frame; say so once.
    void hint(unsigned k, const State& before, const State& expected, FrameKind kind) {
        if (hinted_) return;
        State other = before;
        const FrameKind otherKind = kind == FrameKind::Stored ? FrameKind::Xor : FrameKind::Stored;
        if (!player::applyFrame(xav_, xav_.frames[k], other, otherKind) || !other.sameGeometry(expected) ||
            other.bytes != expected.bytes)
            return;
        hinted_ = true;
        complain(name_ + ": frame " + std::to_string(k + 1) + " plays right as " +
                 (otherKind == FrameKind::Xor ? "an XOR frame: was the file built with /x? Check it with --xor"
                                              : "a stored frame: the file has no XOR frames; check it without --xor"));
    }

    const player::XavFile& xav_;
    const player::Layout& layout_;
    std::string name_;
    unsigned problems_ = 0;
    std::set<unsigned> faultyFrames_;
    bool hinted_ = false;
};

}  // namespace

int runCheck(const CheckOptions& options) {
    if (options.file == "/2" || options.file == "-2") {
        complain(options.file + " picks pictures, so it comes after the file: xav check FILE.xav /2 PICTURE...");
        return kExitUsage;
    }
    player::XavFile xav;
    std::string error;
    if (!player::readXavFile(options.file, xav, error)) {
        complain(error);
        return kExitProblems;
    }
    const player::Layout layout = player::examineXav(xav);
    Checker checker(xav, layout, options.file);
    for (const player::Problem& p : layout.problems) checker.problem(p.frame, p.text);

    if (!options.pictures.empty()) {
        // The pictures are named as for flipr, and picked by "/2" the same way.
        std::vector<std::string> words = options.pictures;
        bool everyOther = false;
        if (words.front() == "/2" || words.front() == "-2") {
            everyOther = true;
            words.erase(words.begin());
        }
        std::vector<std::string> expanded;
        {
            player::PictureRun run;
            if (!run.expand(words, expanded, error)) {
                complain(error);
                return kExitProblems;
            }
        }
        std::vector<std::string> names;
        if (everyOther) {
            const std::size_t frames = expanded.empty() ? 0 : (expanded.size() - 1) / 2;
            for (std::size_t k = 0; k <= frames && !expanded.empty(); ++k)
                names.push_back(player::withDefaultExtension(expanded[k == 0 ? 0 : 2 * k - 1]));
        } else {
            for (const std::string& n : expanded) names.push_back(player::withDefaultExtension(n));
        }
        if (names.empty()) {
            complain("the picture arguments name no file (a pattern matched nothing?)");
            return kExitProblems;
        }
        checker.play(names, options.xorFrames ? FrameKind::Xor : FrameKind::Stored, options.xorFrames);
    }

    if (checker.problems() != 0) return kExitProblems;
    std::cout << player::shownName(options.file) << ": "
              << (options.pictures.empty() ? "sound" : "sound, and plays the pictures")
              << (options.xorFrames && !options.pictures.empty() ? " forwards and backwards" : "") << " ("
              << xav.frameCount << (xav.frameCount == 1 ? " frame)\n" : " frames)\n");
    return kExitOk;
}

}  // namespace flipr::xav
