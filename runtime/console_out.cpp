#include "runtime/console_out.h"

#include <cstring>

#include "runtime/file_layer.h"
#include "runtime/text.h"

namespace flipr {
namespace {

void writeField(WriteRoutine write, FileHandle handle, const char* field, std::uint16_t length, std::uint16_t width,
                char pad, bool leftAlign) {
    const std::uint16_t padding = width > length ? static_cast<std::uint16_t>(width - length) : 0;
    if (!leftAlign) {
        for (std::uint16_t i = 0; i < padding; ++i) write(handle, &pad, 1);
    }
    write(handle, field, length);
    if (leftAlign) {
        for (std::uint16_t i = 0; i < padding; ++i) write(handle, &pad, 1);
    }
}

}  // namespace

void putText(const char* text) { writeRoutine(kStandardOutput, text, textLength(text)); }

void putLine(const char* text) {
    putText(text);
    writeRoutine(kStandardOutput, "\r\n", 2);
}

int putChar(int c) {
    const char byte = static_cast<char>(c);
    if (writeRoutine(kStandardOutput, &byte, 1) != 1) return -1;
    return static_cast<unsigned char>(byte);
}

int printUnsigned(std::uint16_t value) {
    char buffer[kNumberTextBytes];
    const char* digits = formatDigits(buffer + sizeof buffer, value, 10);
    putText(digits);
    return textLength(digits);
}

void printFormatted(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    formatToV(writeRoutine, kStandardOutput, format, args);
    va_end(args);
}

void formatTo(WriteRoutine write, FileHandle handle, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    formatToV(write, handle, format, args);
    va_end(args);
}

void formatToV(WriteRoutine write, FileHandle handle, const char* format, std::va_list args) {
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            write(handle, p, 1);
            ++p;
            continue;
        }
        ++p;
        bool leftAlign = false;
        if (*p == '-') {
            leftAlign = true;
            ++p;
        }
        // The "0" stays; it is read as the width's first digit.
        const char pad = *p == '0' ? '0' : ' ';
        std::uint16_t width = 0;
        while (*p >= '0' && *p <= '9') {
            width = static_cast<std::uint16_t>(width * 10u + static_cast<unsigned>(*p - '0'));
            ++p;
        }
        std::uint16_t precision = 0;
        bool precisionGiven = false;
        if (*p == '.') {
            precisionGiven = true;
            ++p;
            while (*p >= '0' && *p <= '9') {
                precision = static_cast<std::uint16_t>(precision * 10u + static_cast<unsigned>(*p - '0'));
                ++p;
            }
        }
        bool longValue = false;
        if (*p == 'l' || *p == 'L') {
            longValue = true;
            ++p;
        }
        const char conversion = *p;
        // A "%" whose conversion would be the terminator prints nothing.
        if (conversion == '\0') break;
        ++p;

        unsigned base = 0;
        bool isSigned = false;
        switch (conversion) {
            case 'D': longValue = true; [[fallthrough]];
            case 'd':
                base = 10;
                isSigned = true;
                break;
            case 'U': longValue = true; [[fallthrough]];
            case 'u': base = 10; break;
            case 'O': longValue = true; [[fallthrough]];
            case 'o': base = 8; break;
            case 'X': longValue = true; [[fallthrough]];
            case 'x': base = 16; break;
            case 'B': longValue = true; [[fallthrough]];
            case 'b': base = 2; break;
            default: break;
        }

        if (base != 0) {
            std::uint32_t bits;
            bool negative = false;
            if (longValue) {
                bits = static_cast<std::uint32_t>(va_arg(args, std::int32_t));
                if (isSigned && (bits & 0x80000000u) != 0) {
                    negative = true;
                    bits = 0u - bits;
                }
            } else {
                bits = static_cast<std::uint16_t>(va_arg(args, int));
                if (isSigned && (bits & 0x8000u) != 0) {
                    negative = true;
                    bits = static_cast<std::uint16_t>(0u - bits);
                }
            }
            char buffer[kNumberTextBytes];
            const char* field = formatDigits(buffer + sizeof buffer, bits, base, negative);
            writeField(write, handle, field, static_cast<std::uint16_t>(std::strlen(field)), width, pad, leftAlign);
        } else if (conversion == 'c') {
            const char c = static_cast<char>(va_arg(args, int));
            writeField(write, handle, &c, 1, width, pad, leftAlign);
        } else if (conversion == 's') {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "";
            std::size_t length = std::strlen(text);
            if (length > 0xFFFF) length = 0xFFFF;
            if (precisionGiven && precision < length) length = precision;
            writeField(write, handle, text, static_cast<std::uint16_t>(length), width, pad, leftAlign);
        } else {
            writeField(write, handle, &conversion, 1, width, pad, leftAlign);
        }
    }
}

}  // namespace flipr
