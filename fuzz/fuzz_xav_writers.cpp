// Feeds arbitrary bytes to xav's writers: the file played from a first
// picture made to fit it, and every state written as GIF, PNG and a page in
// memory, each read back (fuzz/xav_writers_run.h says what is checked).
#include <cstdio>
#include <cstdlib>

#include "fuzz/xav_writers_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string result = flipr::fuzz::renderThroughWriters(data, size);
    if (result.rfind("fault", 0) == 0) {
        std::fprintf(stderr, "harness: %s\n", result.c_str());
        std::abort();
    }
    return 0;
}
