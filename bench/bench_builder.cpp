// Speed of change detection and the delta encoder on screen-sized pictures.
// Figures are bytes per second of the bytes compared (change detection, and
// the memcmp baseline over the same bytes) or of the rectangle's bytes in
// every plane (the encoder).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "builder/change_rect.h"
#include "builder/delta_encoder.h"
#include "builder/options.h"
#include "builder/xav_format.h"
#include "pictures/picture.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/runtime_start.h"

namespace {

using namespace flipr;

struct Geometry {
    const char* name;
    std::uint16_t width, height;
    std::uint8_t bits, lastPlane;
};
constexpr Geometry kGeometries[] = {
    {"320x200x8", 320, 200, 8, 0},
    {"640x350x4planes", 640, 350, 1, 3},
    {"640x480x4planes", 640, 480, 1, 3},
};

enum Change { kIdentical, kSparse, kNoise, kLongRuns, kSprite, kScroll };
constexpr const char* kChangeNames[] = {"identical", "sparse", "noise", "long-runs", "sprite", "scroll"};

// Sky in bands, hills and a speckled ground, as bench/tools/make_sequence
// draws them; y runs from 0 to height - 1.
std::uint8_t landscape(std::size_t x, std::size_t y, std::size_t height) {
    y = y * 200 / height;
    if (y < 60) return static_cast<std::uint8_t>(0x10 + y / 6);
    const std::size_t hill = 80 + (x * 7 % 97) / 5;
    if (y < hill) return static_cast<std::uint8_t>(0x30 + (x + 2 * y) / 24 % 12);
    return static_cast<std::uint8_t>(0x60 + (x / 5 + y / 3) % 7 + ((x * y) % 11 == 0 ? 8 : 0));
}

// Two pictures in the simulated memory; the new one differs as `change` says.
struct Pair {
    Picture* oldPicture = nullptr;
    Picture* newPicture = nullptr;
    std::size_t planeBytes = 0;
    std::size_t planeStride = 0;

    std::uint8_t* plane(Picture* picture, unsigned k) const { return farBytes(picture->pixels) + k * planeStride; }
};

Pair makePair(const Geometry& g, Change change) {
    startRuntime();
    slowMode = 0;
    xorMode = 0;
    Pair pair;
    pair.oldPicture = allocPicture(g.width, g.height, g.bits, g.lastPlane);
    pair.newPicture = allocPicture(g.width, g.height, g.bits, g.lastPlane);
    pair.planeBytes = std::size_t{rowBytes(*pair.oldPicture)} * g.height;
    pair.planeStride = std::size_t{pair.oldPicture->planeParagraphs} * 16;
    std::mt19937 random(42);
    for (unsigned k = 0; k <= g.lastPlane; ++k) {
        std::uint8_t* oldPlane = pair.plane(pair.oldPicture, k);
        std::uint8_t* newPlane = pair.plane(pair.newPicture, k);
        // A picture with flat areas and some texture, as drawings have.
        if (change == kScroll) {
            // A drawn landscape moved sideways by 3 bytes, as the scrolling
            // timing sequences are: every row of the ground changes, in runs
            // of 1-5 bytes with short unchanged stretches between.
            const std::size_t rowLength = rowBytes(*pair.oldPicture);
            for (std::size_t i = 0; i < pair.planeStride; ++i) {
                oldPlane[i] = landscape(i % rowLength + 3 * k, i / rowLength, g.height);
                newPlane[i] = landscape(i % rowLength + 3 * k + 3, i / rowLength, g.height);
            }
        } else {
            for (std::size_t i = 0; i < pair.planeStride; ++i)
                oldPlane[i] = static_cast<std::uint8_t>((i / 97) % 5 == 0 ? random() : (i / 1000) * 37);
            std::memcpy(newPlane, oldPlane, pair.planeStride);
        }
        switch (change) {
            case kIdentical:
            case kScroll: break;
            case kSparse:  // a few hundred bytes, spread over the whole picture
                for (int n = 0; n < 300; ++n) newPlane[random() % pair.planeBytes] ^= 0x5A;
                break;
            case kSprite: {  // a filled, striped ellipse a quarter of the picture across
                const long rowLength = rowBytes(*pair.newPicture);
                const long cx = rowLength / 2, cy = g.height / 2, rx = rowLength / 8, ry = g.height / 8;
                for (long row = cy - ry; row <= cy + ry; ++row)
                    for (long column = cx - rx; column <= cx + rx; ++column) {
                        const long dx = column - cx, dy = row - cy;
                        if (dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry)
                            newPlane[row * rowLength + column] = static_cast<std::uint8_t>(0x40 + (column / 5) % 3);
                    }
                break;
            }
            case kNoise:
                for (std::size_t i = 0; i < pair.planeBytes; ++i) newPlane[i] = static_cast<std::uint8_t>(random());
                break;
            case kLongRuns:  // wide bands of one value, a few bytes of detail between
                for (std::size_t i = 0; i < pair.planeBytes; ++i)
                    newPlane[i] = (i % 400) < 380 ? static_cast<std::uint8_t>(0xF0 + (i / 400) % 7)
                                                  : static_cast<std::uint8_t>(random());
                break;
        }
    }
    return pair;
}

void addLabel(benchmark::State& state, const Geometry& g, Change change) {
    state.SetLabel(std::string(g.name) + "/" + kChangeNames[change]);
}

void BM_MemcmpBaseline(benchmark::State& state) {
    const Geometry& g = kGeometries[state.range(0)];
    Pair pair = makePair(g, kIdentical);
    for (auto _ : state) {
        int result = 0;
        for (unsigned k = 0; k <= g.lastPlane; ++k)
            result |= std::memcmp(pair.plane(pair.oldPicture, k), pair.plane(pair.newPicture, k), pair.planeBytes);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pair.planeBytes * (g.lastPlane + 1u)));
    addLabel(state, g, kIdentical);
}

void BM_FindChangeRect(benchmark::State& state) {
    const Geometry& g = kGeometries[state.range(0)];
    const auto change = static_cast<Change>(state.range(1));
    Pair pair = makePair(g, change);
    FrameEntry entry{};
    for (auto _ : state) {
        findChangeRect(*pair.oldPicture, *pair.newPicture, entry);
        benchmark::DoNotOptimize(entry);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pair.planeBytes * (g.lastPlane + 1u)));
    addLabel(state, g, change);
}

void BM_EncodeDelta(benchmark::State& state) {
    const Geometry& g = kGeometries[state.range(0)];
    const auto change = static_cast<Change>(state.range(1));
    Pair pair = makePair(g, change);
    xorMode = static_cast<std::uint16_t>(state.range(2));
    FrameEntry entry{};
    findChangeRect(*pair.oldPicture, *pair.newPicture, entry);
    const std::uint32_t room = encodeBufferBytes(entry, g.bits, g.lastPlane);
    const Paragraph buffer = farAlloc(paragraphsFor(room));
    if (buffer == 0) {
        state.SkipWithError("no far memory for the encode buffer");
        return;
    }
    for (auto _ : state) {
        encodeDelta(*pair.oldPicture, *pair.newPicture, entry, buffer);
        benchmark::DoNotOptimize(entry.length);
    }
    const std::size_t rectBytes = (std::size_t{entry.width} * g.bits + 7) / 8;
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * rectBytes * entry.height * (g.lastPlane + 1u)));
    state.counters["body"] = entry.length;
    addLabel(state, g, change);
    xorMode = 0;
}

BENCHMARK(BM_MemcmpBaseline)->DenseRange(0, 2);
BENCHMARK(BM_FindChangeRect)->ArgsProduct({{0, 1, 2}, {kIdentical, kSparse, kSprite, kNoise, kScroll}});
BENCHMARK(BM_EncodeDelta)->ArgsProduct({{0, 1, 2}, {kSparse, kSprite, kNoise, kLongRuns, kScroll}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
