// readPcx on whole pictures (8 bits in one plane, or four planes of 1 bit),
// through the file layer as the program reads them: bytes/s counts the
// decoded pixel bytes.
//
//   bench_pcx --benchmark_filter=ReadPcx
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pictures/pcx_reader.h"
#include "pictures/picture.h"
#include "pictures/readers.h"
#include "runtime/file_layer.h"
#include "shell/startup.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void putWord(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Pixel content (one byte of a plane's line): 0 = a drawn screen (flat
// areas, bands and some texture), 1 = noise, where nearly every byte is its
// own item, 2 = a scrolled scene: short runs of 2 to 8 between single bytes,
// the mix of a picture where every row changes.
std::uint8_t pixel(int kind, int x, int y) {
    if (kind == 1) {
        std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return static_cast<std::uint8_t>(h >> 16);
    }
    if (kind == 2) {
        // Stretches of 1, 2-8 bytes in a fixed order, shifted one byte a row.
        static constexpr int kStretch[] = {3, 1, 7, 2, 1, 5, 8, 1, 4, 6, 1, 2};
        constexpr int kPeriod = 40;  // the sum of kStretch
        int u = (x + y) % kPeriod, k = 0;
        while (u >= kStretch[k]) u -= kStretch[k++];
        return static_cast<std::uint8_t>(0x20 + ((x + y) / kPeriod * 12 + k) % 0xA0);
    }
    if (y < 40) return 0x10;                                                  // sky
    if ((x / 16 + y / 16) % 5 == 0) return static_cast<std::uint8_t>(x ^ y);  // texture
    return static_cast<std::uint8_t>(0x40 + (x + 2 * y) / 24 % 16);           // bands
}

// One PCX file of `planes` planes of `bits` bits, ending in the 0x0C palette
// when it has 8 bits a pixel; no run crosses a plane's part of a scan line.
Bytes pcxFile(int width, int height, int kind, int planes = 1, int bits = 8) {
    const int bytesPerLine = (width * bits + 7) / 8;
    Bytes out = {0x0A, 5, 1, static_cast<std::uint8_t>(bits)};
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, width - 1);
    putWord(out, height - 1);
    out.resize(65, 0);
    out.push_back(static_cast<std::uint8_t>(planes));
    putWord(out, bytesPerLine);
    out.resize(128, 0);
    std::vector<std::uint8_t> line(bytesPerLine);
    for (int y = 0; y < height; ++y) {
        for (int p = 0; p < planes; ++p) {
            for (int x = 0; x < bytesPerLine; ++x) line[x] = pixel(kind, x + p * 7, y);
            for (int x = 0; x < bytesPerLine;) {
                int n = 1;
                while (n < 63 && x + n < bytesPerLine && line[x + n] == line[x]) ++n;
                if (n > 1 || (line[x] & 0xC0) == 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
                out.push_back(line[x]);
                x += n;
            }
        }
    }
    if (planes * bits == 8) {
        out.push_back(0x0C);
        for (int i = 0; i < 768; ++i) out.push_back(static_cast<std::uint8_t>(i * 3));
    }
    return out;
}

void BM_ReadPcx(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int kind = static_cast<int>(state.range(2));
    const int planes = static_cast<int>(state.range(3));
    const int bits = planes == 1 ? 8 : 1;
    const std::string path = "/tmp/flipr-bench-pcx-" + std::to_string(getpid()) + ".pcx";
    const Bytes file = pcxFile(width, height, kind, planes, bits);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        state.SkipWithError("cannot write the picture file");
        return;
    }
    close(fd);
    flipr::resetProgramState();
    for (auto _ : state) {
        flipr::FileHandle handle = flipr::openFile(path.c_str(), "rb");
        flipr::Picture* picture = flipr::readPcx(handle);
        if (picture == nullptr) {
            state.SkipWithError("the picture did not load");
            break;
        }
        benchmark::DoNotOptimize(picture->pixels);
        flipr::freePicture(picture);
        flipr::closeFile(handle);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * std::int64_t{planes} * ((width * bits + 7) / 8) * height);
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_ReadPcx)
    ->ArgNames({"width", "height", "kind", "planes"})
    ->Args({320, 200, 0, 1})
    ->Args({640, 480, 0, 1})
    ->Args({320, 200, 1, 1})
    ->Args({640, 480, 1, 1})
    ->Args({320, 200, 2, 1})
    ->Args({640, 480, 2, 1})
    ->Args({640, 350, 0, 4});

// The line decoder alone, on every scan line of a 640 x 480 picture in turn
// (the same line again and again would let the branch predictor learn it).
// Kinds as for pixel().
void BM_DecodePcxLine(benchmark::State& state) {
    const Bytes file = pcxFile(640, 480, static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> line(640 + flipr::kPcxLineSpare);
    const std::size_t end = file.size() - 769;
    std::size_t at = 128;
    for (auto _ : state) {
        if (at >= end) at = 128;
        const auto available = static_cast<std::uint16_t>(std::min<std::size_t>(end - at, 1280));
        const flipr::PcxLineResult r = flipr::decodePcxLine(file.data() + at, available, line.data(), 0, 640);
        at += r.consumed;
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 640);
}
BENCHMARK(BM_DecodePcxLine)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
