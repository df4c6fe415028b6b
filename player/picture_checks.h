// The checks before a build: the pictures a FLIPR command line would read,
// in the order it reads them, and everything that would make the build fail
// or come out wrong. Plain data in, plain data out, so a page can run the
// same checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/picture_format.h"

namespace flipr::player {

struct PictureListing {
    std::string name;  // as the build opens it (default extension added)
    bool readable = false;
    std::string error;  // why not, when not readable
    PictureFormat format = PictureFormat::TooShort;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bitsPerPixel = 0;
    unsigned planes = 0;
    std::string tableDigest;  // eight hex digits
    std::string tableSource;  // where the colours come from
};

struct PictureCheckReport {
    bool everyOther = false;               // "/2" was given
    std::vector<PictureListing> pictures;  // the ones the build reads, in its order
    std::size_t namesExpanded = 0;         // before "/2" picks from them
    unsigned frames = 0;
    // Memory for two pictures, a full-picture frame and a reader's work
    // area, against the far memory the modelled machine has.
    std::uint32_t memoryNeeded = 0;
    std::uint32_t memoryFree = 0;
    bool fitsWithoutSlowMode = true;
    // With /s: one picture and its reader's work area. Beyond that the
    // pictures do not fit the machine at all.
    std::uint32_t memoryNeededSlow = 0;
    bool fitsWithSlowMode = true;
    // The need above is a worst case: only a frame that changes most of the
    // picture takes a full-picture buffer. True when two pictures fit and
    // only such a frame would not.
    bool slowModeOnlyForLargeFrames = false;
    // The pictures whose colour table is not the first picture's.
    std::vector<std::string> otherTables;
    // One line per problem, each naming its picture where there is one.
    std::vector<std::string> flags;

    bool sound() const { return flags.empty(); }
};

// The memory a build of pictures of this layout needs, by the same
// estimate as checkPictures; `free`: the far memory the machine has
// (PictureRun::room).
struct MemoryEstimate {
    std::uint32_t needed = 0;       // two pictures and a full-picture frame
    std::uint32_t neededSlow = 0;   // with /s: one picture being read
    std::uint32_t neededLeast = 0;  // two pictures and a frame that changes little
    std::uint32_t free = 0;
    bool fitsWithoutSlowMode() const { return needed <= free; }
    // Whether frames that change little would build without /s.
    bool smallFramesFit() const { return neededLeast <= free; }
    bool fitsWithSlowMode() const { return neededSlow <= free; }
};
MemoryEstimate estimateBuildMemory(PictureFormat format, std::uint16_t width, std::uint16_t height,
                                   std::uint8_t bitsPerPixel, unsigned planes, std::uint32_t free);

// `arguments`: an optional "/2" (or "-2") first, then picture names,
// patterns and numbered sequences as FLIPR takes them.
PictureCheckReport checkPictures(const std::vector<std::string>& arguments);

// Orders names by their letters, and by the value of digit runs within them
// ("frame2" before "frame10"); for telling a list that a name sort put out of
// numeric order.
int compareNatural(const std::string& a, const std::string& b);

}  // namespace flipr::player
