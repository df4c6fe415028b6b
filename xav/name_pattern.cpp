#include "xav/name_pattern.h"

#include <cctype>

namespace flipr::xav {

bool parsePattern(const std::string& text, NamePattern& pattern, std::string& error) {
    std::string* out = &pattern.before;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool zeros = false;
        if (j < text.size() && text[j] == '0') {
            zeros = true;
            ++j;
        }
        unsigned width = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && width < 100)
            width = width * 10 + static_cast<unsigned>(text[j++] - '0');
        if (j >= text.size() || text[j] != 'd' || pattern.hasField || width >= 100) {
            error = "the output name " + text + " may hold one number field like %d or %03d (and %% for a %)";
            return false;
        }
        pattern.hasField = true;
        pattern.width = width;
        pattern.zeros = zeros;
        out = &pattern.after;
        i = j;
    }
    return true;
}

}  // namespace flipr::xav
