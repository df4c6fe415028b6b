// Text for the reports the companion and the browser page print: file names
// shown so that no byte of theirs can steer a terminal, and JSON strings.
#pragma once

#include <string>

namespace flipr::player {

// The text as it is shown on a terminal: C0 controls, DEL and C1 controls
// (U+0080 to U+009F, and such bytes outside UTF-8) as \xNN, one per byte,
// the backslash as \\, and any other byte that is not UTF-8 as \xNN; all
// else as it is. A hostile file name then cannot retitle or recolour the
// terminal, and two names that differ still print differently.
std::string shownName(const std::string& text);

// The text as a JSON string, quotes included: quote and backslash escaped,
// controls (C0, DEL and C1) as \u00XX, bytes that are not UTF-8 as U+FFFD,
// every other character as it is.
std::string jsonString(const std::string& text);

}  // namespace flipr::player
