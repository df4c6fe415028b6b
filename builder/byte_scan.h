// Word-at-a-time byte scans shared by change detection and the encoder.
// Words are read with memcpy, so any alignment works; no scan reads a byte
// outside the range it is given.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/types.h"  // asserts the little-endian words the scans rely on

namespace flipr::scan {

inline std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Marks the zero bytes of x; the lowest mark is exactly the lowest zero byte
// (a false mark only appears above a true one). Machine words are
// little-endian, so the lowest byte is the one at the lowest address.
inline std::uint64_t zeroBytes(std::uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// Marks exactly the zero bytes of x.
inline std::uint64_t exactZeroBytes(std::uint64_t x) { return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs; }

inline std::size_t lowByte(std::uint64_t marks) { return static_cast<std::size_t>(std::countr_zero(marks)) / 8; }
inline std::size_t highByte(std::uint64_t marks) { return 7 - static_cast<std::size_t>(std::countl_zero(marks)) / 8; }

// Index of the first i < n with a[i] != b[i], or n (words only).
inline std::size_t firstDifferenceInWords(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const std::uint64_t x0 = load(a + i) ^ load(b + i);
        const std::uint64_t x1 = load(a + i + 8) ^ load(b + i + 8);
        const std::uint64_t x2 = load(a + i + 16) ^ load(b + i + 16);
        const std::uint64_t x3 = load(a + i + 24) ^ load(b + i + 24);
        if ((x0 | x1 | x2 | x3) != 0) {
            if (x0 != 0) return i + lowByte(x0);
            if (x1 != 0) return i + 8 + lowByte(x1);
            if (x2 != 0) return i + 16 + lowByte(x2);
            return i + 24 + lowByte(x3);
        }
    }
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = load(a + i) ^ load(b + i);
        if (x != 0) return i + lowByte(x);
    }
    if (i < n && n >= 8) {
        // The last word overlaps bytes already found equal.
        const std::uint64_t x = load(a + n - 8) ^ load(b + n - 8);
        return x != 0 ? n - 8 + lowByte(x) : n;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// Index of the last i in [from, n) with a[i] != b[i], or n when there is
// none (words only).
inline std::size_t lastDifferenceInWords(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                                         std::size_t from) {
    std::size_t i = n;
    for (; i >= from + 32; i -= 32) {
        const std::uint64_t x3 = load(a + i - 8) ^ load(b + i - 8);
        const std::uint64_t x2 = load(a + i - 16) ^ load(b + i - 16);
        const std::uint64_t x1 = load(a + i - 24) ^ load(b + i - 24);
        const std::uint64_t x0 = load(a + i - 32) ^ load(b + i - 32);
        if ((x0 | x1 | x2 | x3) != 0) {
            if (x3 != 0) return i - 8 + highByte(x3);
            if (x2 != 0) return i - 16 + highByte(x2);
            if (x1 != 0) return i - 24 + highByte(x1);
            return i - 32 + highByte(x0);
        }
    }
    for (; i >= from + 8; i -= 8) {
        const std::uint64_t x = load(a + i - 8) ^ load(b + i - 8);
        if (x != 0) return i - 8 + highByte(x);
    }
    if (i > from && from + 8 <= n) {
        // The first word overlaps bytes already found equal.
        const std::uint64_t x = load(a + from) ^ load(b + from);
        return x != 0 ? from + highByte(x) : n;
    }
    while (i > from) {
        --i;
        if (a[i] != b[i]) return i;
    }
    return n;
}

// Long equal stretches are passed over in blocks by memcmp, which the
// library vectorises; only a block that differs is searched word by word.
constexpr std::size_t kBlock = 256;

// Index of the first i < n with a[i] != b[i], or n.
inline std::size_t firstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        if (std::memcmp(a + i, b + i, kBlock) != 0) return i + firstDifferenceInWords(a + i, b + i, kBlock);
    if (n - i >= 32 && std::memcmp(a + i, b + i, n - i) == 0) return n;
    return i + firstDifferenceInWords(a + i, b + i, n - i);
}

// Index of the last i in [from, n) with a[i] != b[i], or n when there is none.
inline std::size_t lastDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::size_t from) {
    std::size_t i = n;
    for (; i >= from + kBlock; i -= kBlock) {
        const std::size_t start = i - kBlock;
        if (std::memcmp(a + start, b + start, kBlock) != 0)
            return start + lastDifferenceInWords(a + start, b + start, kBlock, 0);
    }
    const std::size_t found = lastDifferenceInWords(a, b, i, from);
    return found == i ? n : found;
}

// Index of the first i + 1 < n with p[i] == p[i + 1], or n when no two
// neighbours are equal.
inline std::size_t firstEqualPair(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 9 <= n; i += 8) {
        const std::uint64_t z = zeroBytes(load(p + i) ^ load(p + i + 1));
        if (z != 0) return i + lowByte(z);
    }
    if (i + 1 < n && n >= 9) {
        const std::uint64_t z = zeroBytes(load(p + n - 9) ^ load(p + n - 8));
        return z != 0 ? n - 9 + lowByte(z) : n;
    }
    for (; i + 1 < n; ++i)
        if (p[i] == p[i + 1]) return i;
    return n;
}

// Index of the first i < n with p[i] != v, or n.
inline std::size_t firstOther(const std::uint8_t* p, std::size_t n, std::uint8_t v) {
    const std::uint64_t pattern = kOnes * v;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = load(p + i) ^ pattern;
        if (x != 0) return i + lowByte(x);
    }
    if (i < n && n >= 8) {
        const std::uint64_t x = load(p + n - 8) ^ pattern;
        return x != 0 ? n - 8 + lowByte(x) : n;
    }
    for (; i < n; ++i)
        if (p[i] != v) return i;
    return n;
}

}  // namespace flipr::scan
