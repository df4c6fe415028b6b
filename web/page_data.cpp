// The data the page shows beside FLIPR's own run, made by the player
// library: the checks of the listed pictures and the viewer page of a
// result. Plain C++, so the module and a native program give the same.
#include "web/page_data.h"

#include <cstdio>
#include <vector>

#include "player/json_text.h"
#include "player/picture_checks.h"
#include "player/picture_format.h"
#include "player/picture_run.h"
#include "viewer/html_writer.h"

namespace flipr::web {
namespace {

// What the listing alone does not say: a kind of picture flipr does not read,
// or a GIF of which it reads only the first image.
std::string pictureNote(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    if (!readAll(name, bytes)) return {};
    const player::ForeignFormat foreign = player::detectForeign(bytes.data(), bytes.size());
    if (foreign != player::ForeignFormat::None) return player::foreignPictureNote(name, foreign);
    const unsigned images = player::gifImageCount(bytes.data(), bytes.size());
    return images > 1 ? player::animatedGifNote(name, images) : std::string();
}

std::string listingJson(const player::PictureListing& p) {
    std::string json = "{\"name\":" + player::jsonString(p.name);
    json += std::string(",\"readable\":") + (p.readable ? "true" : "false");
    json += ",\"error\":" + player::jsonString(p.error);
    json += ",\"format\":" + player::jsonString(p.readable ? player::formatName(p.format) : "");
    json += ",\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height);
    json += ",\"bitsPerPixel\":" + std::to_string(p.bitsPerPixel) + ",\"planes\":" + std::to_string(p.planes);
    json += ",\"tableDigest\":" + player::jsonString(p.tableDigest) +
            ",\"tableSource\":" + player::jsonString(p.tableSource) +
            ",\"note\":" + player::jsonString(pictureNote(p.name)) + "}";
    return json;
}

}  // namespace

bool readAll(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

std::string checkReportJson(const std::string& arguments) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : arguments + ' ') {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    const player::PictureCheckReport report = player::checkPictures(words);
    std::string json = "{\"pictures\":[";
    for (std::size_t i = 0; i < report.pictures.size(); ++i) {
        if (i) json += ',';
        json += listingJson(report.pictures[i]);
    }
    json += "],\"flags\":[";
    for (std::size_t i = 0; i < report.flags.size(); ++i) {
        if (i) json += ',';
        json += player::jsonString(report.flags[i]);
    }
    // flipr compares colour numbers only: pictures with other tables play
    // with the first one's colours.
    std::size_t readable = 0, otherTables = 0;
    for (const player::PictureListing& p : report.pictures) {
        if (!p.readable) continue;
        if (readable++ != 0 && p.tableDigest != report.pictures.front().tableDigest) ++otherTables;
    }
    const bool firstReadable = !report.pictures.empty() && report.pictures.front().readable;
    json += "],\"tableNote\":" +
            player::jsonString(firstReadable && otherTables != 0 ? player::colourTableNote(otherTables, readable) : "");
    json += ",\"frames\":" + std::to_string(report.frames);
    json += ",\"memoryNeeded\":" + std::to_string(report.memoryNeeded);
    json += ",\"memoryFree\":" + std::to_string(report.memoryFree);
    json += std::string(",\"fitsWithoutSlowMode\":") + (report.fitsWithoutSlowMode ? "true" : "false") + "}";
    return json;
}

std::string writeViewerPage(const std::string& xavName, const std::string& firstPicture, bool xorFrames,
                            const std::string& pagePath) {
    xav::HtmlViewerInput input;
    input.title = xavName;
    input.xorFrames = xorFrames;
    if (!readAll(xavName, input.xavBytes)) return "cannot read " + xavName;
    player::LoadedPicture first;
    std::string error;
    if (!player::readPicture(firstPicture, first, error)) return firstPicture + ": " + error;
    input.width = first.state.width;
    input.height = first.state.height;
    input.bitsPerPixel = first.state.bitsPerPixel;
    input.planes = static_cast<std::uint8_t>(first.state.planes);
    input.firstPlanes = first.state.bytes;
    input.palette = first.colours.rgb;
    // What the page cannot show, in the words xav render uses, without the
    // module's own file name.
    if (const std::string problem = xav::htmlViewerProblem(input); !problem.empty()) return problem;
    if (!xav::writeHtmlViewer(pagePath, input, error)) return error;
    return {};
}

}  // namespace flipr::web
