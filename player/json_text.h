// JSON text for the reports the companion and the browser page print.
#pragma once

#include <string>

namespace flipr::player {

// The text as a JSON string, quotes included: quote and backslash escaped,
// control bytes as \u00XX, every other byte as it is.
std::string jsonString(const std::string& text);

}  // namespace flipr::player
