// The quick-start example: eight clip pictures, walk01.clp ... walk08.clp,
// of a square that moves over a still background. Shared by the command-line
// generator and the browser page's self-test, so both make the same files.
#pragma once

#include <string>

namespace flipr::example {

// Writes the pictures into `directory` (created when missing). Returns false
// and fills `error` (naming the path) when a file cannot be written.
bool writeExampleSequence(const std::string& directory, std::string& error);

}  // namespace flipr::example
