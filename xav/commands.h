// The xav program's commands. Each returns the exit code: 0 all is well,
// 1 a failure or problems found (reported on standard error, naming the
// file), 2 a usage error that only shows once the files are read.
#pragma once

#include <string>
#include <vector>

namespace flipr::xav {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

struct InfoOptions {
    std::string file;
    std::string first;  // optional: the first picture, for rows counted from the top
    bool json = false;
};
int runInfo(const InfoOptions& options);

struct CheckOptions {
    std::string file;
    bool xorFrames = false;
    std::vector<std::string> pictures;  // as for flipr: patterns, sequences, a leading "/2"
};
int runCheck(const CheckOptions& options);

struct RenderOptions {
    std::string file;
    std::string first;                      // optional when pictures are given: the first of them
    std::vector<std::string> pictures;      // optional, as for check: compared, never rendered
    std::vector<std::string> pictureNames;  // render's own: those pictures as listed, never written over
    std::string out;
    bool xorFrames = false;
    bool reverse = false;
    bool pingpong = false;
    bool haveFrame = false;
    unsigned frame = 0;
    unsigned delayMs = 100;
    unsigned loop = 0;
    unsigned scale = 1;
    std::string palette;
    bool boxes = false;
    bool force = false;  // replace existing files that xav did not write
    // Which of the options were given, for refusing those the output kind
    // has no use for.
    std::vector<std::string> given;
};
int runRender(const RenderOptions& options);

int runPictures(const std::vector<std::string>& arguments);

struct PrepareOptions {
    std::vector<std::string> inputs;
    std::string out;              // frames/f%03d.gif or .pcx
    unsigned start = 1;           // the first picture's number
    unsigned colours = 0;         // 0: the output's most (256, 16 planar, 4 CGA)
    std::string palette;          // a picture or palette file, "default", "ega", "cga", or empty
    bool planar = false;          // PCX of 1 bit x 4 planes
    std::string dither = "none";  // none, ordered, diffuse
    std::string size;             // WxH, or empty: the first frame's size
    std::string fit = "scale";    // scale, crop, pad
    std::string filter;           // area, nearest, or empty: by direction
    std::string background = "000000";
    bool force = false;  // replace files that xav did not write
};
int runPrepare(const PrepareOptions& options);

// Prints a message on standard error: "xav: " and the text, one line. The
// whole text is shown through player::shownName, so the names in it print
// escaped (a newline in a name too) and cannot steer the terminal.
void complain(const std::string& text);

}  // namespace flipr::xav
