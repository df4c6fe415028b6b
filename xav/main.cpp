#include "xav/cli.h"

int main(int argc, char** argv) { return flipr::xav::runXav(argc, argv); }
