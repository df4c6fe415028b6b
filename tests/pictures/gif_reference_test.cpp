// The GIF reader against a plain decoder written in this file straight from
// the format's rules: one code at a time, one pixel at a time, no windows,
// no fast paths. Both read random images (encoded by the test writer) and
// random code streams (valid and damaged), with random sub-block sizes,
// interlaced or not, with and without colour tables, and with every minimum
// code size from 2 to 9. The pictures must agree byte for byte, pixels the
// stream never reaches included, and so must the string stack the reader
// leaves in its released work area (memory allocated later starts with
// those bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pictures/gif_reader.h"
#include "pictures/palette.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"
#include "shell/startup.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/reader_test.h"

namespace flipr {
namespace {

using test::GifBytes;
using test::GifWriter;
using test::Rgb;
using test::SizedCode;
using Pixels = std::vector<std::uint8_t>;

// Far memory is filled with this before each read: pixels the stream never
// reaches keep it, and input bits taken from beyond the data read from the
// file would make codes that are not in the table.
constexpr std::uint8_t kUntouched = 0xFF;
constexpr unsigned kTable = 4096;

// --- The plain decoder ------------------------------------------------------

// Image rows (0 = top) in the order the stream fills them.
std::vector<unsigned> rowsInStreamOrder(unsigned height, bool interlaced) {
    std::vector<unsigned> rows;
    if (!interlaced) {
        for (unsigned r = 0; r < height; ++r) rows.push_back(r);
        return rows;
    }
    for (unsigned r = 0; r < height; r += 8) rows.push_back(r);
    for (unsigned r = 4; r < height; r += 8) rows.push_back(r);
    for (unsigned r = 2; r < height; r += 4) rows.push_back(r);
    for (unsigned r = 1; r < height; r += 2) rows.push_back(r);
    return rows;
}

struct Decoded {
    bool valid = false;
    Pixels image;  // top row first; kUntouched where no pixel was stored
    Pixels stack;  // the work area's string stack, top last
};

// The strings the reader stacks, each ending at the stack's top: a code not
// yet in the table, its whole string; a table code of five pixels or more,
// its string in words of four, the first word filled up below the string
// with its first pixel; a table code of one to four pixels, one word of the
// string and zeros, where it starts in a row's first three pixels, reaches
// the row's end, or comes once the image is complete. The literal after a
// clear stacks nothing.
void stackString(Pixels& stack, const Pixels& string, bool notInTable, bool shortInRow) {
    const std::size_t n = string.size();
    const std::size_t top = stack.size();
    if (notInTable) {
        std::copy(string.begin(), string.end(), stack.end() - static_cast<long>(n));
    } else if (n >= 5) {
        const std::size_t depth = (n + 3) / 4 * 4;
        std::fill(stack.end() - static_cast<long>(depth), stack.end() - static_cast<long>(n), string[0]);
        std::copy(string.begin(), string.end(), stack.end() - static_cast<long>(n));
    } else if (!shortInRow) {
        for (std::size_t i = 0; i < 4; ++i) stack[top - 4 + i] = i < n ? string[i] : 0;
    }
}

// Decodes the concatenated sub-block data. Damaged streams end as the reader
// documents: a code above the next free one, or a table code where there is
// no previous string, is invalid; data that runs out without the end code is
// accepted only when every pixel was stored.
Decoded plainDecode(const GifBytes& data, unsigned minimum, unsigned width, unsigned height, bool interlaced,
                    std::uint8_t offset) {
    Decoded out;
    out.image.assign(std::size_t{width} * height, kUntouched);
    out.stack.assign(kTable, kUntouched);
    const std::vector<unsigned> rows = rowsInStreamOrder(height, interlaced);
    std::size_t rowIndex = 0;
    unsigned column = 0;
    auto put = [&](unsigned value) {
        if (rowIndex == rows.size()) return;
        out.image[std::size_t{rows[rowIndex]} * width + column] = static_cast<std::uint8_t>(value + offset);
        if (++column == width) {
            column = 0;
            ++rowIndex;
        }
    };

    std::size_t bit = 0;
    const std::size_t bits = data.size() * 8;
    auto next = [&](unsigned size, unsigned& code) {
        if (bit + size > bits) return false;
        code = 0;
        for (unsigned i = 0; i < size; ++i, ++bit)
            if ((data[bit / 8] >> (bit % 8)) & 1u) code |= 1u << i;
        return true;
    };

    const unsigned clear = 1u << minimum;
    const unsigned end = clear + 1;
    const unsigned firstFree = clear + 2;
    unsigned prefix[kTable], suffix[kTable];
    unsigned size = minimum + 1, limit = 1u << size, nextFree = firstFree;
    bool havePrevious = false;
    unsigned previous = 0, firstChar = 0;
    unsigned stack[kTable + 1];  // one code's string, last pixel first
    Pixels string;               // the same, first pixel first, as stored
    for (;;) {
        unsigned code = 0;
        if (!next(size, code)) {
            out.valid = rowIndex == rows.size();
            return out;
        }
        if (code == end) {
            out.valid = true;
            return out;
        }
        if (code == clear) {
            size = minimum + 1;
            limit = 1u << size;
            nextFree = firstFree;
            havePrevious = false;
            continue;
        }
        if (!havePrevious) {
            if (code > clear) return out;
            put(code & 0xFF);
            previous = code;
            firstChar = code & 0xFF;
            havePrevious = true;
            continue;
        }
        if (code > nextFree) return out;
        std::size_t depth = 0;
        unsigned k = code;
        if (code == nextFree) {
            stack[depth++] = firstChar;
            k = previous;
        }
        while (k >= firstFree) {
            stack[depth++] = suffix[k];
            k = prefix[k];
        }
        stack[depth++] = k & 0xFF;
        const unsigned first = stack[depth - 1];
        string.clear();
        for (std::size_t i = depth; i > 0; --i) string.push_back(static_cast<std::uint8_t>(stack[i - 1] + offset));
        const bool inRow = rowIndex < rows.size() && column >= 3 && column + depth < width;
        stackString(out.stack, string, code == nextFree, inRow);
        while (depth > 0) put(stack[--depth]);
        if (nextFree < kTable) {
            prefix[nextFree] = previous;
            suffix[nextFree] = first;
            ++nextFree;
            if (nextFree == limit && size < 12) {
                ++size;
                limit *= 2;
            }
        }
        previous = code;
        firstChar = first;
    }
}

// --- Random inputs ----------------------------------------------------------

using Random = std::mt19937;

unsigned below(Random& random, unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); }
bool chance(Random& random, unsigned percent) { return below(random, 100) < percent; }

// A code stream made code by code with the widths a decoder reads: mostly
// codes that are in the table, with strings made longer and longer by codes
// that are not in it yet, now and then a clear; when `damage` is set one
// code that no decoder can take (above the next free one, or a table code
// right after a clear) is put somewhere.
std::vector<SizedCode> randomCodes(Random& random, unsigned minimum, std::size_t count, unsigned clearPercent,
                                   unsigned growPercent, bool damage, bool endCode) {
    const unsigned clear = 1u << minimum;
    const unsigned firstFree = clear + 2;
    const std::size_t damageAt = damage ? below(random, static_cast<unsigned>(count)) : count;
    std::vector<SizedCode> codes;
    unsigned size = minimum + 1, nextFree = firstFree;
    bool havePrevious = false;
    if (chance(random, 80)) codes.push_back({static_cast<std::uint16_t>(clear), static_cast<std::uint8_t>(size)});
    for (std::size_t i = 0; i < count; ++i) {
        if (i == damageAt) {
            unsigned bad = havePrevious ? nextFree + 1 + below(random, 3) : firstFree + below(random, 3);
            if (bad >= (1u << size)) bad = havePrevious ? nextFree + 1 : firstFree;
            if (bad < (1u << size)) {
                codes.push_back({static_cast<std::uint16_t>(bad), static_cast<std::uint8_t>(size)});
                return codes;  // what follows is never read
            }
        }
        if (chance(random, clearPercent)) {
            codes.push_back({static_cast<std::uint16_t>(clear), static_cast<std::uint8_t>(size)});
            size = minimum + 1;
            nextFree = firstFree;
            havePrevious = false;
            continue;
        }
        unsigned code;
        const unsigned pick = below(random, 100);
        const unsigned literalPercent = (100 - growPercent) / 3;
        if (havePrevious && pick < growPercent && nextFree < kTable) {
            code = nextFree;  // not in the table yet: the previous string and one more pixel
        } else if (!havePrevious || nextFree == firstFree || pick < growPercent + literalPercent) {
            code = below(random, clear);  // a literal
        } else if (pick < 100 - literalPercent) {
            // A recent, long string: the newest keeps the string growing.
            code = nextFree - 1 - (growPercent > 50 ? 0 : below(random, std::min(8u, nextFree - firstFree)));
        } else {
            code = firstFree + below(random, nextFree - firstFree);
        }
        codes.push_back({static_cast<std::uint16_t>(code), static_cast<std::uint8_t>(size)});
        if (havePrevious && nextFree < kTable) {
            ++nextFree;
            if (nextFree == (1u << size) && size < 12) ++size;
        }
        havePrevious = true;
    }
    if (endCode) codes.push_back({static_cast<std::uint16_t>(clear + 1), static_cast<std::uint8_t>(size)});
    return codes;
}

// The image data cut into sub-blocks of random sizes, then the zero length.
GifBytes randomSubBlocks(Random& random, const GifBytes& data) {
    GifBytes out;
    const unsigned largest = chance(random, 30) ? 1 + below(random, 8) : 255;
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t n = std::min<std::size_t>(1 + below(random, largest), data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        at += n;
    }
    out.push_back(0);
    return out;
}

std::vector<Rgb> randomTable(Random& random, std::size_t entries) {
    std::vector<Rgb> table(entries);
    for (Rgb& c : table)
        c = Rgb{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                static_cast<std::uint8_t>(random())};
    return table;
}

struct Case {
    std::uint16_t width = 1, height = 1;
    bool interlaced = false;
    unsigned minimum = 2;
    std::vector<Rgb> global, local;
    GifBytes data;  // the LZW data, before it is cut into sub-blocks
};

// --- The comparison ---------------------------------------------------------

class GifReference : public test::ReaderTest {
protected:
    GifReference() : ReaderTest(readGif, "r.gif") {}

    // Returns where the free memory starts.
    static Paragraph fillFreeFarMemory(std::uint8_t value) {
        farFree(farAlloc(1));
        const std::uint16_t largest = farLargestFree();
        const Paragraph all = farAlloc(largest);
        if (all == 0) return 0;
        std::memset(farBytes(all), value, std::size_t{largest} * 16);
        farFree(all);
        farLargestFree();
        return all;
    }

    // Reads the case with the reader and with the plain decoder; they must
    // agree on validity, every pixel and the palette block, and the reader
    // must give back everything else it took.
    void compare(Random& random, const Case& c, const std::string& name) {
        SCOPED_TRACE(name);
        GifWriter w;
        w.header(c.width, c.height, c.global.size()).colours(c.global);
        if (chance(random, 30)) w.extension(0xF9, {GifBytes{0x05, 0x2C, 0x00, 0x2C}});
        w.descriptor(0, 0, c.width, c.height, c.local.size(), c.interlaced).colours(c.local);
        w.raw({static_cast<std::uint8_t>(c.minimum)}).raw(randomSubBlocks(random, c.data)).trailer();

        const std::vector<Rgb>& table = c.local.empty() ? c.global : c.local;
        const std::uint8_t offset = table.empty() ? paletteOffset : static_cast<std::uint8_t>(256 - table.size());
        const Decoded want = plainDecode(c.data, c.minimum, c.width, c.height, c.interlaced, offset);

        ASSERT_TRUE(resetProgramState());
        paletteOffset = offset;  // for files without a table: the offset in force
        const Paragraph first = fillFreeFarMemory(kUntouched);
        ASSERT_NE(first, 0);
        // The picture's block comes first in free far memory, the work area
        // right after it.
        const Paragraph area = static_cast<Paragraph>(first + paragraphsFor(std::uint32_t{c.width} * c.height) + 1);
        mark();
        Picture* picture = read(w.bytes());
        const std::uint8_t* stack = farBytes(area) + offsetof(LzwWorkArea, stack);
        EXPECT_EQ(Pixels(stack, stack + kTable), want.stack) << "string stack";

        if (!want.valid) {
            EXPECT_EQ(picture, nullptr);
            EXPECT_EQ(loadError, kLoadInvalid);
            freePicture(picture);
        } else {
            ASSERT_NE(picture, nullptr) << "loadError " << loadError;
            EXPECT_EQ(loadError, kLoadOk);
            ASSERT_EQ(picture->width, c.width);
            ASSERT_EQ(picture->height, c.height);
            const std::uint8_t* plane = farBytes(picture->pixels);
            for (unsigned r = 0; r < c.height; ++r) {
                const std::uint8_t* row = plane + std::size_t{c.height - 1u - r} * c.width;
                const Pixels got(row, row + c.width);
                const Pixels expected(want.image.begin() + static_cast<long>(std::size_t{r} * c.width),
                                      want.image.begin() + static_cast<long>(std::size_t{r + 1} * c.width));
                ASSERT_EQ(got, expected) << "image row " << r;
            }
            if (table.empty()) {
                EXPECT_EQ(picture->palette, 0);
            } else {
                Pixels palette(769);
                palette[0] = kPalette256;
                defaultPalette(palette.data() + 1);
                for (std::size_t i = 0; i < table.size(); ++i) {
                    palette[1 + 3 * (offset + i)] = static_cast<std::uint8_t>(table[i].r >> 2);
                    palette[2 + 3 * (offset + i)] = static_cast<std::uint8_t>(table[i].g >> 2);
                    palette[3 + 3 * (offset + i)] = static_cast<std::uint8_t>(table[i].b >> 2);
                }
                ASSERT_NE(picture->palette, 0);
                EXPECT_EQ(Pixels(nearBytes(picture->palette), nearBytes(picture->palette) + 769), palette);
            }
            freePicture(picture);
        }
        expectReleased(name);
    }

    // A geometry and colour tables at random: small and odd sizes (rows of
    // 1 to 3 pixels take other paths than long ones), no table (the offset
    // left by an earlier file), a global, a local or both.
    static Case randomFrame(Random& random, unsigned minimum) {
        Case c;
        c.minimum = minimum;
        const unsigned shape = below(random, 4);
        c.width =
            static_cast<std::uint16_t>(shape == 0 ? 1 + below(random, 4) : 1 + below(random, shape == 3 ? 400 : 40));
        c.height = static_cast<std::uint16_t>(1 + below(random, shape == 3 ? 60 : 40));
        c.interlaced = chance(random, 50);
        const std::size_t entries = std::size_t{2} << below(random, 8);
        switch (below(random, 4)) {
            case 0: break;
            case 1: c.global = randomTable(random, entries); break;
            case 2: c.local = randomTable(random, entries); break;
            default:
                c.global = randomTable(random, std::size_t{2} << below(random, 8));
                c.local = randomTable(random, entries);
        }
        return c;
    }
};

std::string describe(const char* kind, unsigned minimum, int round, const Case& c) {
    return std::string(kind) + ", minimum " + std::to_string(minimum) + ", round " + std::to_string(round) + ", " +
           std::to_string(c.width) + "x" + std::to_string(c.height) + (c.interlaced ? " interlaced" : "");
}

// Images encoded by the test writer, noisy or in long runs, with or without
// the leading clear and the end code, clearing the full table or keeping it.
TEST_F(GifReference, EncodedImagesDecodeLikeThePlainDecoder) {
    Random random(20240601);
    for (unsigned minimum = 2; minimum <= 9; ++minimum) {
        for (int round = 0; round < 40; ++round) {
            Case c = randomFrame(random, minimum);
            const unsigned values = std::min(1u << minimum, 256u);
            std::size_t count = std::size_t{c.width} * c.height;
            if (chance(random, 20)) count = below(random, static_cast<unsigned>(count) + 1);  // stops early
            if (chance(random, 10)) count += below(random, 300);                              // runs past the image
            Pixels stream(count);
            // Noise, short runs, or long runs (whose strings grow long).
            const unsigned change = std::vector<unsigned>{100000, 5000, 50}[below(random, 3)];
            std::uint8_t value = 0;
            for (auto& p : stream) {
                if (below(random, 100000) < change) value = static_cast<std::uint8_t>(below(random, values));
                p = value;
            }
            const test::LzwOptions options{chance(random, 85), chance(random, 85), chance(random, 50)};
            c.data = test::lzwEncode(stream, static_cast<std::uint8_t>(minimum), options);
            compare(random, c, describe("image", minimum, round, c));
            if (HasFatalFailure()) return;
        }
    }
}

// Random code streams: strings that grow by the not-yet-made code, clears
// now and then or never (the table fills and stays full), the end code or
// none, and damaged codes.
TEST_F(GifReference, RandomCodeStreamsDecodeLikeThePlainDecoder) {
    Random random(77031);
    for (unsigned minimum = 2; minimum <= 9; ++minimum) {
        for (int round = 0; round < 60; ++round) {
            Case c = randomFrame(random, minimum);
            // Now and then a stream that fills the table without a clear
            // and runs over several input windows before a picture large
            // enough for it is complete, or one whose strings grow to
            // thousands of pixels.
            const bool fillTable = chance(random, 15);
            if (fillTable) {
                c.width = static_cast<std::uint16_t>(200 + below(random, 440));
                c.height = static_cast<std::uint16_t>(100 + below(random, 300));
            }
            const bool longStrings = chance(random, 10);
            const std::size_t count =
                fillTable ? 4200 + below(random, 4000) : 1 + below(random, longStrings ? 2500 : 900);
            const unsigned clearPercent = fillTable || longStrings ? 0 : below(random, 4);
            const unsigned growPercent = longStrings ? 99 + below(random, 2) : 15;
            const bool damage = chance(random, 20);
            const bool endCode = chance(random, 85);
            const std::vector<SizedCode> codes =
                randomCodes(random, minimum, count, clearPercent, growPercent, damage, endCode);
            c.data = test::packSizedCodes(codes);
            // Without an end code the data may also end in a cut code of
            // up to 15 bits.
            if (!endCode) {
                const unsigned extra = below(random, 3);
                for (unsigned i = 0; i < extra; ++i) c.data.push_back(static_cast<std::uint8_t>(random()));
            }
            compare(random, c, describe(damage ? "damaged codes" : "codes", minimum, round, c));
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace flipr
