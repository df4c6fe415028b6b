// What the browser module offers beside FLIPR's own main(): functions the
// page calls on a fresh instance, each on files in the module's in-memory
// file system. A text answer stays valid until the next call.
#include <emscripten/emscripten.h>

#include <string>

#include "examples/example_sequence.h"
#include "web/page_data.h"
#include "web/page_prepare.h"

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

// The preparation of frames that flipr does not take as they are (see
// page_prepare.h); each answer is "" or the reason, JSON for the choice.
EMSCRIPTEN_KEEPALIVE const char* flipr_prepare_start(unsigned colours, const char* palette, const char* dither,
                                                     unsigned background) {
    answer = flipr::web::prepareStart(colours, palette, dither, background);
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* flipr_prepare_rgba(const char* name, const unsigned char* rgba, unsigned width,
                                                    unsigned height) {
    answer = flipr::web::prepareRgba(name, rgba, width, height);
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* flipr_prepare_file(const char* name) {
    answer = flipr::web::prepareFile(name);
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* flipr_prepare_choose(const char* folder, const char* stem) {
    answer = flipr::web::prepareChoose(folder, stem);
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* flipr_prepare_finish() {
    answer = flipr::web::prepareFinish();
    return answer.c_str();
}
}
