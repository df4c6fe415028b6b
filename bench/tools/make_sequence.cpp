// Writes one of the end-to-end timing sequences as PCX files p001.pcx ...
// and GIF files g001.gif ... in DIRECTORY. The output is the same on every
// run.
//
//   a  200 x 320 x 200 x 8 bits, a few sprites moving over a still background
//   b  100 x 640 x 480 x 8 bits, the landscape scrolling sideways
//   c  100 x 640 x 350 in 16 colours (four 1-bit planes), scrolling sideways
//   d  200 x 320 x 200 x 8 bits, scrolling sideways
//
// The 8-bit PCX files have one plane and a 0x0C palette; the 16-colour ones
// four planes and the colours in the header. GIF files are written with
// giflib.
//
//   make_sequence KIND DIRECTORY [COUNT]
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Kind {
    char letter;
    int width, height, count;
    bool sixteenColours;
    int scroll;  // pixels per picture; 0 = sprites over a still background
};
constexpr Kind kKinds[] = {
    {'a', 320, 200, 200, false, 0},
    {'b', 640, 480, 100, false, 3},
    {'c', 640, 350, 100, true, 2},
    {'d', 320, 200, 200, false, 3},
};

struct Sprite {
    int size;
    int x0, y0;  // start
    int dx, dy;  // pixels per picture
    std::uint8_t colour;
};

constexpr Sprite kSprites[] = {
    {24, 10, 20, 3, 1, 0xF0},
    {16, 200, 150, -2, -1, 0xF4},
    {32, 140, 60, 1, 2, 0xF8},
    {12, 290, 10, -4, 3, 0xFC},
};

// Sky, hills in bands and a textured ground: runs of many lengths, as drawn
// screens have. Heights scale with the picture.
std::uint8_t background(int x, int y, int height) {
    y = y * 200 / height;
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

std::vector<std::uint8_t> picture(const Kind& kind, int index) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kind.width) * kind.height);
    for (int y = 0; y < kind.height; ++y)
        for (int x = 0; x < kind.width; ++x) {
            std::uint8_t v = background(x + kind.scroll * index, y, kind.height);
            if (kind.sixteenColours) v &= 0x0F;
            pixels[static_cast<std::size_t>(y) * kind.width + x] = v;
        }
    if (kind.scroll != 0) return pixels;
    for (const Sprite& s : kSprites) {
        const int left = bounce(s.x0, s.dx, index, kind.width - s.size);
        const int top = bounce(s.y0, s.dy, index, kind.height - s.size);
        for (int y = 0; y < s.size; ++y)
            for (int x = 0; x < s.size; ++x) {
                const int dx = 2 * x - s.size + 1, dy = 2 * y - s.size + 1;
                if (dx * dx + dy * dy > s.size * s.size) continue;  // round sprites
                pixels[static_cast<std::size_t>(top + y) * kind.width + left + x] =
                    static_cast<std::uint8_t>(s.colour + (x + y) % 4);
            }
    }
    return pixels;
}

std::uint8_t red(int i) { return static_cast<std::uint8_t>(i * 37); }
std::uint8_t green(int i) { return static_cast<std::uint8_t>(i * 11); }
std::uint8_t blue(int i) { return static_cast<std::uint8_t>(255 - i); }

void putWord(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Run-length codes for one plane's part of a scan line.
void packLine(std::vector<std::uint8_t>& out, const std::uint8_t* line, int bytes) {
    for (int x = 0; x < bytes;) {
        int n = 1;
        while (n < 63 && x + n < bytes && line[x + n] == line[x]) ++n;
        if (n > 1 || (line[x] & 0xC0) == 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
        out.push_back(line[x]);
        x += n;
    }
}

std::vector<std::uint8_t> pcx(const Kind& kind, const std::vector<std::uint8_t>& pixels) {
    const int planes = kind.sixteenColours ? 4 : 1;
    const int bytesPerLine = kind.sixteenColours ? kind.width / 8 : kind.width;
    std::vector<std::uint8_t> out = {0x0A, 5, 1, static_cast<std::uint8_t>(kind.sixteenColours ? 1 : 8)};
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, kind.width - 1);
    putWord(out, kind.height - 1);
    putWord(out, 72);
    putWord(out, 72);
    for (int i = 0; i < 16; ++i) {
        out.push_back(red(i));
        out.push_back(green(i));
        out.push_back(blue(i));
    }
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(planes));
    putWord(out, static_cast<unsigned>(bytesPerLine));
    putWord(out, 1);
    out.resize(128, 0);
    std::vector<std::uint8_t> part(static_cast<std::size_t>(bytesPerLine));
    for (int y = 0; y < kind.height; ++y) {
        const std::uint8_t* line = &pixels[static_cast<std::size_t>(y) * kind.width];
        if (!kind.sixteenColours) {
            packLine(out, line, kind.width);
            continue;
        }
        for (int p = 0; p < planes; ++p) {
            for (int b = 0; b < bytesPerLine; ++b) {
                std::uint8_t v = 0;
                for (int bit = 0; bit < 8; ++bit)
                    v = static_cast<std::uint8_t>(v << 1 | ((line[b * 8 + bit] >> p) & 1));
                part[static_cast<std::size_t>(b)] = v;
            }
            packLine(out, part.data(), bytesPerLine);
        }
    }
    if (!kind.sixteenColours) {
        out.push_back(0x0C);
        for (int i = 0; i < 256; ++i) {
            out.push_back(red(i));
            out.push_back(green(i));
            out.push_back(blue(i));
        }
    }
    return out;
}

bool writeGif(const std::string& path, const Kind& kind, std::vector<std::uint8_t>& pixels) {
    const int colours = kind.sixteenColours ? 16 : 256;
    std::vector<GifColorType> table(static_cast<std::size_t>(colours));
    for (int i = 0; i < colours; ++i) table[static_cast<std::size_t>(i)] = {red(i), green(i), blue(i)};
    ColorMapObject* map = GifMakeMapObject(colours, table.data());
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    bool ok = gif != nullptr && map != nullptr &&
              EGifPutScreenDesc(gif, kind.width, kind.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kind.width, kind.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < kind.height; ++y)
        ok = EGifPutLine(gif, &pixels[static_cast<std::size_t>(y) * kind.width], kind.width) == GIF_OK;
    if (gif != nullptr && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    GifFreeMapObject(map);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (argc >= 3 && argv[1][0] == k.letter && argv[1][1] == '\0') kind = &k;
    if (kind == nullptr) {
        std::fprintf(stderr, "usage: make_sequence a|b|c|d DIRECTORY [COUNT]\n");
        return 2;
    }
    const int count = argc > 3 ? std::atoi(argv[3]) : kind->count;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::vector<std::uint8_t> pixels = picture(*kind, i);
        std::snprintf(name, sizeof name, "/p%03d.pcx", i + 1);
        std::string path = std::string(argv[2]) + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> bytes = pcx(*kind, pixels);
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) != 0 || !written) {
            std::perror(path.c_str());
            return 1;
        }
        std::snprintf(name, sizeof name, "/g%03d.gif", i + 1);
        path = std::string(argv[2]) + name;
        if (!writeGif(path, *kind, pixels)) {
            std::fprintf(stderr, "%s: cannot write the GIF file\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
