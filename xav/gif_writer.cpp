#include "xav/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>

namespace flipr::xav {
namespace {

int appendBytes(GifFileType* file, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(file->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

}  // namespace

struct GifEncoder::State {
    std::vector<std::uint8_t> bytes;
    GifFileType* file = nullptr;
    bool animated = false;
    int error = 0;
    bool failed = false;
};

GifEncoder::GifEncoder(unsigned width, unsigned height, const std::vector<std::uint8_t>& palette, unsigned plays,
                       bool animated)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.animated = animated;
    s.file = EGifOpen(&s.bytes, appendBytes, &s.error);
    if (s.file == nullptr) {
        s.failed = true;
        return;
    }
    const int entries = static_cast<int>(palette.size() / 3);
    ColorMapObject* map = GifMakeMapObject(entries, nullptr);
    if (map == nullptr) {
        s.failed = true;
        return;
    }
    for (int i = 0; i < entries; ++i) {
        map->Colors[i].Red = palette[3 * i];
        map->Colors[i].Green = palette[3 * i + 1];
        map->Colors[i].Blue = palette[3 * i + 2];
    }
    // Graphic control blocks need the 89a version.
    EGifSetGifVersion(s.file, animated);
    const int put = EGifPutScreenDesc(s.file, static_cast<int>(width), static_cast<int>(height), map->BitsPerPixel, 0, map);
    GifFreeMapObject(map);
    if (put != GIF_OK) {
        s.failed = true;
        return;
    }
    if (animated && plays != 1) {
        // The application block counts repeats after the first play.
        const unsigned repeats = plays == 0 ? 0 : std::min(plays - 1, 0xFFFFu);
        const GifByteType loop[3] = {1, static_cast<GifByteType>(repeats & 0xFF), static_cast<GifByteType>(repeats >> 8)};
        if (EGifPutExtensionLeader(s.file, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(s.file, 11, "NETSCAPE2.0") != GIF_OK ||
            EGifPutExtensionBlock(s.file, 3, loop) != GIF_OK || EGifPutExtensionTrailer(s.file) != GIF_OK)
            s.failed = true;
    }
}

GifEncoder::~GifEncoder() {
    if (state_->file != nullptr) EGifCloseFile(state_->file, &state_->error);
}

bool GifEncoder::add(unsigned left, unsigned top, unsigned width, unsigned height, const std::uint8_t* pixels,
                     unsigned delayCs) {
    State& s = *state_;
    if (s.failed) return false;
    if (s.animated) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = static_cast<int>(std::min(delayCs, 0xFFFFu));
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType block[4];
        const size_t size = EGifGCBToExtension(&control, block);
        if (EGifPutExtension(s.file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), block) != GIF_OK) {
            s.failed = true;
            return false;
        }
    }
    if (EGifPutImageDesc(s.file, static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                         static_cast<int>(height), false, nullptr) != GIF_OK) {
        s.failed = true;
        return false;
    }
    for (unsigned y = 0; y < height; ++y) {
        if (EGifPutLine(s.file, const_cast<GifPixelType*>(pixels + std::size_t{y} * width), static_cast<int>(width)) !=
            GIF_OK) {
            s.failed = true;
            return false;
        }
    }
    return true;
}

bool GifEncoder::finish(std::vector<std::uint8_t>& bytes, std::string& error) {
    State& s = *state_;
    const int closed = s.file != nullptr ? EGifCloseFile(s.file, &s.error) : GIF_ERROR;
    s.file = nullptr;
    if (s.failed || closed != GIF_OK) {
        const char* text = GifErrorString(s.error);
        error = std::string("the GIF encoder failed: ") + (text ? text : "unknown error");
        return false;
    }
    bytes = std::move(s.bytes);
    return true;
}

}  // namespace flipr::xav
