// Frames to one shared colour table, and the pictures that carry it.
//
// `xav prepare` (and the browser page) run it in two passes, so that memory
// stays at two frames plus the histogram however many frames there are:
//
//   ColourCollector collector;                         pass 1
//   for each frame: collectFrame(collector, frame);
//   PaletteChoice choice;
//   choosePalette(collector, options, choice, error);  the table
//   FrameMapper mapper = startMapping(choice, dither); pass 2
//   for each frame: mapFrame(mapper, frame, indices, error);
//                   writePicture(kind, indices, w, h, choice.palette, bytes, error);
//
// Everything here depends on nothing but the C++ library and gives the same
// bytes on every machine (integer arithmetic; the one floating-point step is
// compiled without contraction).
//
// The modelled display keeps 6 bits per channel: the picture readers store
// each 8-bit table entry shifted right by 2, and the player widens it back
// to (v << 2) | (v >> 4). Every colour comparison below is made between
// colours as the display shows them (displayLevel on each channel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flipr::prepare {

// --- Frames and colours --------------------------------------------------

// One decoded frame: 8-bit red, green, blue, 3 bytes a pixel, top row first,
// rows packed (no padding). Transparency is already composited onto the
// background by the decoder.
struct RgbFrame {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 * width * height bytes
};

// A colour packed as 0xRRGGBB.
inline constexpr std::uint32_t packRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// A 6-bit display level (0-63) spread over 0-255, as the player shows it.
inline constexpr std::uint8_t widenLevel(std::uint8_t sixBits) {
    const unsigned v = sixBits & 0x3Fu;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// An 8-bit channel as the display shows it: reduced to 6 bits, widened.
inline constexpr std::uint8_t displayLevel(std::uint8_t eightBits) { return widenLevel(eightBits >> 2); }

// A packed colour as the display shows it.
inline constexpr std::uint32_t displayColour(std::uint32_t rgb) {
    return packRgb(displayLevel(static_cast<std::uint8_t>(rgb >> 16)),
                   displayLevel(static_cast<std::uint8_t>(rgb >> 8)), displayLevel(static_cast<std::uint8_t>(rgb)));
}

// --- Palettes --------------------------------------------------------------

// A colour table in its order: 3 bytes (red, green, blue, 0-255) per colour
// number, 1 to 256 entries.
struct Palette {
    std::vector<std::uint8_t> rgb;

    std::size_t entries() const { return rgb.size() / 3; }
};

// The readers' built-in tables, as 8-bit values that the display shows
// unchanged:
//   Default256  the 256-entry table 256-colour pictures start from;
//   Ega16       the standard 16 colours (its first 16 entries);
//   Cga4        black, cyan, magenta and white, the table of 2-bit pictures.
enum class BuiltinPalette { Default256, Ega16, Cga4 };
Palette builtinPalette(BuiltinPalette which);

// "default", "ega" or "cga" (exact, lower case); false for any other name.
bool builtinPaletteNamed(std::string_view name, BuiltinPalette& which);

// A palette file in text form: a GIMP palette ("GIMP Palette" first, then
// optional "Name:"/"Columns:" lines and "#" comments, then "R G B [name]"
// lines) or a JASC palette ("JASC-PAL", "0100", the count, then "R G B"
// lines; the count must match). Values 0-255, 1 to 256 entries, in file
// order. Lines may end in CR LF. False with a message (naming the line)
// otherwise; `out` is then untouched.
bool parsePaletteText(std::string_view text, Palette& out, std::string& error);

// --- Pass 1: what the frames hold -----------------------------------------

// Every colour of every frame fed to it: a histogram over the display's
// 2^18 colours for the quantiser, and the distinct 8-bit source colours in
// order of first appearance (frame by frame, raster order) while there are
// at most kLosslessMost of them. About 2 MiB, whatever the frame count.
inline constexpr std::size_t kLosslessMost = 256;

struct ColourCollector {
    // Pixels of each display colour, indexed by (r6 << 12) | (g6 << 6) | b6.
    std::vector<std::uint64_t> displayCounts = std::vector<std::uint64_t>(std::size_t{1} << 18, 0);
    // Distinct 8-bit colours (0xRRGGBB) in first appearance; only kept while
    // there are at most kLosslessMost.
    std::vector<std::uint32_t> sourceColours;
    bool tooManySourceColours = false;
    std::uint64_t pixels = 0;
    std::uint32_t frames = 0;
    // Open-addressed set behind sourceColours (entry + 1, 0 = empty).
    std::vector<std::uint32_t> seen = std::vector<std::uint32_t>(1024, 0);
};

// Adds a frame's pixels. Frames may differ in size here.
void collectFrame(ColourCollector& collector, const RgbFrame& frame);

// Distinct 8-bit colours seen, or kLosslessMost + 1 when there were more.
std::size_t sourceColourCount(const ColourCollector& collector);

// --- The table -------------------------------------------------------------

// Which way the table was made:
//   Lossless  the frames use at most `colours` distinct 8-bit colours: the
//             table is exactly those colours, in first appearance, and each
//             pixel's file colour is its own 8-bit source colour. "Colour"
//             here means the 8-bit source value: two colours that the
//             display shows alike still count (and stay) as two.
//   Fixed     the table given (a palette file or a built-in one), in its
//             order; each pixel gets its nearest entry.
//   Adaptive  our own quantiser over the histogram of all frames: Wu's
//             variance-cutting boxes, refined by k-means on the display grid;
//             every entry is a 6-bit display colour, no two alike. Frames
//             that the display shows in at most `colours` colours get exactly
//             those (fewer entries, every pixel shown as its source).
enum class Tier { Lossless, Fixed, Adaptive };

// "lossless", "fixed", "adaptive".
const char* tierName(Tier tier);

struct PaletteOptions {
    // At most this many entries (1-256) for the lossless and adaptive tiers:
    // 256 by default, 16 for planar output, 4 for 2-bit output.
    unsigned colours = 256;
    // When set, the fixed tier with this table; it wins over lossless, since
    // a user who names a table means that table.
    std::optional<Palette> fixed;
};

struct PaletteChoice {
    Tier tier = Tier::Adaptive;
    Palette palette;  // 1 to 256 entries in this order, for every file
};

// Decides the table from what was collected. False with a message when the
// options cannot be met (colours outside 1-256, an empty or oversized fixed
// table, no frames collected).
bool choosePalette(const ColourCollector& collector, const PaletteOptions& options, PaletteChoice& choice,
                   std::string& error);

// The entry nearest to a colour as the display shows both. Adaptive tables
// are matched by plain squared distance (what the quantiser minimises);
// fixed tables perceptually, by the "red mean" weighting of the squared
// channel differences; a lossless table gives the entry that holds exactly
// the colour when there is one. Ties go to the lower number. A pure function
// of the colour: the mapper caches it for all 2^18 display colours.
std::uint8_t nearestEntry(const PaletteChoice& choice, std::uint32_t rgb);

// --- Pass 2: frames to colour numbers --------------------------------------

// none     each pixel its nearest entry;
// ordered  an 8x8 Bayer threshold added before the lookup, fixed to picture
//          positions (the same pixel of the same colour always gets the same
//          number);
// diffuse  error diffusion (Floyd-Steinberg, left to right) masked in time:
//          a pixel whose source colour did not change since the previous
//          frame keeps its previous number and neither takes nor passes on
//          any error; only changed pixels are dithered.
// In the lossless tier every pixel gets its own colour's number whatever the
// mode (there is nothing to dither).
enum class Dither { None, Ordered, Diffuse };

// "none", "ordered", "diffuse" to the mode; false for any other word.
bool ditherNamed(std::string_view name, Dither& mode);

// Maps frame after frame; holds the previous source frame and its colour
// numbers (the time mask), a cache of the nearest entry of every display
// colour, and two rows of diffusion error.
struct FrameMapper {
    PaletteChoice choice;
    Dither dither = Dither::None;
    std::uint32_t width = 0, height = 0;
    std::uint32_t framesMapped = 0;
    std::vector<std::uint8_t> previousRgb;      // source of the frame before
    std::vector<std::uint8_t> previousIndices;  // its colour numbers
    std::vector<std::uint16_t> nearestCache;    // 2^18 display colours; 0xFFFF = not yet known
    std::vector<std::uint32_t> losslessKeys;    // lossless: open-addressed colour -> number
    std::vector<std::int32_t> errorRows;        // diffusion: this row's and the next row's error
    int orderedSpread = 0;                      // ordered: threshold amplitude in display levels
};

FrameMapper startMapping(const PaletteChoice& choice, Dither dither);

// The colour numbers of `frame`, top row first, one byte a pixel. Every
// frame must have the size of the first (false with a message otherwise;
// the mapper is then unchanged), and in the lossless tier only colours that
// were collected (false otherwise).
bool mapFrame(FrameMapper& mapper, const RgbFrame& frame, std::vector<std::uint8_t>& indices, std::string& error);

// --- Pictures in memory ----------------------------------------------------

// Gif      8 bits; GIF89a with one global table of exactly 256 entries (the
//          palette, then black), so that every file of a sequence holds the
//          same table bytes and the reader keeps colour numbers as they are;
//          the mark as a comment extension before the image; no local
//          table, no transparency, not interlaced.
// Pcx8     8 bits x 1 plane, the 256-colour trailer (palette, then black);
//          the header palette holds the first 16 entries.
// Pcx4     1 bit x 4 planes, the 16-colour header palette: colour numbers
//          0-15, palettes of at most 16 entries.
// Pcx2     2 bits x 1 plane: colour numbers 0-3. Its readers show the CGA
//          colours whatever the file says; the header holds the palette's
//          (at most 4) entries for other programs.
// PCX files are version 5, run-length encoded per plane line, with even
// bytes per line, and carry the mark in the header's filler at offset 74.
enum class PictureKind { Gif, Pcx8, Pcx4, Pcx2 };

// Entries a kind holds: 256, 256, 16, 4.
std::size_t pictureColours(PictureKind kind);

// Writes one picture of width x height colour numbers (top row first) to
// `out` (replacing its contents). False with a message when the size is 0
// or above 65,535 a side (65,534 wide for Pcx8), the palette has more entries than the kind holds,
// or a colour number is beyond the palette.
bool writePicture(PictureKind kind, const std::uint8_t* indices, std::uint32_t width, std::uint32_t height,
                  const Palette& palette, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace flipr::prepare
