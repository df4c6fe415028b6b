// GIF decoding speed: readGif on realistic 320 x 200 and 640 x 480 pictures,
// and on the other kinds of file a decoder meets (interlaced rows, 2 and 16
// colours with small code sizes, frequent clear codes), and, when the
// library is present, the reference decoder (giflib 5) on the same files in
// the same run.
//
// The files are made here by a plain LZW encoder (clear code when the table
// is full, or every so many codes, 255-byte sub-blocks, as common encoders
// write them) and put in the temporary directory. Before timing, both
// decoders' pixels are compared once.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "pictures/readers.h"
#include "platform/machine.h"
#include "runtime/file_layer.h"
#include "shell/startup.h"

#ifdef FLIPR_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds one byte per pixel with no padding between rows, so pixel (x, y) is at y * width + x.
struct Image {
    int width;
    int height;
    Bytes pixels;  // top row first
};

// A xorshift generator: the same seed gives the same picture on every run, so timings compare like
// with like. The seed must not be 0, because shifts and XORs of 0 stay 0.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    std::uint32_t state_;
};

// A game screen: a vertical gradient in 32 shades with light dithering
// noise, and a few dozen flat-coloured sprites with outlines over it.
Image spriteScreen(int width, int height) {
    // The picture must be wider than 39 and taller than 31, the largest sprite size, or the modulo
    // that places a sprite would have no positive range.
    Image image{width, height, Bytes(std::size_t(width) * height)};
    Noise noise(12345);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The gradient gives 0 to 31, and about one pixel in five is raised by one. The last
            // band could so reach 32, which the cap brings back to 31, below the sprites' colours.
            int shade = y * 32 / height + int(noise.next() % 5 == 0);
            image.pixels[std::size_t(y) * width + x] = static_cast<std::uint8_t>(std::min(shade, 31));
        }
    for (int s = 0; s < 40; ++s) {
        const int w = 8 + int(noise.next() % 32), h = 8 + int(noise.next() % 24);
        const int x0 = int(noise.next() % unsigned(width - w)), y0 = int(noise.next() % unsigned(height - h));
        const std::uint8_t body = static_cast<std::uint8_t>(32 + noise.next() % 200), edge = 255;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Distances from the centre are doubled so that an odd width or height needs no
                // fraction. The ellipse equation is multiplied through by w * w * h * h, which
                // keeps the test in whole numbers.
                const int dx = 2 * x - w, dy = 2 * y - h;
                const int d = dx * dx * h * h + dy * dy * w * w, r = w * w * h * h;
                if (d > r) continue;
                // The outline is where the squared distance exceeds three quarters of the limit,
                // so its thickness grows with the sprite.
                image.pixels[std::size_t(y0 + y) * width + x0 + x] = d > r * 3 / 4 ? edge : body;
            }
    }
    return image;
}

// Photo-like: smooth colour fields with grain, using all 256 entries.
Image photo(int width, int height) {
    Image image{width, height, Bytes(std::size_t(width) * height)};
    Noise noise(777);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int field = (x * 3 + y * 2) / 7 + ((x / 40 + y / 30) % 3) * 40;
            const int grain = int(noise.next() % 9) - 4;
            // The mask wraps values outside a byte: at the top left corner field is 0, and a grain
            // of -4 becomes 252.
            image.pixels[std::size_t(y) * width + x] = static_cast<std::uint8_t>((field + grain) & 0xFF);
        }
    return image;
}

// Keeps `colours` values (a power of two): the picture as a file with a
// small colour table would hold it.
Image fewColours(Image image, unsigned colours) {
    // For a power of two this keeps the low bits, so each value fits the smaller colour table:
    // with 16 colours, 37 becomes 5.
    for (auto& p : image.pixels) p = static_cast<std::uint8_t>(p % colours);
    return image;
}

// Image rows (0 = top) in the order the stream holds them.
std::vector<int> streamRows(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int r = 0; r < height; ++r) rows.push_back(r);
        return rows;
    }
    // Four passes that together visit each row once. A height of 10 gives 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9.
    for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int r = first; r < height; r += step) rows.push_back(r);
    return rows;
}

// Two-colour pictures still use a minimum of 2, since GIF allows no smaller code size for them;
// their table then has four entries.
struct Encoding {
    int minimumCodeSize = 8;  // colours = 2^minimum (at least 2 bits)
    bool interlaced = false;
    int clearEvery = 0;  // codes between clear codes; 0: when the table is full
};

// A plain GIF encoder with a global table of 2^minimum colours.
Bytes encodeGif(const Image& image, const Encoding& how = {}) {
    // The picture needs at least one pixel, and its values must be below 2^minimum, because a
    // pixel's value serves directly as its first LZW code.
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&out](int v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    word(image.width);
    word(image.height);
    const int m = how.minimumCodeSize;
    // The high bit announces a global colour table and the low three bits give its size as 2^(n +
    // 1): m = 8 gives 0xF7 and 256 entries. The two zeros are the background index and the aspect
    // ratio.
    out.insert(out.end(), {std::uint8_t(0xF0 | (m - 1)), 0, 0});
    for (int i = 0; i < (1 << m); ++i)
        out.insert(out.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    out.push_back(',');
    word(0);
    word(0);
    word(image.width);
    word(image.height);
    out.push_back(how.interlaced ? 0x40 : 0);
    out.push_back(std::uint8_t(m));

    // Rows are put in stream order before compression, since LZW strings run on from one stored
    // row into the next.
    Bytes pixels;
    for (const int r : streamRows(image.height, how.interlaced))
        pixels.insert(pixels.end(), image.pixels.begin() + long(r) * image.width,
                      image.pixels.begin() + long(r + 1) * image.width);
    // Codes below clear are single pixels, clear + 1 ends the data and clear + 2 is the first free
    // string. With m = 8 these are 256, 257 and 258, starting at 9 bits.
    const int clear = 1 << m;
    Bytes data;
    std::uint32_t bits = 0;
    int used = 0, size = m + 1, nextFree = clear + 2, sinceClear = 0;
    // Packs codes from the low bit up. Fewer than 8 bits wait between calls and a code has at most
    // 12, so the 32-bit store cannot overflow. Codes 4 and 1 at 3 bits give 4 + (1 << 3) = 12.
    auto put = [&](int code) {
        bits |= std::uint32_t(code) << used;
        used += size;
        while (used >= 8) {
            data.push_back(std::uint8_t(bits));
            bits >>= 8;
            used -= 8;
        }
    };
    // Direct lookup with a slot for every pair of 12-bit prefix and pixel; -1 marks a string not
    // yet in the table.
    std::vector<std::int16_t> table(4096 * 256, -1);  // (prefix, pixel) -> code
    put(clear);
    int string = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const int pixel = pixels[i];
        const std::int16_t found = table[std::size_t(string) * 256 + pixel];
        if (found >= 0) {
            string = found;
            continue;
        }
        // The string can't be extended by this pixel, so its code goes out before the table or the
        // code width changes.
        put(string);
        if (how.clearEvery > 0 && ++sinceClear == how.clearEvery) {
            // The clear code must go out at the old width, as the decoder narrows only after
            // reading it. No entry is made for the current pair, because the decoder starts afresh
            // too.
            put(clear);
            std::fill(table.begin(), table.end(), -1);
            nextFree = clear + 2;
            size = m + 1;
            sinceClear = 0;
        } else if (nextFree < 4096) {
            // With m = 8, entry 511 still leaves 9-bit codes, while making entry 512 moves to 10
            // bits. At 12 bits the width stays put.
            table[std::size_t(string) * 256 + pixel] = std::int16_t(nextFree);
            // The decoder widens one code later than the encoder makes the entry.
            if (nextFree++ == (1 << size) && size < 12) ++size;
        } else {
            // All 4096 codes are taken, so the table is dropped and learning starts again with the
            // next string.
            put(clear);
            std::fill(table.begin(), table.end(), -1);
            nextFree = clear + 2;
            size = m + 1;
        }
        // The pixel that broke the match begins the next string, after a clear code as well, so no
        // pixel is lost.
        string = pixel;
    }
    put(string);
    // The decoder adds an entry on reading the last string's code although none is made here. If
    // that brings it to a width limit, such as 512 at 9 bits, the end code must be one bit wider.
    if (nextFree == (1 << size) && size < 12) ++size;
    put(clear + 1);
    if (used > 0) data.push_back(std::uint8_t(bits));
    // Each sub-block carries its length in one byte: 600 bytes become blocks of 255, 255 and 90.
    // The zero length written afterwards ends the chain.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    out.push_back(0);
    out.push_back(';');
    return out;
}

struct Sample {
    std::string path;
    Image image;
    // Size of the compressed file, the basis of the bytes-per-second figures; items per second
    // count pixels instead.
    std::size_t fileBytes;
    bool interlaced;
    std::uint8_t offset;  // readGif raises pixels by 256 - colours
};

// The order must match the list of kinds in sample(), as one index selects both the name and the
// picture.
const char* const kSampleNames[] = {"sprites_320x200",    "photo_320x200",        "sprites_640x480",
                                    "photo_640x480",      "sprites_interlaced",   "two_colours_320x200",
                                    "16_colours_640x350", "photo_clear_every_256"};
constexpr int kSamples = 8;

// The first call makes all eight files and later calls reuse them. Benchmarks call this before
// their timed loops, so encoding is not measured.
const Sample& sample(int which) {
    static const std::vector<Sample> samples = [] {
        const std::pair<Image, Encoding> kinds[kSamples] = {
            {spriteScreen(320, 200), {}},
            {photo(320, 200), {}},
            {spriteScreen(640, 480), {}},
            {photo(640, 480), {}},
            {spriteScreen(320, 200), {8, true, 0}},
            {fewColours(photo(320, 200), 2), {2, false, 0}},
            {fewColours(spriteScreen(640, 350), 16), {4, false, 0}},
            {photo(320, 200), {8, false, 256}},
        };
        std::vector<Sample> made;
        const char* base = std::getenv("TMPDIR");
        for (int i = 0; i < kSamples; ++i) {
            // The process id in the name keeps runs at the same time from overwriting each other's
            // files.
            const std::string path = std::string(base && *base ? base : "/tmp") + "/flipr-bench-" + kSampleNames[i] +
                                     "-" + std::to_string(getpid()) + ".gif";
            const Bytes bytes = encodeGif(kinds[i].first, kinds[i].second);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
            std::fclose(f);
            // The offset follows the table size, not the colours used: the two-colour sample has
            // four entries and gets 252, the 16-colour one 240, and a full table 0.
            made.push_back({path, kinds[i].first, bytes.size(), kinds[i].second.interlaced,
                            std::uint8_t(256 - (1 << kinds[i].second.minimumCodeSize))});
        }
        return made;
    }();
    return samples[std::size_t(which)];
}

void checkFlipr(const Sample& s) {
    flipr::resetProgramState();
    const flipr::FileHandle handle = flipr::openFile(s.path.c_str(), "rb");
    flipr::Picture* picture = flipr::readGif(handle);
    flipr::closeFile(handle);
    if (picture == nullptr) std::abort();
    for (int r = 0; r < s.image.height; ++r) {
        // readGif's picture is stored bottom row first, so row 0 of the sample is compared with
        // the last stored row.
        const std::uint8_t* row =
            flipr::farBytes(picture->pixels) + std::size_t(s.image.height - 1 - r) * s.image.width;
        for (int c = 0; c < s.image.width; ++c)
            if (row[c] != std::uint8_t(s.image.pixels[std::size_t(r) * s.image.width + c] + s.offset)) {
                std::fprintf(stderr, "readGif differs at %d,%d in %s\n", c, r, s.path.c_str());
                std::abort();
            }
    }
    flipr::freePicture(picture);
}

void BM_readGif(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    checkFlipr(s);
    // The check has already used the program's state, so it is reset before timing starts.
    flipr::resetProgramState();
    for (auto _ : state) {
        // Opening, closing and freeing are part of the measured time. Freeing in each pass keeps
        // the pictures from piling up in memory.
        const flipr::FileHandle handle = flipr::openFile(s.path.c_str(), "rb");
        flipr::Picture* picture = flipr::readGif(handle);
        flipr::closeFile(handle);
        benchmark::DoNotOptimize(picture);
        flipr::freePicture(picture);
    }
    state.SetLabel(kSampleNames[state.range(0)]);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * s.image.width * s.image.height);
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.fileBytes));
}
BENCHMARK(BM_readGif)->DenseRange(0, kSamples - 1)->Unit(benchmark::kMicrosecond);

#ifdef FLIPR_HAVE_GIFLIB
// giflib returns the plain colour indices, with interlaced rows already in image order, so the
// raster is compared directly, without the offset that readGif adds.
void checkGiflib(const Sample& s) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(s.path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) std::abort();
    const SavedImage& image = gif->SavedImages[0];
    if (Bytes(image.RasterBits, image.RasterBits + s.image.pixels.size()) != s.image.pixels) std::abort();
    DGifCloseFile(gif, &error);
}

void BM_giflibSlurp(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    checkGiflib(s);
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(s.path.c_str(), &error);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    state.SetLabel(kSampleNames[state.range(0)]);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * s.image.width * s.image.height);
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.fileBytes));
}
BENCHMARK(BM_giflibSlurp)->DenseRange(0, kSamples - 1)->Unit(benchmark::kMicrosecond);

// The line-by-line interface into one caller-owned buffer.
void BM_giflibGetLine(benchmark::State& state) {
    const Sample& s = sample(int(state.range(0)));
    // Allocated once outside the loop, so unlike the DGifSlurp benchmark this one doesn't pay for
    // a new raster in each pass.
    Bytes raster(s.image.pixels.size());
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(s.path.c_str(), &error);
        GifRecordType record;
        bool done = false;
        while (!done && DGifGetRecordType(gif, &record) == GIF_OK) {
            if (record == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif) != GIF_OK) break;
                // DGifGetLine delivers lines as the stream holds them, so interlaced rows are
                // placed by hand: the second line read goes to row 8.
                for (const int r : streamRows(s.image.height, s.interlaced))
                    if (DGifGetLine(gif, raster.data() + std::size_t(r) * s.image.width, s.image.width) != GIF_OK)
                        state.SkipWithError("giflib failed");
                done = true;
            } else if (record == EXTENSION_RECORD_TYPE) {
                // An extension's blocks must be read through to the null block before the next
                // record can be found.
                int code = 0;
                GifByteType* block = nullptr;
                DGifGetExtension(gif, &code, &block);
                while (block != nullptr) DGifGetExtensionNext(gif, &block);
            } else {
                break;
            }
        }
        benchmark::DoNotOptimize(raster.data());
        DGifCloseFile(gif, &error);
    }
    // Compared after timing, so the check costs nothing in the figures; it sees the raster left by
    // the last pass.
    if (raster != s.image.pixels) state.SkipWithError("giflib decoded other pixels");
    state.SetLabel(kSampleNames[state.range(0)]);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * s.image.width * s.image.height);
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.fileBytes));
}
BENCHMARK(BM_giflibGetLine)->DenseRange(0, kSamples - 1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removal waits until all benchmarks are done, since they share the files. If none of them
    // called sample(), the first call here makes the files just before they are removed.
    for (int i = 0; i < kSamples; ++i) std::remove(sample(i).path.c_str());
    return 0;
}
