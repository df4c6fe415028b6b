// One run of FLIPR's own argument expansion and picture readers on the
// modelled machine, as the builder uses them: the readers keep their
// run-wide state from one picture to the next (a GIF without a colour table
// takes the offset of the table read before it), so pictures read through
// one run have the colour numbers a build gave them.
//
// Only one run may exist at a time: the machine is the program's one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/command_line.h"
#include "player/colour_table.h"
#include "player/picture_format.h"
#include "player/state.h"

namespace flipr::player {

struct LoadedPicture {
    std::string name;
    PictureFormat format = PictureFormat::TooShort;
    State state;
    ColourTable colours;
};

// What the modelled memory holds once the run has started.
struct MemoryRoom {
    std::uint32_t farBytes = 0;  // the largest far block there is
};

class PictureRun {
public:
    PictureRun();
    ~PictureRun();
    PictureRun(const PictureRun&) = delete;
    PictureRun& operator=(const PictureRun&) = delete;

    // Expands picture arguments as the builder does (patterns, numbered
    // sequences), the arguments lower-cased as its start-up gives them. The
    // names come back as expanded, without default extensions. Fails when the
    // expansion overflows its tables.
    bool expand(const std::vector<std::string>& arguments, std::vector<std::string>& names, std::string& error);

    // Reads one picture with the readers. The error says why, without the
    // name: no such file, not a valid picture, too large for the memory (with
    // the picture's size and the memory free, where its header tells them).
    bool read(const std::string& name, LoadedPicture& picture, std::string& error);

    MemoryRoom room() const;

private:
    void restart();
    // Why a picture that its reader refused is too large for the machine,
    // by what its header says; empty when that is not why.
    std::string tooLargeFor(const std::string& name, PictureFormat format);
    int quietFd_ = -1;
    int savedConsoleFd_ = -1;
};

// A name as the builder completes it: ".pic" added when it has no dot.
std::string withDefaultExtension(const std::string& name, const char* extension = model::kPictureExtension);

// Reads one picture in a run of its own: for a first picture, or a picture
// whose colour table is wanted.
bool readPicture(const std::string& name, LoadedPicture& picture, std::string& error);

// A read picture as 8-bit RGB, 3 bytes a pixel, top row first: colour
// numbers through its table (numbers past it black), or 8 bits x 3 or 4
// planes as red, green and blue (a fourth plane ignored). False with a
// message for other layouts of more than 8 bits. What xav prepare and the
// page prepare from the pictures flipr reads.
bool pictureRgb(const LoadedPicture& picture, std::vector<std::uint8_t>& rgb, std::string& error);

}  // namespace flipr::player
