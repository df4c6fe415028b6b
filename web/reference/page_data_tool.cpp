// The page's data made natively, in the current folder, for the browser
// build's tests to compare with:
//
//   flipr_web_page_data checks "PICTURE WORDS"     prints the checks as JSON
//   flipr_web_page_data viewer XAV FIRST XOR PAGE   writes the viewer page
#include <cstdio>
#include <cstring>
#include <string>

#include "web/page_data.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "checks") == 0) {
        std::fputs(flipr::web::checkReportJson(argv[2]).c_str(), stdout);
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "viewer") == 0) {
        const std::string error =
            flipr::web::writeViewerPage(argv[2], argv[3], std::strcmp(argv[4], "0") != 0, argv[5]);
        if (error.empty()) return 0;
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: flipr_web_page_data checks \"WORDS\" | viewer XAV FIRST XOR PAGE\n");
    return 2;
}
