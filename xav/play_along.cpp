#include "xav/play_along.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

#include "player/colour_table.h"
#include "player/json_text.h"
#include "player/picture_format.h"
#include "player/picture_run.h"
#include "player/playback.h"
#include "player/xav_check.h"
#include "xav/commands.h"

namespace flipr::xav {
namespace {

using player::FrameKind;
using player::LoadedPicture;
using player::State;

// A GIF's images are counted from the whole file; past this a damaged or
// hostile file is counted only as far as it was read.
constexpr std::size_t kLargestCountedPicture = std::size_t{64} << 20;

std::string pixelText(const player::PixelDifference& d, const std::string& name) {
    return "pixel (" + std::to_string(d.x) + ", " + std::to_string(d.y) + ") is colour " + std::to_string(d.a) + ", " +
           name + " has " + std::to_string(d.b);
}

std::vector<std::uint8_t> leadingBytes(const std::string& name, std::size_t most) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes;
    if (!in) return bytes;
    // As much as the file holds, not `most`: that is the most of a large GIF
    // read to count its images, and most files are far smaller.
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size <= 0) return bytes;
    bytes.resize(std::min(most, static_cast<std::size_t>(size)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(in.gcount() > 0 ? static_cast<std::size_t>(in.gcount()) : 0);
    return bytes;
}

// A word as a shell takes it back: quoted when it holds anything but
// letters, digits and the usual punctuation of names.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string("._-+/%=:,").find(c) != std::string::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// "xav check [--xor] FILE [/2] WORDS...", each word as a shell takes it.
std::string checkCommand(const std::string& file, const std::vector<std::string>& words, bool xorFrames,
                         bool everyOther) {
    std::string command = "xav check";
    if (xorFrames) command += " --xor";
    command += ' ';
    command += shellWord(file);
    if (everyOther) command += " /2";
    for (const std::string& word : words) {
        command += ' ';
        command += shellWord(word);
    }
    return command;
}

// Plays a file along its pictures, counting what it finds.
class Along {
public:
    Along(const player::XavFile& xav, const std::string& name, const std::vector<unsigned>& damaged, bool quiet)
        : xav_(xav), name_(name), damaged_(damaged.begin(), damaged.end()), quiet_(quiet) {}

    PlayReport play(const std::vector<std::string>& names, FrameKind kind, bool backwards) {
        const unsigned frames = xav_.frameCount;
        report_.countFits = names.size() == frames + 1u;
        if (!report_.countFits)
            problem(0, std::to_string(names.size()) + (names.size() == 1 ? " picture" : " pictures") + " given for " +
                           std::to_string(frames) + " frames: the file needs " + std::to_string(frames + 1u) +
                           " (the first one and one per frame)");
        player::PictureRun run;
        LoadedPicture first;
        std::string error;
        if (!run.read(names[0], first, error)) {
            problem(0, "cannot play from " + names[0] + ": " + error);
            noteOn(names[0]);
            return report_;
        }
        noteOn(names[0]);
        taken(first);
        // A frame the structure check found damaged fails here again: it is
        // not named twice.
        const std::vector<player::Problem> unplayable = player::playabilityProblems(xav_, first.state);
        for (const player::Problem& p : unplayable)
            if (p.frame == 0 || damaged_.count(p.frame) == 0) problem(p.frame, p.text);
        if (!unplayable.empty()) return report_;

        // A picture is compared when it is read; for the way back only its
        // bytes' hash is kept, and it is read again when they differ.
        // Only the way back needs them.
        std::vector<std::optional<std::uint32_t>> hashes(backwards ? frames + 1u : 0u);
        if (backwards) hashes[0] = player::fnv1a(first.state.bytes);
        State state = first.state;
        const std::size_t compared = std::min<std::size_t>(names.size() - 1, frames);
        // The state before each frame, for telling which kind plays right;
        // its buffer is reused from frame to frame.
        State before;
        for (unsigned k = 0; k < frames; ++k) {
            before = state;
            std::string why;
            if (!player::applyFrame(xav_, xav_.frames[k], state, kind, &why)) {
                problem(k + 1, why + "; playing stops here");
                return report_;
            }
            if (k >= compared) continue;
            LoadedPicture picture;
            if (!run.read(names[k + 1], picture, error)) {
                problem(k + 1, "cannot compare with " + names[k + 1] + ": " + error);
                noteOn(names[k + 1]);
                continue;
            }
            noteOn(names[k + 1]);
            taken(picture);
            ++report_.compared;
            if (!compare(k + 1, state, picture, "")) {
                ++report_.differing;
                if (otherKindPlays(k, before, picture.state, kind)) ++report_.rightAsOtherKind;
                state = picture.state;  // each frame judged on its own from here
            }
            if (backwards) hashes[k + 1] = player::fnv1a(picture.state.bytes);
        }
        if (!backwards) return report_;
        // Backwards from the last state: the same XOR frames again, last first.
        for (unsigned k = frames; k-- > 0;) {
            std::string why;
            if (!player::applyFrame(xav_, xav_.frames[k], state, FrameKind::Xor, &why)) {
                problem(k + 1, why + " (playing backwards); playing stops here");
                return report_;
            }
            if (k > compared || !hashes[k] || *hashes[k] == player::fnv1a(state.bytes)) continue;
            LoadedPicture picture;
            if (!run.read(names[k], picture, error)) {
                problem(k + 1, "cannot compare with " + names[k] + ": " + error);
                continue;
            }
            if (!compare(k + 1, state, picture, " playing backwards")) {
                ++report_.backwardsDiffering;
                state = picture.state;
            }
        }
        return report_;
    }

private:
    void problem(unsigned frame, const std::string& text) {
        if (!quiet_) complain(player::problemLine(name_, player::Problem{frame, text}));
        ++report_.problems;
    }

    void noteOn(const std::string& picture) {
        if (!noted_.insert(picture).second) return;
        const std::string note = pictureNote(picture);
        if (!note.empty()) report_.notes.push_back(note);
    }

    // A picture read going forwards: its colour table against the first's.
    void taken(const LoadedPicture& picture) {
        const std::string digest = player::tableDigest(picture.colours);
        if (report_.picturesRead++ == 0) firstTable_ = digest;
        else if (digest != firstTable_)
            ++report_.otherTables;
    }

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

    // A file built with the other kind of frames fails at every changed
    // frame; the first one says so.
    bool otherKindPlays(unsigned k, const State& before, const State& expected, FrameKind kind) {
        State other = before;
        const FrameKind otherKind = kind == FrameKind::Stored ? FrameKind::Xor : FrameKind::Stored;
        if (!player::applyFrame(xav_, xav_.frames[k], other, otherKind) || !other.sameGeometry(expected) ||
            other.bytes != expected.bytes)
            return false;
        if (hinted_) return true;
        hinted_ = true;
        if (!quiet_)
            complain(name_ + ": frame " + std::to_string(k + 1) + " plays right as " +
                     (otherKind == FrameKind::Xor
                          ? "an XOR frame: was the file built with /x? Check it with --xor"
                          : "a stored frame: the file has no XOR frames; check it without --xor"));
        return true;
    }

    const player::XavFile& xav_;
    std::string name_;
    std::set<unsigned> damaged_;
    bool quiet_;
    PlayReport report_;
    std::string firstTable_;
    std::set<std::string> noted_;
    bool hinted_ = false;
};

}  // namespace

bool listPictures(const std::vector<std::string>& words, PictureList& list, std::string& error) {
    list = PictureList{};
    list.words = words;
    std::vector<std::string> rest = words;
    if (!rest.empty() && (rest.front() == "/2" || rest.front() == "-2")) {
        list.everyOther = true;
        rest.erase(rest.begin());
    }
    std::vector<std::string> expanded;
    {
        player::PictureRun run;
        if (!run.expand(rest, expanded, error)) return false;
    }
    list.expanded = expanded.size();
    if (list.everyOther) {
        const std::size_t frames = expanded.empty() ? 0 : (expanded.size() - 1) / 2;
        for (std::size_t k = 0; k <= frames && !expanded.empty(); ++k)
            list.names.push_back(player::withDefaultExtension(expanded[k == 0 ? 0 : 2 * k - 1]));
    } else {
        for (const std::string& n : expanded) list.names.push_back(player::withDefaultExtension(n));
    }
    if (list.names.empty()) {
        error = "the picture arguments name no file (a pattern matched nothing?)";
        return false;
    }
    return true;
}

PlayReport playAlong(const player::XavFile& xav, const std::string& fileName, const PictureList& pictures,
                     player::FrameKind kind, bool backwards, const std::vector<unsigned>& damagedFrames, bool quiet) {
    Along along(xav, fileName, damagedFrames, quiet);
    PlayReport report = along.play(pictures.names, kind, backwards);
    // "/2" picks p0, p1, p3, ...: (n - 1) / 2 frames from n names.
    report.fitsEveryOther = !report.countFits && !pictures.everyOther && xav.frameCount != 0 &&
                            (pictures.expanded - 1) / 2 == xav.frameCount;
    return report;
}

void warnAlongPictures(const player::XavFile& xav, const std::string& fileName, const PictureList& pictures,
                       bool xorFrames) {
    const PlayReport report =
        playAlong(xav, fileName, pictures, xorFrames ? FrameKind::Xor : FrameKind::Stored, false, {}, true);
    for (const std::string& note : report.notes) complain(note);
    if (report.otherTables != 0) complain(player::colourTableNote(report.otherTables, report.picturesRead));
    if (report.problems == 0) return;
    const std::string check = checkCommand(fileName, pictures.words, xorFrames, false);
    if (!report.countFits)
        complain(fileName + ": " + std::to_string(pictures.names.size()) + " pictures given for " +
                 std::to_string(xav.frameCount) + " frames: the file needs " + std::to_string(xav.frameCount + 1u) +
                 (report.fitsEveryOther ? "; " + everyOtherHint(fileName, pictures, xorFrames) : std::string()));
    if (report.otherKindExplains())
        complain(fileName + (xorFrames ? ": plays its pictures right only as stored frames: render it without --xor"
                                       : ": plays its pictures right only as XOR frames: was it built with /x? "
                                         "Render it with --xor"));
    else if (report.differing != 0 && !report.fitsEveryOther)
        complain(fileName + ": " + std::to_string(report.differing) + " of " + std::to_string(report.compared) +
                 (report.compared == 1 ? " state" : " states") + (report.differing == 1 ? " differs" : " differ") +
                 " from their pictures: `" + check + "` names them");
    else if (report.countFits)
        complain(fileName + ": does not play its pictures: `" + check + "` says why");
}

std::string everyOtherHint(const std::string& fileName, const PictureList& pictures, bool xorFrames) {
    return "these pictures fit /2: `" + checkCommand(fileName, pictures.words, xorFrames, true) + "`";
}

std::string pictureNote(const std::string& name) {
    std::vector<std::uint8_t> bytes = leadingBytes(name, 16);
    const player::ForeignFormat foreign = player::detectForeign(bytes.data(), bytes.size());
    if (foreign != player::ForeignFormat::None) return player::foreignPictureNote(name, foreign);
    if (player::detectFormat(bytes.data(), bytes.size()) != player::PictureFormat::Gif) return "";
    bytes = leadingBytes(name, kLargestCountedPicture);
    const unsigned images = player::gifImageCount(bytes.data(), bytes.size());
    return images > 1 ? player::animatedGifNote(name, images) : "";
}

std::vector<std::string> notAnXavLines(const std::string& name) {
    const std::vector<std::uint8_t> bytes = leadingBytes(name, 16);
    const player::ForeignFormat foreign = player::detectForeign(bytes.data(), bytes.size());
    if (foreign != player::ForeignFormat::None)
        return {name + " is a " + player::foreignName(foreign) + " picture, not an XAV file",
                player::foreignPictureNote(name, foreign)};
    // The clip format has no signature, and a damaged XAV file can start
    // like a PCX header: only a file the readers take is called a picture.
    const player::PictureFormat format = player::detectFormat(bytes.data(), bytes.size());
    if (format == player::PictureFormat::Clip || format == player::PictureFormat::TooShort) return {};
    player::LoadedPicture picture;
    std::string error;
    if (!player::readPicture(name, picture, error)) return {};
    std::vector<std::string> lines = {name + " is a " + player::formatName(format) + " picture, not an XAV file"};
    const std::string note = pictureNote(name);
    if (!note.empty()) lines.push_back(note);
    return lines;
}

std::string groupedNumber(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

void reportWritten(const std::string& name, const std::string& what, std::uint64_t bytes) {
    std::cout << "wrote " << player::shownName(name) << ": " << what << ", " << groupedNumber(bytes)
              << (bytes == 1 ? " byte\n" : " bytes\n");
}

bool readXavFileOrSay(const std::string& name, player::XavFile& xav) {
    std::string error;
    if (player::readXavFile(name, xav, error)) return true;
    const std::vector<std::string> picture = notAnXavLines(name);
    if (picture.empty()) complain(error);
    for (const std::string& line : picture) complain(line);
    return false;
}

}  // namespace flipr::xav
