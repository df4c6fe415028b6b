// Builds the viewer's test animations with flipr into a fresh directory, for the
// decoder's node tests: for each case its XAV file, the first picture's
// planes (NAME.first) and, in cases.json, the geometry and the self-test
// lines every state must give; and its page (NAME.html), to open by hand.
//
//   make_viewer_cases [--bench] DIRECTORY   (--bench: the decoding benchmark's cases)
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/viewer/viewer_cases.h"

int main(int argc, char** argv) {
    const bool bench = argc == 3 && std::string(argv[1]) == "--bench";
    if (argc != 2 && !bench) {
        std::cerr << "usage: make_viewer_cases [--bench] DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[argc - 1];
    // A fresh directory each time, so no file of an earlier run is read; only
    // an earlier run's output is cleared, never some other directory.
    std::error_code ec;
    if (std::filesystem::exists(directory + "/cases.json")) std::filesystem::remove_all(directory);
    if (std::filesystem::exists(directory) && !std::filesystem::is_empty(directory, ec)) {
        std::cerr << directory << ": not empty and not an earlier output of make_viewer_cases\n";
        return 1;
    }
    std::filesystem::create_directories(directory);
    std::string json = "[\n";
    bool first = true;
    for (const flipr::test::ViewerCase& c : bench ? flipr::test::benchCases() : flipr::test::viewerCases()) {
        std::string error;
        const std::vector<std::uint8_t> xav = flipr::test::buildXav(c, directory, error);
        if (xav.empty()) {
            std::cerr << error << "\n";
            return 1;
        }
        const std::optional<flipr::xav::HtmlViewerInput> read = flipr::test::viewerInput(c, directory, xav, error);
        if (!read) {
            std::cerr << error << "\n";
            return 1;
        }
        const flipr::xav::HtmlViewerInput& input = *read;
        // The pictures' hashes are what every player must give; the C++
        // player's own, here, before the page's decoder is tested on them.
        const std::vector<std::string> lines = c.expectedLines();
        if (flipr::test::playerLines(input, error) != lines) {
            std::cerr << c.name << ": the C++ player does not play the file to its pictures " << error << "\n";
            return 1;
        }
        std::ofstream(directory + "/" + c.name + ".first", std::ios::binary)
            .write(reinterpret_cast<const char*>(input.firstPlanes.data()),
                   static_cast<std::streamsize>(input.firstPlanes.size()));
        if (!flipr::xav::writeHtmlViewer(directory + "/" + c.name + ".html", input, error)) {
            std::cerr << error << "\n";
            return 1;
        }
        json += first ? "  {" : ",\n  {";
        first = false;
        json += "\"name\": \"" + c.name + "\", \"width\": " + std::to_string(input.width) +
                ", \"height\": " + std::to_string(input.height) +
                ", \"bitsPerPixel\": " + std::to_string(input.bitsPerPixel) +
                ", \"planes\": " + std::to_string(input.planes) +
                ", \"xorFrames\": " + (input.xorFrames ? "true" : "false") + ", \"lines\": [";
        for (std::size_t i = 0; i < lines.size(); ++i) json += (i ? ", \"" : "\"") + lines[i] + "\"";
        json += "]}";
    }
    json += "\n]\n";
    std::ofstream(directory + "/cases.json") << json;
    return 0;
}
