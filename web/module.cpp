// What the browser module offers beside FLIPR's own main(): functions the
// page calls on a fresh instance, each on files in the module's in-memory
// file system.
#include <emscripten/emscripten.h>

#include <string>

#include "examples/example_sequence.h"

extern "C" {

// Writes the example sequence into `directory`; 0 on success, 1 when a file
// could not be written.
EMSCRIPTEN_KEEPALIVE int flipr_make_example(const char* directory) {
    std::string error;
    return flipr::example::writeExampleSequence(directory, error) ? 0 : 1;
}

}
