// What the browser module offers beside FLIPR's own main(): functions the
// page calls on a fresh instance, each on files in the module's in-memory
// file system. A text answer stays valid until the next call.
#include <emscripten/emscripten.h>

#include <string>

#include "examples/example_sequence.h"
#include "web/page_data.h"

namespace {
std::string answer;
}

extern "C" {

// Writes the example sequence into `directory`; 0 on success, 1 when a file
// could not be written.
EMSCRIPTEN_KEEPALIVE int flipr_make_example(const char* directory) {
    std::string error;
    return flipr::example::writeExampleSequence(directory, error) ? 0 : 1;
}

// The checks of the pictures a build would read, as JSON (see page_data.h).
EMSCRIPTEN_KEEPALIVE const char* flipr_check_pictures(const char* arguments) {
    answer = flipr::web::checkReportJson(arguments);
    return answer.c_str();
}

// Writes the viewer page of a result; "" on success, else the reason.
EMSCRIPTEN_KEEPALIVE const char* flipr_viewer_page(const char* xavName, const char* firstPicture, int xorFrames,
                                                   const char* pagePath) {
    answer = flipr::web::writeViewerPage(xavName, firstPicture, xorFrames != 0, pagePath);
    return answer.c_str();
}
}
