// Writes the quick-start example: eight clip pictures, walk01.clp ...
// walk08.clp, of a square that moves over a still background, into the
// directory given as the only argument (created when missing).
//
//   flipr_make_example example
//   cd example && flipr walk walk01.clp+8
#include <unistd.h>

#include <string>

#include "examples/example_sequence.h"

namespace {

void say(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        say("usage: flipr_make_example directory\n");
        return 2;
    }
    std::string error;
    if (!flipr::example::writeExampleSequence(argv[1], error)) {
        say(error + "\n");
        return 1;
    }
    return 0;
}
