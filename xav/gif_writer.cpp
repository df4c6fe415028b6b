#include "xav/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>

#include "prepare/lzw_encoder.h"
#include "prepare/output_mark.h"

namespace flipr::xav {
namespace {

int appendBytes(GifFileType* file, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(file->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

struct ColourMap {
    ColorMapObject* map = nullptr;
    explicit ColourMap(const std::vector<std::uint8_t>& palette) {
        const int entries = static_cast<int>(palette.size() / 3);
        map = GifMakeMapObject(entries, nullptr);
        if (map == nullptr) return;
        for (int i = 0; i < entries; ++i) {
            map->Colors[i].Red = palette[3 * i];
            map->Colors[i].Green = palette[3 * i + 1];
            map->Colors[i].Blue = palette[3 * i + 2];
        }
    }
    ~ColourMap() { GifFreeMapObject(map); }
    ColourMap(const ColourMap&) = delete;
    ColourMap& operator=(const ColourMap&) = delete;
};

// The file's start: header, screen, global table, the loop block and the
// mark.
bool startFile(std::vector<std::uint8_t>& out, unsigned width, unsigned height, const ColourMap& colours, bool animated,
               unsigned plays, int& error) {
    GifFileType* file = EGifOpen(&out, appendBytes, &error);
    if (file == nullptr) return false;
    // The mark's comment and graphic control blocks need the 89a version.
    EGifSetGifVersion(file, true);
    bool ok = EGifPutScreenDesc(file, static_cast<int>(width), static_cast<int>(height), colours.map->BitsPerPixel, 0,
                                colours.map) == GIF_OK;
    if (ok && animated && plays != 1) {
        // The application block counts repeats after the first play.
        const unsigned repeats = plays == 0 ? 0 : std::min(plays - 1, 0xFFFFu);
        const GifByteType loop[3] = {1, static_cast<GifByteType>(repeats & 0xFF),
                                     static_cast<GifByteType>(repeats >> 8)};
        ok = EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(file, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(file, 3, loop) == GIF_OK && EGifPutExtensionTrailer(file) == GIF_OK;
    }
    // The mark that lets a later run replace the file; readers skip comments.
    ok = ok && EGifPutExtension(file, COMMENT_EXT_FUNC_CODE, static_cast<int>(prepare::kOutputMarkLength),
                                prepare::kOutputMark) == GIF_OK;
    // Closing writes the trailer byte; the caller drops it.
    if (EGifCloseFile(file, &error) != GIF_OK) return false;
    return ok;
}

}  // namespace

struct GifEncoder::State {
    unsigned width = 0, height = 0;
    unsigned codeSize = 2;  // the most an image's LZW minimum code size need be
    bool animated = false;
    std::vector<std::uint8_t> bytes;
    prepare::LzwEncoder lzw;
    bool failed = false;
    int error = 0;

    void put16(unsigned value) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }

    // One image, straight after the blocks before it: its graphic control
    // block when animated, its descriptor (no table of its own, not
    // interlaced) and its LZW data.
    void encode(unsigned left, unsigned top, unsigned w, unsigned h, const std::uint8_t* pixels, unsigned delayCs,
                int transparent) {
        if (animated) {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSE_DO_NOT;
            control.DelayTime = static_cast<int>(std::min(delayCs, 0xFFFFu));
            control.TransparentColor = transparent;
            GifByteType block[4];
            const size_t size = EGifGCBToExtension(&control, block);
            bytes.insert(bytes.end(), {0x21, GRAPHICS_EXT_FUNC_CODE, static_cast<std::uint8_t>(size)});
            bytes.insert(bytes.end(), block, block + size);
            bytes.push_back(0);
        }
        bytes.push_back(0x2C);
        put16(left);
        put16(top);
        put16(w);
        put16(h);
        bytes.push_back(0);
        // The codes need only cover the values the image holds: a table's
        // colours that it does not use cost it nothing.
        const std::size_t count = std::size_t{w} * h;
        std::uint8_t highest = 0;
        for (std::size_t i = 0; i < count; ++i) highest = std::max(highest, pixels[i]);
        unsigned bits = 2;
        while (bits < codeSize && (1u << bits) <= highest) ++bits;
        prepare::encodeLzw(lzw, pixels, count, bits, bytes, prepare::LzwClear::WhenWorse);
    }
};

GifEncoder::GifEncoder(unsigned width, unsigned height, const std::vector<std::uint8_t>& palette, unsigned plays,
                       bool animated)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.animated = animated;
    ColourMap colours(palette);
    if (colours.map != nullptr) s.codeSize = std::max(2, colours.map->BitsPerPixel);
    if (colours.map == nullptr || !startFile(s.bytes, width, height, colours, animated, plays, s.error) ||
        s.bytes.empty()) {
        s.failed = true;
        return;
    }
    s.bytes.pop_back();  // the trailer; the images come before it
}

GifEncoder::~GifEncoder() = default;

bool GifEncoder::add(unsigned left, unsigned top, unsigned width, unsigned height, const std::uint8_t* pixels,
                     unsigned delayCs, int transparent) {
    State& s = *state_;
    if (s.failed) return false;
    // The descriptor's fields are 16 bits; the image must lie on the screen.
    if (left + std::uint64_t{width} > s.width || top + std::uint64_t{height} > s.height) {
        s.error = E_GIF_ERR_DATA_TOO_BIG;
        s.failed = true;
        return false;
    }
    s.encode(left, top, width, height, pixels, delayCs, transparent < 0 || transparent > 255 ? -1 : transparent);
    return true;
}

bool GifEncoder::finish(std::vector<std::uint8_t>& bytes, std::string& error) {
    State& s = *state_;
    if (s.failed) {
        const char* text = GifErrorString(s.error);
        error = std::string("the GIF encoder failed: ") + (text ? text : "unknown error");
        return false;
    }
    s.bytes.push_back(';');
    bytes = std::move(s.bytes);
    return true;
}

}  // namespace flipr::xav
