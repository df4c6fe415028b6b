// Byte-compare masks: one bit per byte of a 16-byte stretch, bit j for
// byte j. With SSE2 one compare and one movemask; elsewhere (the browser
// build) the same bits from two words. Both forms stay available so that
// tests can hold them against each other.
#pragma once

#include <cstdint>

#include "builder/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace flipr::scan {

// Gathers the high bit of each byte of `marks` (0x80 or 0) into bits 0..7.
inline unsigned gatherHighs(std::uint64_t marks) {
    return static_cast<unsigned>(((marks >> 7) * 0x0102040810204080ull) >> 56);
}

// Bit j set where a[j] == b[j], for j < 16, from words.
inline unsigned equalMask16Words(const std::uint8_t* a, const std::uint8_t* b) {
    const unsigned low = gatherHighs(exactZeroBytes(load(a) ^ load(b)));
    const unsigned high = gatherHighs(exactZeroBytes(load(a + 8) ^ load(b + 8)));
    return low | high << 8;
}

// Bit j set where a[j] == b[j], for j < 16.
inline unsigned equalMask16(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
#else
    return equalMask16Words(a, b);
#endif
}

// Bit j set where a[j] == b[j], for j < 64.
inline std::uint64_t equalMask64(const std::uint8_t* a, const std::uint8_t* b) {
    return std::uint64_t{equalMask16(a, b)} | std::uint64_t{equalMask16(a + 16, b + 16)} << 16 |
           std::uint64_t{equalMask16(a + 32, b + 32)} << 32 | std::uint64_t{equalMask16(a + 48, b + 48)} << 48;
}

}  // namespace flipr::scan
