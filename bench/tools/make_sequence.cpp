// Writes the end-to-end timing sequence: COUNT pictures of 320 x 200 at 8 bits
// per pixel, a few sprites moving over a still background, as PCX files
// p001.pcx ... (one plane, 0x0C palette) in DIRECTORY. The output is the same
// on every run.
//
//   make_sequence DIRECTORY [COUNT]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Sprite {
    int size;
    int x0, y0;    // start
    int dx, dy;    // pixels per picture
    std::uint8_t colour;
};

constexpr Sprite kSprites[] = {
    {24, 10, 20, 3, 1, 0xF0},
    {16, 200, 150, -2, -1, 0xF4},
    {32, 140, 60, 1, 2, 0xF8},
    {12, 290, 10, -4, 3, 0xFC},
};

// Sky, hills in bands and a textured ground: runs of many lengths, as drawn
// screens have.
std::uint8_t background(int x, int y) {
    if (y < 60) return static_cast<std::uint8_t>(0x10 + y / 6);
    const int hill = 80 + (x * 7 % 97) / 5;
    if (y < hill) return static_cast<std::uint8_t>(0x30 + (x + 2 * y) / 24 % 12);
    return static_cast<std::uint8_t>(0x60 + (x / 5 + y / 3) % 7 + ((x * y) % 11 == 0 ? 8 : 0));  // speckled
}

// Position along a path that bounces off the picture's edges.
int bounce(int start, int step, int index, int room) {
    int p = (start + step * index) % (2 * room);
    if (p < 0) p += 2 * room;
    return p < room ? p : 2 * room - p;
}

std::vector<std::uint8_t> picture(int index) {
    std::vector<std::uint8_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = background(x, y);
    for (const Sprite& s : kSprites) {
        const int left = bounce(s.x0, s.dx, index, kWidth - s.size);
        const int top = bounce(s.y0, s.dy, index, kHeight - s.size);
        for (int y = 0; y < s.size; ++y)
            for (int x = 0; x < s.size; ++x) {
                const int dx = 2 * x - s.size + 1, dy = 2 * y - s.size + 1;
                if (dx * dx + dy * dy > s.size * s.size) continue;  // round sprites
                pixels[(top + y) * kWidth + left + x] = static_cast<std::uint8_t>(s.colour + (x + y) % 4);
            }
    }
    return pixels;
}

void putWord(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::vector<std::uint8_t> pcx(const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> out = {0x0A, 5, 1, 8};
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, kWidth - 1);
    putWord(out, kHeight - 1);
    putWord(out, 72);
    putWord(out, 72);
    out.resize(65, 0);
    out.push_back(1);
    putWord(out, kWidth);
    putWord(out, 1);
    out.resize(128, 0);
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* line = &pixels[y * kWidth];
        for (int x = 0; x < kWidth;) {
            int n = 1;
            while (n < 63 && x + n < kWidth && line[x + n] == line[x]) ++n;
            if (n > 1 || (line[x] & 0xC0) == 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
            out.push_back(line[x]);
            x += n;
        }
    }
    out.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 37));
        out.push_back(static_cast<std::uint8_t>(i * 11));
        out.push_back(static_cast<std::uint8_t>(255 - i));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_sequence DIRECTORY [COUNT]\n");
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%03d.pcx", i + 1);
        const std::string path = std::string(argv[1]) + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> bytes = pcx(picture(i));
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return 0;
}
