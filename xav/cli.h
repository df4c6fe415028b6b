// The xav command line: its commands and options, and how CLI11's outcomes
// become exit codes (0 help and version, 2 every usage error).
#pragma once

namespace flipr::xav {

int runXav(int argc, char** argv);

}  // namespace flipr::xav
