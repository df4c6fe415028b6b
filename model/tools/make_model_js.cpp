// Writes model.js (model/model_script.h) to the file named by its argument.
#include <cstdio>

#include "model/model_script.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_model_js OUTPUT\n");
        return 2;
    }
    const std::string script = flipr::model::modelScript();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(script.data(), 1, script.size(), out) != script.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
