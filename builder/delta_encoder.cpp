#include "builder/delta_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "builder/byte_masks.h"
#include "builder/byte_scan.h"
#include "builder/options.h"
#include "builder/row_source.h"
#include "model/xav_layout.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace flipr {
namespace {

// The code table (model/xav_layout.h): each kind's wide first byte and the
// longest count its short form holds.
constexpr std::uint8_t kSkip = model::kSkipByte;
constexpr std::uint8_t kRepeat = model::kRepeatByte;
constexpr std::uint8_t kLiteral = model::kLiteralByte;
constexpr std::uint32_t kShortSkip = model::kShortSkipMax;
constexpr std::uint32_t kShortRepeat = model::kShortRepeatMax;
constexpr std::uint32_t kShortLiteral = model::kShortLiteralMax;

void putWord(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t* writeSkip(std::uint8_t* out, std::uint32_t count) {
    if (count == 0) return out;
    if (count <= kShortSkip) {
        *out = static_cast<std::uint8_t>(count);
        return out + 1;
    }
    out[0] = kSkip;
    putWord(out + 1, count);
    return out + 3;
}

// The most bytes of codes one row of rectBytes bytes can take, with a little
// to spare for long literal counts.
std::uint32_t rowAllowance(std::uint32_t rectBytes) { return std::max(rectBytes + 8, (3 * rectBytes + 1) / 2); }

std::size_t literalHeader(std::size_t count) { return count == 0 ? 0 : count <= kShortLiteral ? 1 : 3; }
// Copies a short stretch without a library call; never touches a byte
// outside either range. The ranges do not overlap.
inline void copyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    if (count >= 16) {
        std::memcpy(to, from, count);
    } else if (count >= 8) {
        const std::uint64_t head = scan::load(from), tail = scan::load(from + count - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    }
}

// Writes the literal code for the `count` bytes at `bytes` at `out`.
std::uint8_t* writeLiteral(std::uint8_t* out, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return out;
    const std::size_t header = literalHeader(count);
    copyBytes(out + header, bytes, count);
    if (header == 1) {
        *out = static_cast<std::uint8_t>(kLiteral + count);
    } else {
        out[0] = kLiteral;
        putWord(out + 1, static_cast<std::uint32_t>(count));
    }
    return out + header + count;
}

std::uint8_t* writeRepeat(std::uint8_t* out, std::size_t count, std::uint8_t value) {
    if (count <= kShortRepeat) {
        out[0] = static_cast<std::uint8_t>(kRepeat + count);
        out[1] = value;
        return out + 2;
    }
    out[0] = kRepeat;
    putWord(out + 1, static_cast<std::uint32_t>(count));
    out[3] = value;
    return out + 4;
}

// The codes for `count` changed values at `values`, written from `out`,
// as the packer's rule has it: a stretch of equal values is a repeat when
// it holds 4 or more, or 3 where no literal is pending; the values between
// are literals.
std::uint8_t* packValues(const std::uint8_t* values, std::size_t count, std::uint8_t* out) {
    // The pending literal is [literal, repeatStart); the values not scanned
    // yet are [repeatEnd, end).
    const std::uint8_t* literal = values;
    const std::uint8_t* const end = values + count;
    const std::uint8_t* scanned = values;
    for (;;) {
        const std::uint8_t* repeatStart =
            scanned + scan::firstEqualPair(scanned, static_cast<std::size_t>(end - scanned));
        if (repeatStart == end) break;
        const std::uint8_t value = *repeatStart;
        const std::uint8_t* repeatEnd = repeatStart + 2;
        repeatEnd += scan::firstOther(repeatEnd, static_cast<std::size_t>(end - repeatEnd), value);
        const auto repeat = static_cast<std::size_t>(repeatEnd - repeatStart);
        const auto pending = static_cast<std::size_t>(repeatStart - literal);
        scanned = repeatEnd;
        // Too short a repeat stays in the pending literal as plain bytes.
        if (repeat <= (pending == 0 ? 2u : 3u)) continue;
        out = writeLiteral(out, literal, pending);
        out = writeRepeat(out, repeat, value);
        literal = repeatEnd;
    }
    return writeLiteral(out, literal, static_cast<std::size_t>(end - literal));
}

// A row is coded in one of two ways, with the same codes:
// - run by run: a scan 64 bytes at a time finds where runs of changed
//   bytes begin and end, and each run is coded in one step when short, or
//   by the packer above;
// - busy rows (many short runs, as in scrolling content): masks of the
//   changed bytes and of equal neighbours give, 64 bytes at a time, where
//   every code begins and of what kind, and the codes are gathered 32 or 16
//   bytes at a time with byte shuffles where the processor has them (AVX2,
//   else SSSE3; else one by one). A row is coded as busy when the row
//   before it was busy.
//
// One row's XOR values (old XOR new) and the positions where the row turns
// from unchanged to changed bytes or back, found many bytes at a time before
// the row's codes are written. Rows are at most 65,535 bytes; values and
// positions are followed by room for whole-word reads and writes past their
// end. (Plain values are read from the row itself, which allows the same.)
constexpr std::size_t kRowWords = 65535 / 64 + 2;
struct RowScratch {
    std::uint8_t values[kRowWords * 64 + 64];
    // Run starts and ends in turn: [edges[2k], edges[2k + 1]) is run k.
    std::uint16_t edges[kRowWords * 64 + 16];
    // For busy rows, bit i of word w: byte 64w + i changed; its value
    // equals the next one. A word of none follows the row's.
    std::uint64_t changed[kRowWords + 1];
    std::uint64_t pairs[kRowWords + 1];
    // Then where its codes begin, which are repeats and which bytes' values
    // are written. (Gathering 32 bytes at a time marks the row's end among
    // the starts too, at most in the word after the row's.)
    std::uint64_t starts[kRowWords];
    std::uint64_t repeats[kRowWords];
    std::uint64_t written[kRowWords];
    // The starts and where the last code ends, one word more.
    std::uint64_t ends[kRowWords + 1];
};
RowScratch scratch;

inline std::uint64_t lowBits(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The index of the lowest set bit of x below bit 63, else 63. With the top
// bit set, the compiler needs no test for zero and so no branch.
inline std::size_t lowestBit(std::uint64_t x) {
    return static_cast<std::size_t>(std::countr_zero(x | std::uint64_t{1} << 63));
}

// The number of set bits, counted without a library call where the machine
// has no instruction for it.
inline std::size_t setBits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * scan::kOnes) >> 56);
}

// Appends the positions of the set bits of `bits` (not 0), each plus `base`,
// at `to`; writes up to 16 entries past the last one. Returns the new end.
// (Bit 63 is found as the last set bit, or as the lowest bit of none: both
// give 63, and a position past the last is not counted.)
inline std::uint16_t* appendPositions(std::uint16_t* to, std::uint64_t bits, std::size_t base) {
    // One or two, as where a run or two cross the word, without counting.
    to[0] = static_cast<std::uint16_t>(base + lowestBit(bits));
    const std::uint64_t second = bits & (bits - 1);
    to[1] = static_cast<std::uint16_t>(base + lowestBit(second));
    if ((second & (second - 1)) == 0) return to + 1 + (second != 0);
    std::uint16_t* const end = to + setBits(bits);
    // Eight at a time, unconditionally: most words hold no more.
    for (;;) {
        for (int i = 0; i < 8; ++i) {
            to[i] = static_cast<std::uint16_t>(base + lowestBit(bits));
            bits &= bits - 1;
        }
        if (bits == 0) return end;
        to += 8;
    }
}

// Compares `count` bytes (16, 32, 48 or 64) of a row, 16 at a time: bit j
// of the result set where from[j] != to[j] and bit j of `keep` is. With
// xorValues stores their XOR at `values` where any such differ: a run's
// values all lie in such stretches, and what its codes read past its end is
// not used.
template <std::size_t count>
inline std::uint64_t scanWord(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* values, bool xorValues,
                              std::uint64_t keep = ~std::uint64_t{0}) {
    std::uint64_t equal = 0;
    if constexpr (count == 64) equal = scan::equalMask64(from, to);
    else
        for (std::size_t j = 0; j < count; j += 16) equal |= std::uint64_t{scan::equalMask16(from + j, to + j)} << j;
    const std::uint64_t changed = ~equal & keep;
    if (xorValues && changed != 0) {
        for (std::size_t j = 0; j < count; j += 8) {
            const std::uint64_t x = scan::load(from + j) ^ scan::load(to + j);
            std::memcpy(values + j, &x, 8);
        }
    }
    return changed;
}

// The row's last bytes after its whole words, 1 to 63 of them: only the
// 16-byte steps that hold them are read.
inline std::uint64_t scanRest(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* values, std::size_t rest,
                              bool xorValues) {
    const std::uint64_t keep = lowBits(rest);
    if (rest <= 16) return scanWord<16>(from, to, values, xorValues, keep);
    if (rest <= 32) return scanWord<32>(from, to, values, xorValues, keep);
    if (rest <= 48) return scanWord<48>(from, to, values, xorValues, keep);
    return scanWord<64>(from, to, values, xorValues, keep);
}

// Fills the scratch for the `count` bytes of a row. Returns the end of the
// edges (two for each run of changed bytes). Always inlined: on a row of one
// long run, a call costs about as much as the scan.
[[gnu::always_inline]] inline const std::uint16_t* scanRow(const std::uint8_t* oldRow, const std::uint8_t* newRow,
                                                           std::size_t count, bool xorValues) {
    std::uint16_t* edge = scratch.edges;
    std::uint64_t carry = 0;  // whether the byte before the word changed
    // Bit i of `turns` where byte base + i is the first of a run or the first
    // after one. A word changed throughout or not at all, like the byte
    // before it, has none: the common case in long runs and quiet stretches.
    auto addTurns = [&edge](std::uint64_t turns, std::size_t base) {
        if (turns != 0) edge = appendPositions(edge, turns, base);
    };
    const std::size_t words = count / 64, rest = count % 64;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t changed =
            scanWord<64>(oldRow + 64 * w, newRow + 64 * w, scratch.values + 64 * w, xorValues);
        addTurns(changed ^ (changed << 1 | carry), 64 * w);
        carry = changed >> 63;
    }
    if (rest == 0) {
        // A run ending with the row ends at its end.
        *edge = static_cast<std::uint16_t>(count);
        return edge + carry;
    }
    // The rest's bytes past the row never count as changed, so a run ending
    // with the row ends at the first of them. The rest reads on past the
    // row's end (spans allow that).
    const std::size_t base = 64 * words;
    const std::uint64_t changed = scanRest(oldRow + base, newRow + base, scratch.values + base, rest, xorValues);
    addTurns(changed ^ (changed << 1 | carry), base);
    return edge;
}

// Where the codes of 64 bytes of a row begin, and of which kind, from the
// masks. A run of changed values is coded as the packer's rule has it: its
// stretches of equal values are repeats when they hold 4 or more values, or
// 3 when they open the run or follow a repeat; the values between are
// literals. What a word needs of the one before it is carried over.
struct CodeStarts {
    std::uint64_t starts;   // bit i: a code begins at byte i
    std::uint64_t repeats;  // ... and it is a repeat
    std::uint64_t changed;  // ... (where clear, a skip; else a literal)
    std::uint64_t written;  // bit i: byte i's value is written (repeat or literal)
};

struct Carry {
    std::uint64_t changed = 0;    // bit 0: the last byte before changed
    std::uint64_t pair = 0;       // ... its value equals the first one here
    std::uint64_t repeat = 0;     // ... it opened a repeat
    std::uint64_t literal = 0;    // ... it belongs to a literal
    std::uint64_t rippling = 0;   // a repeat's end is being looked for
    std::uint64_t skipOpens = 1;  // an unchanged byte opens a skip (row start)
};

// Bit i where byte i continues the stretch of equal changed values that
// the byte before it is in.
inline std::uint64_t continuing(std::uint64_t changed, std::uint64_t pairs, std::uint64_t changedBefore,
                                std::uint64_t pairBefore) {
    return changed & (changed << 1 | changedBefore) & (pairs << 1 | pairBefore);
}

inline CodeStarts findCodeStarts(std::size_t word, std::uint64_t valid, Carry& carry) {
    const std::uint64_t changed = scratch.changed[word], pairs = scratch.pairs[word];
    // Two common words take a shortcut: one without a change (a skip may
    // open at its first byte), and one inside a long repeat, which begins
    // nothing and carries the repeat on.
    if (changed == 0) {
        const std::uint64_t skipStart = carry.skipOpens & valid;
        carry = Carry{};
        carry.skipOpens = 0;
        return {skipStart, 0, 0, 0};
    }
    if ((changed & pairs) == ~std::uint64_t{0} && (carry.changed & carry.pair & carry.rippling) != 0) {
        carry.repeat = 0;
        carry.literal = 0;
        return {0, 0, changed, 0};
    }
    const std::uint64_t same = continuing(changed, pairs, carry.changed, carry.pair);
    // The next word's first bytes, for stretches that reach into it.
    const std::uint64_t sameNext =
        continuing(scratch.changed[word + 1], scratch.pairs[word + 1], changed >> 63, pairs >> 63);
    const std::uint64_t stretchStarts = changed & ~same;
    const std::uint64_t three = stretchStarts & (same >> 1 | sameNext << 63) & (same >> 2 | sameNext << 62);
    const std::uint64_t four = three & (same >> 3 | sameNext << 61);
    const std::uint64_t runStarts = changed & ~(changed << 1 | carry.changed);
    std::uint64_t repeats = four | (three & runStarts);
    // Adding a repeat's second byte to the continuing bits carries through
    // the repeat to the byte after it: that byte, if it opens a stretch of
    // three, is a repeat too, and the carry goes on from there.
    std::uint64_t sum;
    bool carryOut;
    for (;;) {
        const std::uint64_t seconds = repeats << 1 | carry.repeat;
        carryOut = __builtin_add_overflow(same, seconds, &sum);
        carryOut |= __builtin_add_overflow(sum, carry.rippling, &sum);
        const std::uint64_t more = sum & ~same & three & ~repeats;
        if (more == 0) break;
        repeats |= more;
    }
    const std::uint64_t inRepeats = repeats | (same & ~sum);
    const std::uint64_t literal = changed & ~inRepeats;
    const std::uint64_t literalStarts = literal & ~(literal << 1 | carry.literal);
    const std::uint64_t skipStarts = ~changed & (changed << 1 | carry.skipOpens) & valid;
    carry.changed = changed >> 63;
    carry.pair = pairs >> 63;
    carry.repeat = repeats >> 63;
    carry.literal = literal >> 63;
    carry.rippling = carryOut;
    carry.skipOpens = carry.changed;
    return {skipStarts | repeats | literalStarts, repeats, changed, repeats | literal};
}

enum CodeKind : unsigned { kSkipCode, kLiteralCode, kRepeatCode };

// A row with a code for every kBusyCodeBytes bytes or fewer is busy. Rows
// of a picture are much alike, so the row after a busy one is coded as
// busy: one scan serves either way.
// Rows shorter than kBusyRowBytes are never busy: finding codes from the
// masks costs more per word than they hold.
constexpr std::size_t kBusyCodeBytes = 8;
constexpr std::size_t kBusyRowBytes = 64;

// Writes one code exactly, whatever its length.
inline std::uint8_t* writeCode(std::uint8_t* out, unsigned kind, const std::uint8_t* values, std::size_t count) {
    if (kind == kSkipCode) return writeSkip(out, static_cast<std::uint32_t>(count));
    if (kind == kRepeatCode) return writeRepeat(out, count, *values);
    return writeLiteral(out, values, count);
}

// What a short code of each kind is made of: the first byte's base, the
// longest count written short, the code's bytes besides its values, and
// which bits of the count give the number of values it carries.
struct ShortCode {
    std::uint8_t base, longest, fixed, values;
};
// clang-format off
constexpr ShortCode kShortCodes[] = {
    /* skip */    {kSkip,    kShortSkip,   1, 0},
    /* literal */ {kLiteral, 16,           1, 0xFF},
    /* repeat */  {kRepeat,  kShortRepeat, 2, 0},
};
// clang-format on

// Writes one code; a short one (a skip or repeat of up to 63, a literal of
// up to 16 values) as one byte and a 16-byte copy of the values, whatever
// its kind: a repeat's value is the first of them, and the bytes past the
// code are overwritten by the next one.
inline std::uint8_t* putShortCode(std::uint8_t* out, unsigned kind, const std::uint8_t* values, std::size_t count) {
    const ShortCode& code = kShortCodes[kind];
    if (count <= code.longest) {
        out[0] = static_cast<std::uint8_t>(code.base + count);
        std::memcpy(out + 1, values, 16);
        return out + code.fixed + (count & code.values);
    }
    return writeCode(out, kind, values, count);
}

// Fills the masks for the `count` bytes of a busy row, and a word of none
// after them, and makes its XOR values. Returns the number of words. Pairs
// only count where both bytes changed, so words without a change need
// none, and stale values past a changed stretch do no harm; the XOR values
// are all made before pairs are compared, as a pair reaches into the next
// word. Rows and values are readable 64 bytes past their end.
std::size_t scanMasks(const std::uint8_t* oldRow, const std::uint8_t* newRow, std::size_t count, bool xorValues) {
    const std::size_t words = count / 64, rest = count % 64;
    const std::size_t used = words + (rest != 0);
    for (std::size_t w = 0; w < words; ++w)
        scratch.changed[w] = scanWord<64>(oldRow + 64 * w, newRow + 64 * w, scratch.values + 64 * w, xorValues);
    if (rest != 0)
        scratch.changed[words] =
            scanRest(oldRow + 64 * words, newRow + 64 * words, scratch.values + 64 * words, rest, xorValues);
    scratch.changed[used] = 0;
    scratch.pairs[used] = 0;
    const std::uint8_t* values = xorValues ? scratch.values : newRow;
    for (std::size_t w = 0; w < used; ++w)
        scratch.pairs[w] = scratch.changed[w] == 0 ? 0 : scan::equalMask64(values + 64 * w, values + 64 * w + 1);
    return used;
}

// Writes a busy row's codes one by one from its masks, from the code that
// begins at byte `from` on.
std::uint8_t* putCodesOneByOne(const std::uint8_t* values, std::size_t count, std::size_t words, std::size_t unchanged,
                               std::uint8_t* out, std::size_t from) {
    // The code begun last: it ends where the next begins.
    const std::uint8_t* open = values + from;
    unsigned kind = static_cast<unsigned>(scratch.changed[from / 64] >> (from % 64) & 1) +
                    static_cast<unsigned>(scratch.repeats[from / 64] >> (from % 64) & 1);
    for (std::size_t w = from / 64; w < words; ++w) {
        const std::uint8_t* const word = values + 64 * w;
        const std::uint64_t changed = scratch.changed[w], repeats = scratch.repeats[w];
        std::uint64_t left = scratch.starts[w];
        if (w == from / 64) left &= ~lowBits(from % 64 + 1);
        for (; left != 0; left &= left - 1) {
            const auto i = static_cast<unsigned>(std::countr_zero(left));
            const std::uint8_t* const at = word + i;
            out = putShortCode(out, kind, open, static_cast<std::size_t>(at - open));
            kind = static_cast<unsigned>(changed >> i & 1) + static_cast<unsigned>(repeats >> i & 1);
            open = at;
        }
    }
    // The last code ends with the row; a skip takes the bytes beyond it too.
    const auto last = static_cast<std::size_t>(values + count - open);
    if (kind == kSkipCode) return writeSkip(out, static_cast<std::uint32_t>(last + unchanged));
    out = writeCode(out, kind, open, last);
    return writeSkip(out, static_cast<std::uint32_t>(unchanged));
}

#if defined(__x86_64__)
#define FLIPR_PACKED_CODES 1

// For each set of bits of a byte, the indices of those bits in order (the
// rest 0), and how many there are.
struct Selections {
    std::uint64_t indices[256];
    std::uint64_t highIndices[256];  // the same plus 8 in every byte, for a vector's high half
    std::uint8_t counts[256];
    constexpr Selections() : indices{}, highIndices{}, counts{} {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned k = 0;
            for (unsigned bit = 0; bit < 8; ++bit)
                if (m >> bit & 1) indices[m] |= std::uint64_t{bit} << (8 * k++);
            highIndices[m] = indices[m] + 0x0808080808080808ull;
            counts[m] = static_cast<std::uint8_t>(k);
        }
    }
};
constexpr Selections kSelections;

// Bytes 0xFF where bit 16q + j of the mask in `word` (a 64-bit mask in the
// low half) is set, else 0: bytes 2q and 2q + 1 spread over 8 bytes each.
template <int q>
[[gnu::target("ssse3")]] inline __m128i byteMask(__m128i word) {
    const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i spread =
        _mm_shuffle_epi8(word, _mm_set_epi8(2 * q + 1, 2 * q + 1, 2 * q + 1, 2 * q + 1, 2 * q + 1, 2 * q + 1, 2 * q + 1,
                                            2 * q + 1, 2 * q, 2 * q, 2 * q, 2 * q, 2 * q, 2 * q, 2 * q, 2 * q));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
}

// Stores the bytes of `candidates` that `keep` selects (bit j for byte j),
// in order, at `out`; writes 8 bytes past them at most. Returns their end.
[[gnu::target("ssse3")]] inline std::uint8_t* storeSelected(std::uint8_t* out, __m128i candidates, unsigned keep) {
    const unsigned low = keep & 0xFF, high = keep >> 8;
    const __m128i lowPicks = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kSelections.indices[low]));
    const __m128i highPicks = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kSelections.highIndices[high]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(candidates, lowPicks));
    out += kSelections.counts[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(candidates, highPicks));
    return out + kSelections.counts[high];
}

// The count of the code beginning at each byte of 16: the distance to the
// next code's start (or the row's end), found as a minimum over the bytes
// after it. `ends` marks the starts and the row's end; `after` is where the
// first of them past the 16 bytes lies, counted from their first.
[[gnu::target("ssse3")]] inline __m128i codeCounts(__m128i ends, unsigned after) {
    const __m128i index = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i none = _mm_set1_epi8(-1);
    // Each byte's own index where it is an end, else 255; then moved down
    // one, so that each byte sees only those after it.
    const __m128i marked = _mm_or_si128(index, _mm_andnot_si128(ends, none));
    __m128i next = _mm_alignr_epi8(_mm_cvtsi32_si128(static_cast<int>(after)), marked, 1);
    next = _mm_min_epu8(next, _mm_alignr_epi8(none, next, 1));
    next = _mm_min_epu8(next, _mm_alignr_epi8(none, next, 2));
    next = _mm_min_epu8(next, _mm_alignr_epi8(none, next, 4));
    next = _mm_min_epu8(next, _mm_alignr_epi8(none, next, 8));
    return _mm_sub_epi8(next, index);
}

// Masks of a word of the row, in the low half of each vector.
struct WordMasks {
    __m128i starts, ends, changed, repeats, written;
};

// Writes the codes beginning in bytes 16q to 16q + 15 of word w, and the
// values written there. Where a code beginning there is too long for its
// count to fit its first byte, writes only the values before the first
// code that begins there and sets `stopped`.
template <int q>
[[gnu::target("ssse3")]] inline std::uint8_t* putQuarter(std::uint8_t* out, const std::uint8_t* values, std::size_t w,
                                                         const WordMasks& masks, bool& stopped) {
    const std::uint64_t startBits = scratch.starts[w] >> (16 * q) & 0xFFFF;
    const std::uint64_t writtenBits = scratch.written[w] >> (16 * q) & 0xFFFF;
    // Inside a skip or a repeat nothing is written.
    if ((startBits | writtenBits) == 0) return out;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 64 * w + 16 * q));
    const __m128i starts = byteMask<q>(masks.starts);
    const __m128i changed = byteMask<q>(masks.changed);
    const __m128i repeats = byteMask<q>(masks.repeats);
    const __m128i written = byteMask<q>(masks.written);
    __m128i firsts = _mm_setzero_si128();
    if (startBits != 0) {
        // The first end past these bytes, in this word or the next.
        const std::uint64_t above = q < 3 ? scratch.ends[w] >> ((16 * q + 16) % 64) : 0;
        const auto after = static_cast<unsigned>(
            above != 0 ? 16 + std::countr_zero(above)
                       : 64 - 16 * q + std::countr_zero(scratch.ends[w + 1] | std::uint64_t{1} << 63));
        const __m128i counts = codeCounts(byteMask<q>(masks.ends), after);
        const __m128i tooLong = _mm_cmpeq_epi8(_mm_max_epu8(counts, _mm_set1_epi8(kShortSkip + 1)), counts);
        if (_mm_movemask_epi8(_mm_and_si128(tooLong, starts)) != 0) {
            // The values of a literal begun earlier still belong here.
            stopped = true;
            const auto before = static_cast<unsigned>(writtenBits & lowBits(std::countr_zero(startBits)));
            return storeSelected(out, bytes, before);
        }
        // First bytes: a skip's is its count, a literal's 0x80 plus it, a
        // repeat's 0x40 plus it (0x80 ^ 0xC0).
        const __m128i base =
            _mm_xor_si128(_mm_and_si128(changed, _mm_set1_epi8(static_cast<char>(kLiteral))),
                          _mm_and_si128(repeats, _mm_set1_epi8(static_cast<char>(kLiteral ^ kRepeat))));
        firsts = _mm_add_epi8(counts, base);
    }
    // Each byte's first byte, then its value.
    const auto keepLow = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi8(starts, written)));
    const auto keepHigh = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpackhi_epi8(starts, written)));
    out = storeSelected(out, _mm_unpacklo_epi8(firsts, bytes), keepLow);
    return storeSelected(out, _mm_unpackhi_epi8(firsts, bytes), keepHigh);
}

// putQuarter, or where it is stopped, the first code beginning in its 16
// bytes as the place to go on from, one code at a time.
template <int q>
[[gnu::target("ssse3")]] inline bool putQuarterOrStop(std::uint8_t*& out, const std::uint8_t* values, std::size_t w,
                                                      const WordMasks& masks, std::size_t& resume) {
    bool stopped = false;
    out = putQuarter<q>(out, values, w, masks, stopped);
    if (stopped) resume = 64 * w + 16 * q + static_cast<std::size_t>(std::countr_zero(scratch.starts[w] >> (16 * q)));
    return !stopped;
}

// Writes a busy row's codes 16 bytes at a time while they are short (each
// count fits its code's first byte): each byte of the row gives its code's
// first byte where a code begins and its value where the value is written,
// and the bytes given are gathered in order. Writes up to 16 bytes past
// the codes; masks are clear past the row. Returns the end of the codes
// written and sets `resume` to where a code too long stops it (or to
// `count` when none does).
[[gnu::target("ssse3")]] std::uint8_t* putCodesPacked(const std::uint8_t* values, std::size_t words, std::size_t count,
                                                      std::uint8_t* out, std::size_t& resume) {
    resume = count;
    for (std::size_t w = 0; w < words; ++w) {
        const auto vector = [](std::uint64_t bits) { return _mm_cvtsi64_si128(static_cast<long long>(bits)); };
        const WordMasks masks{vector(scratch.starts[w]), vector(scratch.ends[w]), vector(scratch.changed[w]),
                              vector(scratch.repeats[w]), vector(scratch.written[w])};
        if (!putQuarterOrStop<0>(out, values, w, masks, resume) ||
            !putQuarterOrStop<1>(out, values, w, masks, resume) ||
            !putQuarterOrStop<2>(out, values, w, masks, resume) || !putQuarterOrStop<3>(out, values, w, masks, resume))
            return out;
    }
    return out;
}

// Gathering codes from every byte pays where a code begins at least every
// kPackedCodeBytes bytes.
constexpr std::size_t kPackedCodeBytes = 6;

// storeSelected with the count taken by the processor rather than read.
[[gnu::target("avx2,popcnt")]] inline std::uint8_t* storeSelectedWide(std::uint8_t* out, __m128i candidates,
                                                                      unsigned keep) {
    const unsigned low = keep & 0xFF, high = keep >> 8 & 0xFF;
    const __m128i lowPicks = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kSelections.indices[low]));
    const __m128i highPicks = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kSelections.highIndices[high]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(candidates, lowPicks));
    out += std::popcount(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(candidates, highPicks));
    return out + std::popcount(high);
}

// Constants of the 32-byte steps, read from memory rather than built in
// registers at every use.
struct alignas(32) WideConstants {
    std::uint8_t picks[32];  // byte i / 8 of a 32-bit mask
    std::uint8_t bits[32];   // bit i % 8
    std::uint8_t index[32];  // each byte's place in its lane
    std::uint8_t literal[32], repeat[32], none[32];
    constexpr WideConstants() : picks{}, bits{}, index{}, literal{}, repeat{}, none{} {
        for (unsigned i = 0; i < 32; ++i) {
            picks[i] = static_cast<std::uint8_t>(i / 8);
            bits[i] = static_cast<std::uint8_t>(1u << (i % 8));
            index[i] = static_cast<std::uint8_t>(i % 16);
            literal[i] = 0x80;
            repeat[i] = 0xC0;
            none[i] = 0xFF;
        }
    }
};
constexpr WideConstants kWide;

[[gnu::target("avx2")]] inline __m256i wideConstant(const std::uint8_t (&bytes)[32]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The bits of 32 bytes' masks, one bit a byte, each in its byte, from a
// 32-bit mask in every 4 bytes of `mask`: bit j of byte i is the mask's bit
// 8 (i / 8) + j, so it is set where the mask has bit i (bits 0..15 in the
// low lane, 16..31 in the high one).
[[gnu::target("avx2")]] inline __m256i spread(__m256i mask) {
    return _mm256_and_si256(_mm256_shuffle_epi8(mask, wideConstant(kWide.picks)), wideConstant(kWide.bits));
}

// Bits 32h to 32h + 31 of a mask word, in every 4 bytes of a vector,
// straight from memory.
template <int h>
[[gnu::target("avx2")]] inline __m256i broadcastHalf(const std::uint64_t& word) {
    return _mm256_broadcastd_epi32(_mm_loadu_si32(reinterpret_cast<const std::uint8_t*>(&word) + 4 * h));
}

// Writes the codes beginning in bytes 32h to 32h + 31 of word w and the
// values written there. `whole`: every code begun in the word is written,
// and the row's end lies past it; else only where `startBits` and
// `writtenBits` (those bytes' bits of the word's masks) say. Each 16 bytes,
// a lane, find their counts as in codeCounts, from the starts, which here
// mark the row's end too; `nextEnd` is the first of them in the next word
// (63 for none). Every code begun there must be short.
template <int h, bool whole>
[[gnu::target("avx2,bmi,popcnt")]] inline std::uint8_t* putHalf(std::uint8_t* out, const std::uint8_t* values,
                                                                std::size_t w, std::uint32_t startBits,
                                                                std::uint32_t writtenBits, unsigned nextEnd) {
    // Inside a skip or a repeat nothing is written.
    if ((startBits | writtenBits) == 0) return out;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 64 * w + 32 * h));
    const __m256i bit = wideConstant(kWide.bits);
    // Where no code begins (nor the row ends), and where values are written.
    const __m256i notEnds = _mm256_cmpeq_epi8(spread(broadcastHalf<h>(scratch.starts[w])), _mm256_setzero_si256());
    const __m256i written = _mm256_cmpeq_epi8(spread(whole ? broadcastHalf<h>(scratch.written[w])
                                                           : _mm256_set1_epi32(static_cast<int>(writtenBits))),
                                              bit);
    __m256i firsts = _mm256_setzero_si256();
    if (startBits != 0) {
        const std::uint64_t ends = scratch.starts[w];
        const __m256i index = wideConstant(kWide.index);
        const __m256i none = wideConstant(kWide.none);
        const __m256i marked = _mm256_or_si256(index, notEnds);
        // The first end past each lane, counted from the lane's first byte
        // (no bit counts as 64).
        const auto low = static_cast<int>(
            16 + std::min<unsigned>(static_cast<unsigned>(_tzcnt_u64(ends >> (32 * h + 16))), 48 - 32 * h + nextEnd));
        const auto high = static_cast<int>(
            16 + (h == 0 ? std::min<unsigned>(static_cast<unsigned>(_tzcnt_u64(ends >> 32)), 32 + nextEnd) : nextEnd));
        __m256i next = _mm256_alignr_epi8(_mm256_setr_epi32(low, 0, 0, 0, high, 0, 0, 0), marked, 1);
        next = _mm256_min_epu8(next, _mm256_alignr_epi8(none, next, 1));
        next = _mm256_min_epu8(next, _mm256_alignr_epi8(none, next, 2));
        next = _mm256_min_epu8(next, _mm256_alignr_epi8(none, next, 4));
        next = _mm256_min_epu8(next, _mm256_alignr_epi8(none, next, 8));
        const __m256i counts = _mm256_sub_epi8(next, index);
        // First bytes as in putQuarter.
        const __m256i changed = _mm256_cmpeq_epi8(spread(broadcastHalf<h>(scratch.changed[w])), bit);
        const __m256i repeats = _mm256_cmpeq_epi8(spread(broadcastHalf<h>(scratch.repeats[w])), bit);
        const __m256i base = _mm256_xor_si256(_mm256_and_si256(changed, wideConstant(kWide.literal)),
                                              _mm256_and_si256(repeats, wideConstant(kWide.repeat)));
        firsts = _mm256_add_epi8(counts, base);
    }
    // Each byte's first byte, then its value; the unpacks work lane by lane,
    // so the low lane's two halves come before the high lane's. Where the
    // starts are all written, they are the ends' complement.
    std::uint32_t keepLow, keepHigh;
    if constexpr (whole) {
        keepLow =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(notEnds, written))) ^ 0x55555555u;
        keepHigh =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(notEnds, written))) ^ 0x55555555u;
    } else {
        const __m256i starts = _mm256_cmpeq_epi8(spread(_mm256_set1_epi32(static_cast<int>(startBits))), bit);
        keepLow = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(starts, written)));
        keepHigh = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(starts, written)));
    }
    const __m256i pairsLow = _mm256_unpacklo_epi8(firsts, bytes), pairsHigh = _mm256_unpackhi_epi8(firsts, bytes);
    out = storeSelectedWide(out, _mm256_castsi256_si128(pairsLow), keepLow);
    out = storeSelectedWide(out, _mm256_castsi256_si128(pairsHigh), keepHigh);
    // A row's last 16 bytes often end in the low lane.
    if ((startBits | writtenBits) >> 16 == 0) return out;
    out = storeSelectedWide(out, _mm256_extracti128_si256(pairsLow, 1), keepLow >> 16);
    return storeSelectedWide(out, _mm256_extracti128_si256(pairsHigh, 1), keepHigh >> 16);
}

// Writes a busy row's codes that begin before `stop` 32 bytes at a time,
// as putCodesPacked does; every one of them is short. Writes up to 8 bytes
// past the codes.
[[gnu::target("avx2,bmi,popcnt")]] std::uint8_t* putCodesWide(const std::uint8_t* values, std::size_t stop,
                                                              std::uint8_t* out) {
    const std::size_t words = (stop + 63) / 64;
    for (std::size_t w = 0; w + 1 < words; ++w) {
        const std::uint64_t startBits = scratch.starts[w], writtenBits = scratch.written[w];
        const auto nextEnd = static_cast<unsigned>(_tzcnt_u64(scratch.starts[w + 1] | std::uint64_t{1} << 63));
        out = putHalf<0, true>(out, values, w, static_cast<std::uint32_t>(startBits),
                               static_cast<std::uint32_t>(writtenBits), nextEnd);
        out = putHalf<1, true>(out, values, w, static_cast<std::uint32_t>(startBits >> 32),
                               static_cast<std::uint32_t>(writtenBits >> 32), nextEnd);
    }
    const std::size_t w = words - 1;
    const std::uint64_t keep = lowBits(stop - 64 * w);
    const std::uint64_t startBits = scratch.starts[w] & keep, writtenBits = scratch.written[w] & keep;
    const auto nextEnd = static_cast<unsigned>(_tzcnt_u64(scratch.starts[w + 1] | std::uint64_t{1} << 63));
    out = putHalf<0, false>(out, values, w, static_cast<std::uint32_t>(startBits),
                            static_cast<std::uint32_t>(writtenBits), nextEnd);
    return putHalf<1, false>(out, values, w, static_cast<std::uint32_t>(startBits >> 32),
                             static_cast<std::uint32_t>(writtenBits >> 32), nextEnd);
}

// Bit j set where a[j] == b[j], for j < 32.
[[gnu::target("avx2")]] inline std::uint32_t equalMask32(const std::uint8_t* a, const std::uint8_t* b) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)))));
}

// Bit j set where a[j] == b[j], for j < 64, 32 bytes a compare.
[[gnu::target("avx2")]] inline std::uint64_t equalMask64Wide(const std::uint8_t* a, const std::uint8_t* b) {
    return std::uint64_t{equalMask32(a, b)} | std::uint64_t{equalMask32(a + 32, b + 32)} << 32;
}

// scanMasks with 32-byte compares.
[[gnu::target("avx2")]] std::size_t scanMasksWide(const std::uint8_t* oldRow, const std::uint8_t* newRow,
                                                  std::size_t count, bool xorValues) {
    const std::size_t words = count / 64, rest = count % 64;
    const std::size_t used = words + (rest != 0);
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint8_t* const from = oldRow + 64 * w;
        const std::uint8_t* const to = newRow + 64 * w;
        const std::uint64_t changed = ~equalMask64Wide(from, to);
        scratch.changed[w] = changed;
        if (xorValues && changed != 0) {
            for (std::size_t j = 0; j < 64; j += 32) {
                const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + j)),
                                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + j)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(scratch.values + 64 * w + j), x);
            }
        }
    }
    if (rest != 0)
        scratch.changed[words] =
            scanRest(oldRow + 64 * words, newRow + 64 * words, scratch.values + 64 * words, rest, xorValues);
    scratch.changed[used] = 0;
    scratch.pairs[used] = 0;
    const std::uint8_t* values = xorValues ? scratch.values : newRow;
    for (std::size_t w = 0; w < used; ++w)
        scratch.pairs[w] = scratch.changed[w] == 0 ? 0 : equalMask64Wide(values + 64 * w, values + 64 * w + 1);
    return used;
}

Gathering widestOnThisProcessor() {
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt"))
        return Gathering::kVector32;
    if (__builtin_cpu_supports("ssse3")) return Gathering::kVector16;
    return Gathering::kOneByOne;
}
#else
Gathering widestOnThisProcessor() { return Gathering::kOneByOne; }
#endif

Gathering& gatheringInUse() {
    static Gathering way = widestOnThisProcessor();
    return way;
}

// Where a busy row's codes begin, which are repeats and which bytes' values
// are written, from its masks. Returns the number of codes.
[[gnu::always_inline]] inline std::size_t findRowCodes(std::size_t words, std::size_t count) {
    Carry carry;
    std::size_t found = 0;
    for (std::size_t w = 0; w < words; ++w) {
        // A word without a change inside a skip begins no code and
        // changes nothing that is carried.
        CodeStarts starts{0, 0, 0, 0};
        if (scratch.changed[w] != 0 || carry.changed != 0 || carry.skipOpens != 0)
            starts = findCodeStarts(w, lowBits(count - 64 * w), carry);
        scratch.starts[w] = starts.starts;
        scratch.repeats[w] = starts.repeats;
        scratch.written[w] = starts.written;
        found += setBits(starts.starts);
    }
    return found;
}

#if defined(FLIPR_PACKED_CODES)
// The busy row's last code: where it begins, and whether it is a skip.
struct LastCode {
    std::size_t at;
    bool skip;
};
inline LastCode lastCode(std::size_t words) {
    std::size_t lastWord = words - 1;
    while (scratch.starts[lastWord] == 0) --lastWord;  // the row's first byte begins a code
    const std::size_t at = 64 * lastWord + 63 - static_cast<std::size_t>(std::countl_zero(scratch.starts[lastWord]));
    return {at, (scratch.changed[at / 64] >> (at % 64) & 1) == 0};
}
#endif

// A busy row's codes (see encodeRow), found from the masks 64 bytes at a
// time. The output has room for 32 bytes past the row's codes. Adds the
// number of codes to `codes`.
[[gnu::noinline]] std::uint8_t* encodeBusyRow(const std::uint8_t* oldRow, const std::uint8_t* newRow, std::size_t count,
                                              std::size_t unchanged, std::uint8_t* out, bool xorValues,
                                              std::size_t& codes) {
    const std::size_t words = scanMasks(oldRow, newRow, count, xorValues);
    const std::uint8_t* values = xorValues ? scratch.values : newRow;
    const std::size_t found = findRowCodes(words, count);
    codes += found;
    std::size_t from = 0;
#if defined(FLIPR_PACKED_CODES)
    // The last code ends with the row, a skip past it with the bytes beyond.
    const LastCode last = lastCode(words);
    const std::size_t end = count + (last.skip ? unchanged : 0);
    if (found * kPackedCodeBytes > count && end - last.at <= kShortSkip && gatheringInUse() == Gathering::kVector16) {
        for (std::size_t w = 0; w < words; ++w) scratch.ends[w] = scratch.starts[w];
        scratch.ends[words] = 0;
        scratch.ends[end / 64] |= std::uint64_t{1} << (end % 64);
        out = putCodesPacked(values, words, count, out, from);
        if (from == count) return last.skip ? out : writeSkip(out, static_cast<std::uint32_t>(unchanged));
    }
#endif
    return putCodesOneByOne(values, count, words, unchanged, out, from);
}

#if defined(FLIPR_PACKED_CODES)
// encodeBusyRow with 32-byte vectors. Where the codes are gathered, the
// first code too long to gather is found beforehand from the gaps between
// code starts, and the codes from there on are written one by one.
[[gnu::noinline, gnu::target("avx2,bmi,popcnt")]] std::uint8_t* encodeBusyRowWide(
    const std::uint8_t* oldRow, const std::uint8_t* newRow, std::size_t count, std::size_t unchanged, std::uint8_t* out,
    bool xorValues, std::size_t& codes) {
    const std::size_t words = scanMasksWide(oldRow, newRow, count, xorValues);
    const std::uint8_t* values = xorValues ? scratch.values : newRow;
    // The codes as in findRowCodes, and on the way the last code's start
    // and the first code too long to gather: one whose next begins 64 or
    // more bytes after it (a word without a start may lie between them).
    Carry carry;
    std::size_t found = 0, last = 0, firstLong = count;
    for (std::size_t w = 0; w < words; ++w) {
        CodeStarts starts{0, 0, 0, 0};
        if (scratch.changed[w] != 0 || carry.changed != 0 || carry.skipOpens != 0)
            starts = findCodeStarts(w, lowBits(count - 64 * w), carry);
        scratch.starts[w] = starts.starts;
        scratch.repeats[w] = starts.repeats;
        scratch.written[w] = starts.written;
        found += static_cast<std::size_t>(std::popcount(starts.starts));
        if (starts.starts != 0) {
            const std::size_t first = 64 * w + static_cast<std::size_t>(_tzcnt_u64(starts.starts));
            if (first - last > kShortSkip && firstLong == count) firstLong = last;
            last = 64 * w + 63 - static_cast<std::size_t>(std::countl_zero(starts.starts));
        }
    }
    codes += found;
    if (found * kPackedCodeBytes <= count) return putCodesOneByOne(values, count, words, unchanged, out, 0);
    // The last code ends with the row, a skip past it with the bytes beyond.
    const bool lastIsSkip = (scratch.changed[last / 64] >> (last % 64) & 1) == 0;
    const std::size_t end = count + (lastIsSkip ? unchanged : 0);
    const std::size_t stop = firstLong != count ? firstLong : end - last <= kShortSkip ? count : last;
    // The starts serve as the ends: the row's end is marked among them only
    // where every code is gathered.
    scratch.starts[words] = 0;
    if (stop == count) scratch.starts[end / 64] |= std::uint64_t{1} << (end % 64);
    if (stop != 0) out = putCodesWide(values, stop, out);
    if (stop == count) return lastIsSkip ? out : writeSkip(out, static_cast<std::uint32_t>(unchanged));
    return putCodesOneByOne(values, count, words, unchanged, out, stop);
}
#endif

// Encodes `count` bytes of one rectangle row, followed by `unchanged` bytes
// that count as unchanged (the part of the rectangle beyond the row).
// Returns the output position after the codes. With `roomy` the output has
// room for 32 bytes past the row's codes, and short codes are written with
// whole-word stores that spill past their end, to be overwritten next;
// otherwise every code is written exactly. Runs are packed one by one, or,
// where `busy` says the last row was busy, codes are found from the masks;
// `busy` is then set for the next row: whether the row had more codes (or
// edges of runs) than `busyAbove`.
template <bool roomy>
std::uint8_t* encodeRow(const std::uint8_t* oldRow, const std::uint8_t* newRow, std::size_t count,
                        std::size_t unchanged, std::uint8_t* out, bool xorValues, std::size_t busyAbove, bool& busy) {
    if (roomy && busy) {
        std::size_t codes = 0;
#if defined(FLIPR_PACKED_CODES)
        if (gatheringInUse() == Gathering::kVector32)
            out = encodeBusyRowWide(oldRow, newRow, count, unchanged, out, xorValues, codes);
        else
#endif
            out = encodeBusyRow(oldRow, newRow, count, unchanged, out, xorValues, codes);
        busy = codes > busyAbove;
        return out;
    }
    const std::uint16_t* const edgesEnd = scanRow(oldRow, newRow, count, xorValues);
    // Plain values are the new row's own bytes, read in place; XOR values
    // were made by the scan.
    const std::uint8_t* values = xorValues ? scratch.values : newRow;
    busy = roomy && static_cast<std::size_t>(edgesEnd - scratch.edges) > busyAbove;
    std::size_t done = 0;  // the row's bytes before this are coded
    for (const std::uint16_t* edge = scratch.edges; edge != edgesEnd; edge += 2) {
        const std::size_t start = edge[0], end = edge[1];
        const std::size_t skip = start - done, run = end - start;
        done = end;
        // Longer runs, and every run where the buffer has no room to spare,
        // take the general packer.
        auto packGenerally = [&] {
            out = writeSkip(out, static_cast<std::uint32_t>(skip));
            out = packValues(values + start, run, out);
        };
        if (!roomy || run > 16) {
            packGenerally();
            continue;
        }
        // A run of up to 16 values is at most a repeat of its first values
        // and a literal of the rest, unless the rest holds a repeat too.
        // pairs: bit i where value i of the run equals value i + 1.
        const std::uint64_t pairs = scan::equalMask16(values + start, values + start + 1) & lowBits(run - 1);
        const std::size_t first = lowestBit(~pairs) + 1;  // values of the first kind
        // Three or more open a run as a repeat. (Arithmetic rather than a
        // choice: which way it goes is different from run to run.)
        const std::size_t head = first & (std::size_t{0} - (first >= 3));
        const std::uint64_t rest = pairs >> head;
        // Three equal opening the rest, or four anywhere in it, are a repeat.
        const std::uint64_t triples = rest & (rest >> 1);
        if ((skip > kShortSkip) | ((triples & ((triples >> 1) | 1)) != 0)) {
            packGenerally();
            continue;
        }
        // The skip, the repeat and the literal, each possibly empty; every
        // place is found from `out` in one step, so that one run's codes
        // wait little for the last run's.
        const std::size_t literal = run - head;
        const std::size_t skipBytes = skip != 0, repeatBytes = 2 * (head != 0);
        out[0] = static_cast<std::uint8_t>(skip);
        const std::uint16_t repeat = static_cast<std::uint16_t>((kRepeat + head) | values[start] << 8);
        std::memcpy(out + skipBytes, &repeat, 2);
        std::uint8_t* const literalCode = out + (skipBytes + repeatBytes);
        literalCode[0] = static_cast<std::uint8_t>(kLiteral + literal);
        std::memcpy(literalCode + 1, values + start + head, 16);
        out += skipBytes + repeatBytes + literal + (literal != 0);
    }
    return writeSkip(out, static_cast<std::uint32_t>(count - done + unchanged));
}

// The rectangle in bytes. The rectangle's rows always take rectBytes bytes of
// codes, so that a reader that knows only the entry parses the body; of those,
// `held` bytes from leftBytes on lie inside the picture's rows and the rest
// (a rectangle that reaches past the row) count as unchanged.
struct ByteRect {
    std::uint16_t rowBytes;
    std::uint16_t rectBytes;
    std::uint16_t leftBytes;
    std::uint16_t held;
    std::uint32_t rows;        // rectangle rows
    std::uint32_t rowsInside;  // of them, rows the picture has
};

ByteRect byteRect(const Picture& oldPicture, const FrameEntry& entry) {
    const std::uint8_t bits = oldPicture.bitsPerPixel;
    ByteRect rect{};
    rect.rowBytes = rowBytes(oldPicture);
    rect.rectBytes = static_cast<std::uint16_t>(static_cast<std::uint16_t>(entry.width * bits + 7) / 8);
    rect.leftBytes = static_cast<std::uint16_t>(static_cast<std::uint16_t>(entry.left * bits + 7) / 8);
    rect.held =
        rect.leftBytes >= rect.rowBytes
            ? std::uint16_t{0}
            : std::min<std::uint16_t>(rect.rectBytes, static_cast<std::uint16_t>(rect.rowBytes - rect.leftBytes));
    rect.rows = entry.height;
    rect.rowsInside =
        entry.top >= oldPicture.height ? 0u : std::min<std::uint32_t>(entry.height, oldPicture.height - entry.top);
    return rect;
}

// Every plane's rows of the rectangle, read in spans of as many rows as the
// sources give at once. Returns false when a span cannot be read. Rows without a byte inside the picture's rows are one
// skip code each.
bool encodeRows(RowSource& older, RowSource& newer, const ByteRect& rect, std::uint16_t top, std::uint8_t lastPlane,
                std::uint8_t*& out, const std::uint8_t* limit, bool xorValues) {
    // Rows whose codes end well before the buffer's end may be written with
    // stores that run past their codes.
    const std::size_t roomyRow = rowAllowance(rect.rectBytes) + 32;
    const std::size_t unchanged = rect.rectBytes - rect.held;
    const std::uint32_t inside = rect.held == 0 ? 0 : rect.rowsInside;
    const std::uint32_t perSpan = rowsPerSpan(older, newer, rect.held, rect.rowBytes);
    // A row is busy with more codes (or edges of runs, two a run) than this.
    const std::size_t busyAbove = rect.held >= kBusyRowBytes ? rect.held / kBusyCodeBytes : ~std::size_t{0};
    bool busy = false;
    for (unsigned k = 0; k <= lastPlane; ++k) {
        const auto plane = static_cast<std::uint8_t>(k);
        std::uint32_t offset = std::uint32_t{top} * rect.rowBytes + rect.leftBytes;
        for (std::uint32_t i = 0; i < inside;) {
            const std::uint32_t rows = std::min(perSpan, inside - i);
            const std::uint32_t span = (rows - 1) * rect.rowBytes + rect.held;
            const std::uint8_t* oldRows = readSpan(older, plane, offset, span);
            const std::uint8_t* newRows = readSpan(newer, plane, offset, span);
            if (oldRows == nullptr || newRows == nullptr) return false;
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::size_t at = std::size_t{r} * rect.rowBytes;
                const bool roomy = static_cast<std::size_t>(limit - out) >= roomyRow;
                out = roomy ? encodeRow<true>(oldRows + at, newRows + at, rect.held, unchanged, out, xorValues,
                                              busyAbove, busy)
                            : encodeRow<false>(oldRows + at, newRows + at, rect.held, unchanged, out, xorValues,
                                               busyAbove, busy);
            }
            i += rows;
            offset += rows * rect.rowBytes;
        }
        for (std::uint32_t i = inside; i < rect.rows; ++i) out = writeSkip(out, rect.rectBytes);
    }
    return true;
}

}  // namespace

Gathering widestGathering() {
    static const Gathering widest = widestOnThisProcessor();
    return widest;
}

Gathering useGathering(Gathering way) {
    gatheringInUse() = std::min(way, widestGathering());
    return gatheringInUse();
}

std::uint32_t encodeBufferBytes(const FrameEntry& entry, std::uint8_t bitsPerPixel, std::uint8_t lastPlane) {
    const std::uint32_t rectBytes =
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(bitsPerPixel * entry.width) + 7) / 8;
    const std::uint64_t size = std::uint64_t{rowAllowance(rectBytes)} * (std::uint32_t{lastPlane} + 1) * entry.height;
    // Saturates instead of wrapping, so a caller never sizes a buffer smaller
    // than the body; the ceiling leaves room for rounding up to paragraphs.
    constexpr std::uint32_t kCeiling = 0xFFFFFFF0u;
    return size > kCeiling ? kCeiling : static_cast<std::uint32_t>(size);
}

bool encodeDelta(RowSource& older, RowSource& newer, FrameEntry& entry, Paragraph buffer) {
    entry.length = 0;
    const Picture& oldPicture = *older.picture;
    const ByteRect rect = byteRect(oldPicture, entry);
    if (rect.rectBytes == 0 || rect.rows == 0) return true;
    std::uint8_t* const start = farBytes(buffer);
    std::uint8_t* out = start;
    // Without a byte of the rectangle inside the rows there is nothing to
    // read, so the temporary files are not even opened.
    const bool reading = rect.held != 0 && rect.rowsInside != 0;
    if (reading && !beginRows(older, newer, rect.held, rect.rowsInside, rect.rowBytes)) return false;
    const std::uint8_t* limit = start + encodeBufferBytes(entry, oldPicture.bitsPerPixel, oldPicture.lastPlane);
    const bool complete = encodeRows(older, newer, rect, entry.top, oldPicture.lastPlane, out, limit, xorMode != 0);
    if (reading) endRows(older, newer);
    if (!complete) return false;
    entry.length = static_cast<std::uint32_t>(out - start);
    return true;
}

bool encodeDelta(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry, Paragraph buffer) {
    RowSource older = rowsInMemory(oldPicture);
    RowSource newer = rowsInMemory(newPicture);
    return encodeDelta(older, newer, entry, buffer);
}

}  // namespace flipr
