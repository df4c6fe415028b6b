// Console output and the formatted printer, on the file layer's handle 1.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/types.h"

namespace flipr {

using WriteRoutine = std::int32_t (*)(FileHandle handle, const void* buffer, std::uint16_t count);

void putText(const char* text);
void putLine(const char* text);
int putChar(int c);
int printUnsigned(std::uint16_t value);

// Conversions: d u o x b (16-bit, 32-bit with "l"), D U O X B (32-bit),
// c, s; flags "-", "0", width, ".precision". 16-bit values are passed as int,
// 32-bit ones as std::int32_t or std::uint32_t, texts as const char*.
void printFormatted(const char* format, ...);
void formatToV(WriteRoutine write, FileHandle handle, const char* format, std::va_list args);

}  // namespace flipr
