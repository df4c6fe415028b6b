#include "runtime/text.h"

#include "model/command_line.h"

namespace flipr {

std::uint16_t textLength(const char* text) {
    std::uint16_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

char* copyText(char* destination, const char* source) {
    char* out = destination;
    while ((*out++ = *source++) != '\0') {
    }
    return destination;
}

char* appendText(char* destination, const char* source) {
    copyText(destination + textLength(destination), source);
    return destination;
}

const char* findChar(const char* text, char c) {
    for (;; ++text) {
        if (*text == c) return text;
        if (*text == '\0') return nullptr;
    }
}

char* findChar(char* text, char c) { return const_cast<char*>(findChar(static_cast<const char*>(text), c)); }

const char* findLastChar(const char* text, char c) {
    const char* last = nullptr;
    for (;; ++text) {
        if (*text == c) last = text;
        if (*text == '\0') return last;
    }
}

char* findLastChar(char* text, char c) { return const_cast<char*>(findLastChar(static_cast<const char*>(text), c)); }

int compareText(const char* a, const char* b, std::uint16_t n) {
    for (std::uint16_t i = 0; i < n; ++i) {
        auto x = static_cast<std::int8_t>(a[i]);
        auto y = static_cast<std::int8_t>(b[i]);
        if (x != y) return x > y ? 1 : -1;
        if (x == 0) break;  // both texts end here
    }
    return 0;
}

char toLowerChar(char c) { return model::foldCase(c); }

std::int16_t parseNumber(const char* text) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    } else if (*text == '+') {
        ++text;
    }
    std::uint16_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
        ++text;
    }
    if ((value == 0 && *text == 'x') || *text == 'X') {
        ++text;
        for (;; ++text) {
            unsigned digit;
            char c = *text;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'z') {
                digit = static_cast<unsigned>(c - 'a') + 10;
            } else if (c >= 'A' && c <= 'Z') {
                digit = static_cast<unsigned>(c - 'A') + 10;
            } else {
                break;
            }
            value = static_cast<std::uint16_t>(value * 16u + digit);
        }
    }
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

char* formatDigits(char* bufferEnd, std::uint32_t magnitude, unsigned base, bool negative) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* p = bufferEnd;
    *--p = '\0';
    do {
        *--p = kDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    if (negative) *--p = '-';
    return p;
}

}  // namespace flipr
