// The data the page shows beside FLIPR's own run, made by the player
// library on the files of the current folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flipr::web {

// The whole file at `path`; false when it cannot be read.
bool readAll(const std::string& path, std::vector<std::uint8_t>& bytes);

// The checks of the pictures a build would read: `arguments` are the picture
// words of the command line ("/2" first when given), separated by single
// spaces. The report as JSON: { pictures: [{ name, readable, error, format,
// width, height, bitsPerPixel, planes, tableDigest, tableSource, note }],
// flags, tableNote, frames, memoryNeeded, memoryFree, fitsWithoutSlowMode }.
// A picture's note names a kind flipr does not read (PNG, JPEG, ...) or a GIF
// of several images; tableNote says how many pictures have another colour
// table than the first. Both are empty when there is nothing to say.
std::string checkReportJson(const std::string& arguments);

// Writes the viewer page of the XAV file `xavName` into `pagePath`, with the
// first picture's planes and colour table as the player library reads them.
// Returns "" on success, else the reason.
std::string writeViewerPage(const std::string& xavName, const std::string& firstPicture, bool xorFrames,
                            const std::string& pagePath);

}  // namespace flipr::web
