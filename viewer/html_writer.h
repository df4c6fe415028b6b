// Writes the web viewer: one self-contained HTML page that plays an XAV
// file in the browser, with the file, the first picture and its colour table
// embedded (base64) beside the viewer's own script and style.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flipr::xav {

struct HtmlViewerInput {
    std::string title;                    // shown in the page, e.g. "walk.xav"
    std::vector<std::uint8_t> xavBytes;   // the whole XAV file, as read
    std::uint16_t width = 0, height = 0;  // the first picture's size in pixels
    std::uint8_t bitsPerPixel = 0;        // bits per pixel of one plane (1..15, as a reader may give)
    std::uint8_t planes = 0;              // number of planes (1..)
    // The first picture exactly as the frames address it: plane 0, then plane 1, ...,
    // each `height` rows of rowBytes = (width*bitsPerPixel+7)/8 bytes, rows in the
    // picture's stored order (row 0 = the bottom line; the directory's `top`
    // counts stored rows). No padding between planes.
    std::vector<std::uint8_t> firstPlanes;
    // Colour table: 3 bytes (R, G, B, 0..255) per colour number, at most 256
    // entries. Of the layouts above 8 bits, only 8 bits x 3 or 4 planes can
    // be shown (as red, green and blue, the table unused); the others are
    // refused.
    std::vector<std::uint8_t> palette;
    bool xorFrames = false;  // the frames hold old XOR new (xav --xor)
    unsigned delayMs = 100;  // initial delay between frames
};

// Writes one self-contained page (no network, no other file). Writes to a
// temporary file beside `path` and renames it into place, so nothing
// half-written is left. Returns false and fills `error` (a message naming
// the file) on failure.
bool writeHtmlViewer(const std::string& path, const HtmlViewerInput& input, std::string& error);

// Why the input cannot make a page, or empty when it can.
std::string htmlViewerProblem(const HtmlViewerInput& input);

// The page's text, as writeHtmlViewer writes it (the input is not checked).
std::string htmlViewerPage(const HtmlViewerInput& input);

// Standard base64 with padding.
std::string base64(const std::vector<std::uint8_t>& bytes);

}  // namespace flipr::xav
