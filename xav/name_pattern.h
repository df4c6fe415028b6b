// Output names with a number field: "frames/%03d.png", "f%d.gif". The field
// is "%d", "%3d" or "%03d", once; "%%" stands for "%". Anything else is
// refused, so a name is never handed to a formatting function.
#pragma once

#include <string>

namespace flipr::xav {

struct NamePattern {
    std::string before, after;
    bool hasField = false;
    unsigned width = 0;
    bool zeros = false;

    std::string name(unsigned number) const {
        if (!hasField) return before;
        std::string digits = std::to_string(number);
        if (digits.size() < width) digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
        return before + digits + after;
    }
};

// False with a message naming the text when it is not such a name.
bool parsePattern(const std::string& text, NamePattern& pattern, std::string& error);

}  // namespace flipr::xav
