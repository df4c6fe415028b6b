#include "web/page_prepare.h"

#include "web/page_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "player/json_text.h"
#include "player/picture_format.h"
#include "player/picture_run.h"
#include "prepare/gif_frames.h"
#include "prepare/pipeline.h"

namespace flipr::web {
namespace {

struct Run {
    std::unique_ptr<prepare::Preparation> preparation;
    std::uint8_t background[3] = {0, 0, 0};
    std::string firstFile;
    std::string folder, stem;
    unsigned digits = 3;
    std::uint64_t fed = 0;  // frames handed over in this pass
    std::vector<std::uint8_t> picture;
};
Run run;

const char* const kNothing = "; nothing was prepared";

std::string sizeText(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Lays `colour` with opacity alpha/255 over the background, rounded, as xav
// prepare lays 8-bit PNG pixels.
std::uint8_t over8(unsigned colour, unsigned alpha, unsigned background) {
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// One frame of `name` (image `inFile` of it, counted from 1) to the pass
// under way.
std::string feed(const std::string& name, unsigned inFile, const prepare::RgbFrame& frame) {
    prepare::Preparation& p = *run.preparation;
    std::string error;
    const std::string which = inFile > 1 ? "image " + std::to_string(inFile) + " is " : std::string();
    if (!p.chosen()) {
        if (p.framesCollected() == 0) {
            run.firstFile = name;
            if (frame.width > 65535 || frame.height > 65535)
                return name + ": " + sizeText(frame.width, frame.height) +
                       " pixels; GIF pictures hold at most 65535 a side" + kNothing;
        } else if (frame.width != p.width() || frame.height != p.height()) {
            return name + ": " + which + sizeText(frame.width, frame.height) + ", the first frame (" + run.firstFile +
                   ") is " + sizeText(p.width(), p.height()) + ": frames must share one size" + kNothing;
        }
        if (!p.collect(frame, error)) return name + ": " + error + kNothing;
        ++run.fed;
        return {};
    }
    if (!p.write(frame, run.picture, error)) return name + ": " + error + kNothing;
    char number[32];
    std::snprintf(number, sizeof number, "%0*llu", static_cast<int>(run.digits),
                  static_cast<unsigned long long>(run.fed + 1));
    const std::string path = run.folder + "/" + run.stem + number + ".gif";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(run.picture.data(), 1, run.picture.size(), file) == run.picture.size();
    if (file != nullptr && std::fclose(file) != 0) return path + ": cannot be written" + std::string(kNothing);
    if (!written) return path + ": cannot be written" + std::string(kNothing);
    ++run.fed;
    return {};
}

}  // namespace

std::string prepareStart(unsigned colours, const std::string& palette, const std::string& dither,
                         std::uint32_t background) {
    prepare::PrepareSettings settings;
    settings.kind = prepare::PictureKind::Gif;
    if (!prepare::ditherNamed(dither, settings.dither)) return "dithering " + dither + ": none, ordered or diffuse";
    if (!palette.empty()) {
        prepare::BuiltinPalette builtin{};
        if (!prepare::builtinPaletteNamed(palette, builtin)) return "palette " + palette + ": default, ega or cga";
        settings.palette.fixed = prepare::builtinPalette(builtin);
        if (colours != 0) return "the number of colours and a fixed palette exclude each other";
    }
    settings.palette.colours = colours == 0 ? 256 : colours;
    if (settings.palette.colours > 256) return "colours " + std::to_string(colours) + ": 1 to 256";
    run = Run{};
    run.preparation = std::make_unique<prepare::Preparation>(settings);
    run.background[0] = static_cast<std::uint8_t>(background >> 16);
    run.background[1] = static_cast<std::uint8_t>(background >> 8);
    run.background[2] = static_cast<std::uint8_t>(background);
    return {};
}

std::string prepareRgba(const std::string& name, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    if (!run.preparation) return "the preparation has not started";
    if (std::uint64_t{width} * height > prepare::kMostGifPixels)
        return name + ": the picture is " + sizeText(width, height) + " pixels; at most " +
               std::to_string(prepare::kMostGifPixels / 1000000) + " million are prepared" + kNothing;
    prepare::RgbFrame frame;
    frame.width = width;
    frame.height = height;
    const std::size_t pixels = std::size_t{width} * height;
    frame.rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) frame.rgb[3 * i + c] = over8(rgba[4 * i + c], rgba[4 * i + 3], run.background[c]);
    return feed(name, 1, frame);
}

std::string prepareFile(const std::string& name) {
    if (!run.preparation) return "the preparation has not started";
    std::vector<std::uint8_t> bytes;
    if (!readAll(name, bytes)) return name + ": cannot read it" + std::string(kNothing);
    std::string error;
    prepare::RgbFrame frame;
    if (player::detectFormat(bytes.data(), bytes.size()) == player::PictureFormat::Gif) {
        prepare::GifFrames frames;
        if (!frames.open(bytes.data(), bytes.size(), run.background, error)) return name + ": " + error + kNothing;
        unsigned inFile = 0;
        while (frames.next(frame, error)) {
            const std::string fed = feed(name, ++inFile, frame);
            if (!fed.empty()) return fed;
        }
        if (!error.empty()) return name + ": " + error + kNothing;
        return {};
    }
    if (bytes.empty()) return name + ": an empty file" + std::string(kNothing);
    const player::ForeignFormat foreign = player::detectForeign(bytes.data(), bytes.size());
    if (foreign != player::ForeignFormat::None)
        return name + ": a " + player::foreignName(foreign) +
               " picture, which the page does not prepare: convert it to PNG first" + kNothing;
    player::LoadedPicture picture;
    if (!player::readPicture(name, picture, error) || !player::pictureRgb(picture, frame.rgb, error))
        return name + ": " + error + kNothing;
    frame.width = picture.state.width;
    frame.height = picture.state.height;
    return feed(name, 1, frame);
}

std::string prepareChoose(const std::string& folder, const std::string& stem) {
    std::string error;
    std::string json = "{\"error\":";
    if (!run.preparation || !run.preparation->choose(error)) {
        if (!run.preparation) error = "the preparation has not started";
        return json + player::jsonString(error + kNothing) + "}";
    }
    const prepare::Preparation& p = *run.preparation;
    run.folder = folder;
    run.stem = stem;
    run.digits = std::max<unsigned>(3, static_cast<unsigned>(std::to_string(p.framesCollected()).size()));
    run.fed = 0;
    const auto& counts = p.collector().displayCounts;
    const auto shown = std::count_if(counts.begin(), counts.end(), [](std::uint64_t n) { return n != 0; });
    json += "\"\",\"tier\":" + player::jsonString(prepare::tierName(p.choice().tier));
    json += ",\"colours\":" + std::to_string(p.choice().palette.entries());
    json += ",\"shown\":" + std::to_string(shown);
    json += ",\"frames\":" + std::to_string(p.framesCollected());
    json += ",\"width\":" + std::to_string(p.width()) + ",\"height\":" + std::to_string(p.height()) + "}";
    return json;
}

std::string prepareFinish() {
    if (!run.preparation || !run.preparation->chosen()) return "the preparation has not started";
    if (run.preparation->framesWritten() != run.preparation->framesCollected())
        return "the pictures changed while they were read (they now hold fewer frames)" + std::string(kNothing);
    run = Run{};
    return {};
}

}  // namespace flipr::web
