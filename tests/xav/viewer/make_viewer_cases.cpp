// Builds the viewer's test animations with flipr into a fresh directory, for the
// decoder's node tests: for each case its XAV file, the first picture's
// planes (NAME.first) and, in cases.json, the geometry and the self-test
// lines every state must give; and its page (NAME.html), to open by hand.
//
//   make_viewer_cases DIRECTORY
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/xav/viewer/viewer_cases.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_viewer_cases DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    // A fresh directory each time: no file of an earlier run is read.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::string json = "[\n";
    bool first = true;
    for (const flipr::test::ViewerCase& c : flipr::test::viewerCases()) {
        std::string error;
        const std::vector<std::uint8_t> xav = flipr::test::buildXav(c, directory, error);
        if (xav.empty()) {
            std::cerr << error << "\n";
            return 1;
        }
        const flipr::xav::HtmlViewerInput input = flipr::test::viewerInput(c, xav);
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
        const std::vector<std::string> lines = c.expectedLines();
        for (std::size_t i = 0; i < lines.size(); ++i) json += (i ? ", \"" : "\"") + lines[i] + "\"";
        json += "]}";
    }
    json += "\n]\n";
    std::ofstream(directory + "/cases.json") << json;
    return 0;
}
