#include "runtime/console_out.h"

#include <cstring>

#include "runtime/file_layer.h"
#include "runtime/inspect.h"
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

void putText(const char* text) { writeSome(kStandardOutput, text, textLength(text)); }

void putLine(const char* text) {
    putText(text);
    writeSome(kStandardOutput, "\r\n", 2);
}

int putChar(int c) {
    const char byte = static_cast<char>(c);
    if (writeSome(kStandardOutput, &byte, 1) != 1) return -1;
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
    formatToV(writeSome, kStandardOutput, format, args);
    va_end(args);
}

void formatTo(WriteRoutine write, FileHandle handle, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    formatToV(write, handle, format, args);
    va_end(args);
}

namespace {

// One conversion as the format gives it: "%", flags, width, precision,
// length, the conversion letter.
struct Conversion {
    bool leftAlign = false;
    char pad = ' ';
    std::uint16_t width = 0;
    std::uint16_t precision = 0;
    bool precisionGiven = false;
    bool longValue = false;
    char letter = '\0';
};

std::uint16_t readNumber(const char*& p) {
    std::uint16_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
        ++p;
    }
    return value;
}

// Reads the conversion after a "%"; returns the text after it, or null when
// the format ends first.
const char* readConversion(const char* p, Conversion& c) {
    if (*p == '-') {
        c.leftAlign = true;
        ++p;
    }
    // The "0" stays; it is read as the width's first digit.
    c.pad = *p == '0' ? '0' : ' ';
    c.width = readNumber(p);
    if (*p == '.') {
        c.precisionGiven = true;
        ++p;
        c.precision = readNumber(p);
    }
    if (*p == 'l' || *p == 'L') {
        c.longValue = true;
        ++p;
    }
    c.letter = *p;
    return c.letter == '\0' ? nullptr : p + 1;
}

// The base of a number conversion (0 for the others); the capital letters
// take 32-bit values.
unsigned baseOf(Conversion& c, bool& isSigned) {
    isSigned = c.letter == 'd' || c.letter == 'D';
    switch (c.letter) {
        case 'D':
        case 'U':
        case 'O':
        case 'X':
        case 'B': c.longValue = true; break;
        default: break;
    }
    switch (c.letter) {
        case 'd':
        case 'D':
        case 'u':
        case 'U': return 10;
        case 'o':
        case 'O': return 8;
        case 'x':
        case 'X': return 16;
        case 'b':
        case 'B': return 2;
        default: return 0;
    }
}

void writeNumber(WriteRoutine write, FileHandle handle, const Conversion& c, unsigned base, bool isSigned,
                 std::va_list& args) {
    std::uint32_t bits;
    bool negative = false;
    if (c.longValue) {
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
    writeField(write, handle, field, static_cast<std::uint16_t>(std::strlen(field)), c.width, c.pad, c.leftAlign);
}

void writeText(WriteRoutine write, FileHandle handle, const Conversion& c, const char* text) {
    if (text == nullptr) text = "";
    std::size_t length = std::strlen(text);
    if (length > 0xFFFF) length = 0xFFFF;
    if (c.precisionGiven && c.precision < length) length = c.precision;
    writeField(write, handle, text, static_cast<std::uint16_t>(length), c.width, c.pad, c.leftAlign);
}

}  // namespace

void formatToV(WriteRoutine write, FileHandle handle, const char* format, std::va_list args) {
    // A copy that the helpers can take by reference on every platform.
    std::va_list values;
    va_copy(values, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            write(handle, p, 1);
            ++p;
            continue;
        }
        Conversion c;
        p = readConversion(p + 1, c);
        // A "%" whose conversion would be the terminator prints nothing.
        if (p == nullptr) break;
        bool isSigned = false;
        if (const unsigned base = baseOf(c, isSigned); base != 0) {
            writeNumber(write, handle, c, base, isSigned, values);
        } else if (c.letter == 'c') {
            const char ch = static_cast<char>(va_arg(values, int));
            writeField(write, handle, &ch, 1, c.width, c.pad, c.leftAlign);
        } else if (c.letter == 's') {
            writeText(write, handle, c, va_arg(values, const char*));
        } else {
            writeField(write, handle, &c.letter, 1, c.width, c.pad, c.leftAlign);
        }
    }
    va_end(values);
}

}  // namespace flipr
