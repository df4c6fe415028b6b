// What `check` and `render` share: the pictures named as for flipr, the
// file played along them state by state, and the notes that name the real
// problem when a file or a picture is not what it seems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/frame_codes.h"
#include "player/xav_file.h"

namespace flipr::xav {

// The pictures of a file, first one included, as a build reads them: the
// words expanded by flipr's own rules, ".pic" added, a leading "/2" picking
// p0, p1, p3, p5, ...
struct PictureList {
    std::vector<std::string> words;  // as given, "/2" included
    std::vector<std::string> names;  // in play order
    std::size_t expanded = 0;        // names before "/2" picked from them
    bool everyOther = false;
};
bool listPictures(const std::vector<std::string>& words, PictureList& list, std::string& error);

// What playing along the pictures found.
struct PlayReport {
    unsigned problems = 0;            // lines reported (or, when quiet, that would be)
    unsigned compared = 0;            // states set beside their pictures going forwards
    unsigned differing = 0;           // of those, the ones that differ
    unsigned backwardsDiffering = 0;  // states that differ on the way back
    unsigned rightAsOtherKind = 0;    // differing states the other kind of frame plays right
    std::size_t picturesRead = 0;     // pictures read going forwards, the first one included
    std::size_t otherTables = 0;      // of those, the ones with another colour table than the first
    bool countFits = true;            // one picture per state
    bool fitsEveryOther = false;      // the pictures number what "/2" would pick for these frames
    std::vector<std::string> notes;   // pictureNote() of the pictures met going forwards, each once

    // Every differing state plays right as the other kind of frame.
    bool otherKindExplains() const { return differing != 0 && rightAsOtherKind == differing; }
};

// Plays `xav` from the first of the pictures and compares every state with
// its picture; with `backwards`, plays the XOR frames back from the last
// state too. Each problem is a line on standard error naming `fileName`,
// unless `quiet`. Frames in `damagedFrames` were already reported and are
// not named again.
PlayReport playAlong(const player::XavFile& xav, const std::string& fileName, const PictureList& pictures,
                     player::FrameKind kind, bool backwards, const std::vector<unsigned>& damagedFrames, bool quiet);

// For render: plays the file along its pictures without a line per
// problem, and says in a few lines on standard error when the rendering
// will not show them, and why where it can tell (XOR frames rendered as
// stored, "/2" left out, other colour tables).
void warnAlongPictures(const player::XavFile& xav, const std::string& fileName, const PictureList& pictures,
                       bool xorFrames);

// "these pictures fit /2: `xav check FILE /2 PICTURES`" (with --xor when
// the check was given it).
std::string everyOtherHint(const std::string& fileName, const PictureList& pictures, bool xorFrames);

// A note for a picture that flipr reads other than its user thinks, or
// not at all: another kind of picture (PNG, JPEG, ...), or a GIF of several
// images. Empty when the file is none of those or cannot be read.
std::string pictureNote(const std::string& name);

// When `name`, which did not read as an XAV file, is a picture: "f00.gif is
// a GIF picture, not an XAV file", and for kinds flipr does not read the
// note saying what to do. Empty otherwise.
std::vector<std::string> notAnXavLines(const std::string& name);

// Reads the XAV file `name`; when it cannot, says why (naming the picture it
// is, where it is one) and returns false.
bool readXavFileOrSay(const std::string& name, player::XavFile& xav);

// 17223 -> "17,223".
std::string groupedNumber(std::uint64_t value);

// "wrote walk.gif: 8 images, 17,223 bytes" on standard output, the same
// line for every kind of output; `what` is "8 images", "a page", ...
void reportWritten(const std::string& name, const std::string& what, std::uint64_t bytes);

}  // namespace flipr::xav
