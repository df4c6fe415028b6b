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

}  // namespace flipr
