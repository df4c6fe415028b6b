// Helpers for zero-terminated texts.
#pragma once

#include <cstdint>

namespace flipr {

std::uint16_t textLength(const char* text);
// Copies `source` with its terminator to `destination`; returns destination.
char* copyText(char* destination, const char* source);
// Copies `source` over the terminator of `destination`; returns destination.
char* appendText(char* destination, const char* source);
// First / last byte equal to `c`, or null; c = 0 finds the terminator.
char* findChar(char* text, char c);
const char* findChar(const char* text, char c);
char* findLastChar(char* text, char c);
const char* findLastChar(const char* text, char c);
// Compares at most n bytes; 0 when equal, else -1 or 1 by the first
// differing byte taken as a signed 8-bit value.
int compareText(const char* a, const char* b, std::uint16_t n);
// "A"-"Z" to "a"-"z"; every other value unchanged.
char toLowerChar(char c);
// Optional sign, decimal digits, then base 16 after "x" (value 0) or "X";
// 16-bit wrapping arithmetic.
std::int16_t parseNumber(const char* text);

// Room for any number formatDigits writes: 32 binary digits, a sign and the
// terminator.
constexpr int kNumberTextBytes = 34;
// Writes the digits of `magnitude` in `base` (2-16, capital letters), after a
// "-" when `negative`, so that they end with a terminator just before
// `bufferEnd`; returns the first character. The one number-to-text routine of
// the program.
char* formatDigits(char* bufferEnd, std::uint32_t magnitude, unsigned base, bool negative = false);

}  // namespace flipr
