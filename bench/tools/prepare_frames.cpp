// Drives the prepare core from PPM frames, for bench/prepare_quality.sh:
//
//   prepare_frames prepare [--colors N] [--dither none|ordered|diffuse]
//                          [--palette default|ega|cga|FILE.gpl|FILE.pal]
//                          OUT%03d.gif|.pcx FRAME.ppm...
//       one shared table for the frames, pictures numbered from 1
//   prepare_frames index OUT%03d.gif FRAME.ppm...
//       the frames' own colours (at most 256) as they are, in GIF pictures:
//       another tool's results, given one table so that flipr can build them
//   prepare_frames psnr SOURCE%03d.ppm RESULT%03d.ppm COUNT
//       PSNR over all frames, every channel as the display shows it
//
// Frames are binary PPM (P6, maxval 255). Prints the tier and the colours on
// standard error; psnr prints the figure on standard output.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "prepare/prepare.h"

using namespace flipr::prepare;

namespace {

bool readPpm(const std::string& path, RgbFrame& frame) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    auto token = [&](unsigned& value) {
        for (;;) {
            while (at < bytes.size() && std::isspace(bytes[at])) ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
                continue;
            }
            break;
        }
        std::size_t digits = 0;
        value = 0;
        while (at < bytes.size() && std::isdigit(bytes[at])) {
            value = value * 10 + (bytes[at++] - '0');
            ++digits;
        }
        return digits > 0;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return false;
    at = 2;
    unsigned w = 0, h = 0, maxval = 0;
    if (!token(w) || !token(h) || !token(maxval) || maxval != 255) return false;
    ++at;
    const std::size_t size = std::size_t{w} * h * 3;
    if (bytes.size() - at < size) return false;
    frame.width = w;
    frame.height = h;
    frame.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
}

std::string numbered(const std::string& pattern, unsigned n) {
    char name[4096];
    std::snprintf(name, sizeof name, pattern.c_str(), n);
    return name;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "prepare_frames: %s\n", message.c_str());
    return 1;
}

int prepareFrames(int argc, char** argv, bool exact) {
    PaletteOptions options;
    Dither dither = Dither::None;
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        if (i + 1 >= argc) return fail(std::string(argv[i]) + " needs a value");
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--colors") {
            options.colours = static_cast<unsigned>(std::stoul(value));
        } else if (option == "--dither") {
            if (!ditherNamed(value, dither)) return fail("no dithering " + value);
        } else if (option == "--palette") {
            BuiltinPalette which;
            if (builtinPaletteNamed(value, which)) {
                options.fixed = builtinPalette(which);
            } else {
                std::ifstream in(value, std::ios::binary);
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                Palette palette;
                std::string error;
                if (!in || !parsePaletteText(text, palette, error)) return fail(value + ": " + error);
                options.fixed = palette;
            }
        } else {
            return fail("unknown option " + option);
        }
    }
    if (argc - i < 2) return fail("give the output pattern and the frames");
    const std::string pattern = argv[i++];
    const std::vector<std::string> inputs(argv + i, argv + argc);
    const std::string extension = pattern.size() >= 4 ? pattern.substr(pattern.size() - 4) : "";
    PictureKind kind = extension == ".pcx" ? PictureKind::Pcx8 : PictureKind::Gif;

    // Pass 1: the histogram; only it stays, the frames are read again.
    ColourCollector collector;
    RgbFrame frame;
    for (const std::string& name : inputs) {
        if (!readPpm(name, frame)) return fail(name + ": not a binary PPM of maxval 255");
        collectFrame(collector, frame);
    }
    if (exact) options.colours = 256;
    PaletteChoice choice;
    std::string error;
    if (!choosePalette(collector, options, choice, error)) return fail(error);
    if (exact && choice.tier != Tier::Lossless) return fail("the frames hold more than 256 colours");
    if (kind == PictureKind::Pcx8 && choice.palette.entries() <= 16 && options.fixed && options.fixed->entries() == 16)
        kind = PictureKind::Pcx4;
    if (kind == PictureKind::Pcx8 && options.fixed && options.fixed->entries() == 4) kind = PictureKind::Pcx2;
    std::fprintf(stderr, "%s, %zu colours\n", tierName(choice.tier), choice.palette.entries());

    FrameMapper mapper = startMapping(choice, dither);
    std::vector<std::uint8_t> indices, bytes;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (!readPpm(inputs[k], frame)) return fail(inputs[k] + ": not a binary PPM of maxval 255");
        if (!mapFrame(mapper, frame, indices, error)) return fail(inputs[k] + ": " + error);
        if (!writePicture(kind, indices.data(), frame.width, frame.height, choice.palette, bytes, error))
            return fail(inputs[k] + ": " + error);
        const std::string out = numbered(pattern, static_cast<unsigned>(k + 1));
        if (!writeFile(out, bytes)) return fail(out + ": cannot write");
    }
    return 0;
}

int psnr(int argc, char** argv) {
    if (argc != 5) return fail("psnr SOURCE%03d.ppm RESULT%03d.ppm COUNT");
    const unsigned count = static_cast<unsigned>(std::stoul(argv[4]));
    double squares = 0;
    std::uint64_t samples = 0;
    for (unsigned k = 1; k <= count; ++k) {
        RgbFrame a, b;
        const std::string one = numbered(argv[2], k), two = numbered(argv[3], k);
        if (!readPpm(one, a)) return fail(one + ": not a binary PPM");
        if (!readPpm(two, b)) return fail(two + ": not a binary PPM");
        if (a.width != b.width || a.height != b.height) return fail(two + ": another size than " + one);
        for (std::size_t i = 0; i < a.rgb.size(); ++i) {
            const double d = double(displayLevel(a.rgb[i])) - double(displayLevel(b.rgb[i]));
            squares += d * d;
        }
        samples += a.rgb.size();
    }
    const double mse = squares / static_cast<double>(samples);
    if (mse == 0) {
        std::printf("inf\n");
    } else {
        std::printf("%.2f\n", 10 * std::log10(255.0 * 255.0 / mse));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "prepare") return prepareFrames(argc, argv, false);
    if (command == "index") return prepareFrames(argc, argv, true);
    if (command == "psnr") return psnr(argc, argv);
    return fail("prepare_frames prepare|index|psnr ... (see the top of prepare_frames.cpp)");
}
