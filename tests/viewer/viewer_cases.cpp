#include "tests/viewer/viewer_cases.h"

#include <fstream>

#include "player/picture_run.h"
#include "player/playback.h"
#include "tests/support/gif_file.h"
#include "tests/support/harness.h"
#include "tests/support/pcx_writer.h"
#include "tests/support/pic_writer.h"

namespace flipr::test {
namespace {

IndexImage blank(std::uint16_t w, std::uint16_t h, std::uint8_t colour = 0) {
    return {w, h, std::vector<std::uint8_t>(std::size_t{w} * h, colour)};
}

std::uint8_t& pixel(IndexImage& image, unsigned x, unsigned y) { return image.pixels[y * image.width + x]; }

// Six pictures that give every kind of frame: a sprite moving over a
// striped background, a frame that changes nothing, a change of every
// pixel, a line of one colour across the whole width (a long repeat), and a
// single pixel far from the rest (a long skip).
std::vector<IndexImage> sequence(std::uint16_t w, std::uint16_t h, unsigned colours) {
    IndexImage background = blank(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) pixel(background, x, y) = static_cast<std::uint8_t>((x / 4 + y / 3) % colours);

    std::vector<IndexImage> pictures{background};
    IndexImage sprite = background;
    for (unsigned y = 1; y < 6 && y < h; ++y)
        for (unsigned x = 3; x < 10 && x < w; ++x) pixel(sprite, x, y) = static_cast<std::uint8_t>(colours - 1);
    pictures.push_back(sprite);
    pictures.push_back(sprite);

    IndexImage noise = blank(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            pixel(noise, x, y) = static_cast<std::uint8_t>((x * 7 + y * 13 + x * y + 5) % colours);
    pictures.push_back(noise);

    IndexImage line = background;
    for (unsigned x = 0; x < w; ++x) pixel(line, x, h / 2) = static_cast<std::uint8_t>(colours > 2 ? colours - 2 : 1);
    pictures.push_back(line);

    IndexImage dot = line;
    pixel(dot, w - 1, h - 1) ^= 1;
    pictures.push_back(dot);
    return pictures;
}

std::vector<std::uint8_t> testPalette() {
    std::vector<std::uint8_t> rgb;
    for (unsigned i = 0; i < 256; ++i) {
        rgb.push_back(static_cast<std::uint8_t>(i * 53 + 17));
        rgb.push_back(static_cast<std::uint8_t>(i * 97 + 41));
        rgb.push_back(static_cast<std::uint8_t>(i * 151 + 83));
    }
    return rgb;
}

ViewerCase makeCase(std::string name, Format format, std::uint8_t bpp, std::uint8_t planes,
                    std::vector<std::string> options, std::uint16_t w, std::uint16_t h) {
    ViewerCase c;
    c.name = std::move(name);
    c.format = format;
    c.bitsPerPixel = bpp;
    c.planes = planes;
    c.options = std::move(options);
    c.pictures = sequence(w, h, 1u << (bpp * planes));
    c.palette = testPalette();
    c.palette.resize(3 * (std::size_t{1} << (bpp * planes)));
    return c;
}

const char* extension(Format f) {
    switch (f) {
        case Format::Clip: return ".clp";
        case Format::Gif: return ".gif";
        case Format::Pcx: return ".pcx";
        case Format::Pic: return ".pic";
    }
    return "";
}

std::vector<std::uint8_t> pictureFile(const ViewerCase& c, const IndexImage& image) {
    const RawPicture planes = toPlanes(image, c.bitsPerPixel, c.planes);
    switch (c.format) {
        case Format::Clip: return clipFile(planes);
        case Format::Pcx: return pcxFileFor(planes);
        case Format::Pic: return picBytes(picPlain(planes));
        case Format::Gif: {
            GifPicture gif;
            gif.width = image.width;
            gif.height = image.height;
            gif.pixels = image.pixels;
            gif.globalTable = gifTestTable(256);
            return gifFile(gif);
        }
    }
    return {};
}

std::string pictureName(const ViewerCase& c, std::size_t k) {
    return c.name + "-" + std::to_string(k) + extension(c.format);
}

}  // namespace

std::string fnv1aHex(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t h = 0x811c9dc5u;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

bool ViewerCase::xorFrames() const {
    for (const std::string& o : options)
        if (o == "/x") return true;
    return false;
}

std::vector<IndexImage> ViewerCase::statePictures() const {
    bool skip = false;
    for (const std::string& o : options) skip = skip || o == "/2";
    if (!skip) return pictures;
    // p0, p1, p3, p5, ...: one frame per two pictures after the first.
    std::vector<IndexImage> states{pictures[0]};
    for (std::size_t i = 0; i < (pictures.size() - 1) / 2; ++i) states.push_back(pictures[2 * i + 1]);
    return states;
}

std::vector<std::string> ViewerCase::expectedLines() const {
    const std::vector<IndexImage> states = statePictures();
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < states.size(); ++k)
        lines.push_back("frame " + std::to_string(k) + " " + fnv1aHex(states[k].pixels));
    if (xorFrames())
        for (std::size_t k = states.size() - 1; k-- > 0;)
            lines.push_back("back " + std::to_string(k) + " " + fnv1aHex(states[k].pixels));
    lines.push_back("done");
    return lines;
}

std::vector<ViewerCase> viewerCases() {
    return {
        makeCase("clip-256-stored", Format::Clip, 8, 1, {}, 160, 40),
        makeCase("clip-256-xor", Format::Clip, 8, 1, {"/x"}, 160, 40),
        makeCase("gif-256-sectors", Format::Gif, 8, 1, {"/d:1"}, 96, 50),
        makeCase("pcx-16-planes-xor", Format::Pcx, 1, 4, {"/x"}, 136, 30),
        makeCase("pic-4-every-other", Format::Pic, 2, 1, {"/2"}, 100, 20),
        makeCase("clip-mono-odd-width-xor", Format::Clip, 1, 1, {"/x", "/d:2"}, 45, 13),
    };
}

std::vector<ViewerCase> benchCases() {
    constexpr std::uint16_t w = 640, h = 480;
    constexpr unsigned pictures = 17;
    std::vector<ViewerCase> cases;
    for (const bool alternate : {false, true}) {
        ViewerCase c =
            makeCase(alternate ? "bench-640x480-alternate" : "bench-640x480-noise", Format::Pcx, 8, 1, {"/s"}, 16, 16);
        c.pictures.clear();
        IndexImage image = blank(w, h);
        std::uint32_t seed = 12345;
        for (unsigned k = 0; k < pictures; ++k) {
            for (unsigned i = 0; i < image.pixels.size(); ++i) {
                if (alternate && (i + k) % 2 == 1) continue;
                seed = seed * 1664525u + 1013904223u;
                // Never the value the pixel had: every changed pixel changes.
                image.pixels[i] = static_cast<std::uint8_t>(image.pixels[i] + 1 + (seed >> 24) % 255);
            }
            c.pictures.push_back(image);
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

std::vector<std::uint8_t> buildXav(const ViewerCase& c, const std::string& directory, std::string& error) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(c.name + ".xav");
    for (std::size_t k = 0; k < c.pictures.size(); ++k) {
        const std::string name = pictureName(c, k);
        const std::vector<std::uint8_t> file = pictureFile(c, c.pictures[k]);
        std::ofstream(directory + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        arguments.push_back(name);
    }
    const RunResult run = runFlipr(arguments, directory);
    if (run.exitCode != 0) {
        error = "flipr failed on " + c.name + " (exit " + std::to_string(run.exitCode) + "):\n" + run.output;
        return {};
    }
    std::ifstream in(directory + "/" + c.name + ".xav", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<xav::HtmlViewerInput> viewerInput(const ViewerCase& c, const std::string& directory,
                                                const std::vector<std::uint8_t>& xavBytes, std::string& error) {
    player::LoadedPicture first;
    if (!player::readPicture(directory + "/" + pictureName(c, 0), first, error)) return std::nullopt;
    xav::HtmlViewerInput in;
    in.title = c.name + ".xav";
    in.xavBytes = xavBytes;
    in.width = first.state.width;
    in.height = first.state.height;
    in.bitsPerPixel = first.state.bitsPerPixel;
    in.planes = static_cast<std::uint8_t>(first.state.planes);
    in.firstPlanes = first.state.bytes;
    in.palette = first.colours.rgb;
    in.xorFrames = c.xorFrames();
    return in;
}

std::vector<std::string> playerLines(const xav::HtmlViewerInput& input, std::string& error) {
    player::XavFile file;
    if (!player::parseXav(input.xavBytes, file, error)) return {};
    player::State first(input.width, input.height, input.bitsPerPixel, input.planes);
    first.bytes = input.firstPlanes;
    std::vector<player::Problem> problems = player::examineXav(file).problems;
    for (const player::Problem& p : player::playabilityProblems(file, first)) problems.push_back(p);
    if (!problems.empty()) {
        error = player::problemLine(input.title, problems.front());
        return {};
    }
    player::Player play(file, first, input.xorFrames ? player::FrameKind::Xor : player::FrameKind::Stored);
    const auto line = [&](const char* what, unsigned k) {
        play.seek(k);
        char hash[9];
        std::snprintf(hash, sizeof hash, "%08x", player::fnv1a(player::indexImage(play.state())));
        return std::string(what) + " " + std::to_string(k) + " " + hash;
    };
    std::vector<std::string> lines;
    for (unsigned k = 0; k <= file.frameCount; ++k) lines.push_back(line("frame", k));
    if (input.xorFrames)
        for (unsigned k = file.frameCount; k-- > 0;) lines.push_back(line("back", k));
    lines.push_back("done");
    return lines;
}

}  // namespace flipr::test
