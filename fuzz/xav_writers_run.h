// The XAV writers' harness, shared with the test that holds its seeds and
// findings to fuzz/expected_results.txt: an XAV file (damaged or not)
// played from a first picture made to fit it, and every state written
// through xav's GIF, PNG and HTML writers in memory, as render does. What
// each writer gives is read back: the GIF's images by giflib, the PNG's
// pixels by libspng, and every file must carry xav's mark.
#pragma once

#include <gif_lib.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/playback.h"
#include "player/state.h"
#include "player/true_colour.h"
#include "player/xav_check.h"
#include "player/xav_file.h"
#include "viewer/html_writer.h"
#include "xav/gif_writer.h"
#include "xav/mark_check.h"
#include "xav/png_writer.h"

namespace flipr::fuzz {

// Beyond these a run only takes longer: every path is reached below them.
constexpr std::uint32_t kWritersMaxRowBytes = 512;
constexpr std::uint32_t kWritersMaxRows = 256;
constexpr std::uint32_t kWritersMaxPixels = 16384;
constexpr unsigned kWritersMaxFrames = 48;

struct GifReadBack {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

inline int readGifBytes(GifFileType* file, GifByteType* out, int count) {
    auto* in = static_cast<GifReadBack*>(file->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), in->bytes.size() - in->at);
    std::copy_n(in->bytes.data() + in->at, n, out);
    in->at += n;
    return static_cast<int>(n);
}

// The images of a GIF as giflib reads them: each image's rectangle and
// pixels, in order; false when giflib refuses the file.
struct GifImage {
    unsigned left, top, width, height;
    std::vector<std::uint8_t> pixels;
};
inline bool readGifImages(const std::vector<std::uint8_t>& bytes, std::vector<GifImage>& images) {
    GifReadBack in{bytes, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&in, readGifBytes, &error);
    if (file == nullptr) return false;
    const bool ok = DGifSlurp(file) == GIF_OK;
    for (int i = 0; ok && i < file->ImageCount; ++i) {
        const SavedImage& s = file->SavedImages[i];
        const auto count = static_cast<std::size_t>(s.ImageDesc.Width) * static_cast<std::size_t>(s.ImageDesc.Height);
        images.push_back(GifImage{static_cast<unsigned>(s.ImageDesc.Left), static_cast<unsigned>(s.ImageDesc.Top),
                                  static_cast<unsigned>(s.ImageDesc.Width), static_cast<unsigned>(s.ImageDesc.Height),
                                  std::vector<std::uint8_t>(s.RasterBits, s.RasterBits + count)});
    }
    DGifCloseFile(file, &error);
    return ok;
}

// An indexed PNG's pixels as libspng reads them, one byte each.
inline bool readPngIndices(const std::vector<std::uint8_t>& png, std::vector<std::uint8_t>& indices) {
    spng_ctx* ctx = spng_ctx_new(0);
    if (ctx == nullptr) return false;
    std::size_t size = 0;
    bool ok =
        spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RAW, &size) == 0;
    spng_ihdr header{};
    ok = ok && spng_get_ihdr(ctx, &header) == 0 && header.bit_depth == 8;
    if (ok) {
        indices.resize(size);
        ok = spng_decode_image(ctx, indices.data(), size, SPNG_FMT_RAW, 0) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

// "refused", "damaged", "unplayable", or what was written: the number of
// states and a digest of each kind's bytes. "fault: ..." when a writer
// broke a promise.
inline std::string renderThroughWriters(const std::uint8_t* data, std::size_t size) {
    using namespace flipr::player;
    XavFile xav;
    std::string error;
    if (!parseXav(std::vector<std::uint8_t>(data, data + size), xav, error)) return "refused";
    if (!examineXav(xav).problems.empty()) return "damaged";
    if (xav.frameCount > kWritersMaxFrames) return "too large";

    // The smallest picture that holds every rectangle, of a pattern that
    // the frames change.
    std::uint32_t rowBytes = 1, rows = 1;
    for (const XavFrame& f : xav.frames) {
        if (f.empty()) continue;
        const ByteSpan span = byteSpan(f, xav.bitsPerPixel);
        rowBytes = std::max(rowBytes, span.left + span.width);
        rows = std::max<std::uint32_t>(rows, std::uint32_t{f.top} + f.height);
    }
    const std::uint32_t width = std::max<std::uint32_t>(1, rowBytes * 8 / xav.bitsPerPixel);
    if (rowBytes > kWritersMaxRowBytes || rows > kWritersMaxRows || width * rows > kWritersMaxPixels ||
        xav.planes() > 8)
        return "too large";
    State first(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), xav.bitsPerPixel, xav.planes());
    for (std::size_t i = 0; i < first.bytes.size(); ++i) first.bytes[i] = static_cast<std::uint8_t>(i * 151 + 7);
    if (!playabilityProblems(xav, first).empty()) return "unplayable";

    std::vector<std::uint8_t> palette(768);
    for (unsigned i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>(i);
        palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<std::uint8_t>(37 * i + 11);
    }
    char digest[160];
    std::string described = "states " + std::to_string(xav.frameCount + 1u);
    const bool fitsGif = unsigned{xav.bitsPerPixel} * xav.planes() <= 8;

    if (fitsGif) {
        // GIF: the first state whole, then each frame's changed pixels.
        Player player(xav, first, FrameKind::Stored);
        xav::GifEncoder gif(width, rows, palette, 0, xav.frameCount > 0);
        std::vector<std::vector<std::uint8_t>> expected;
        std::vector<PixelRect> rects;
        std::vector<std::uint8_t> png, pngs;
        for (unsigned k = 0; k <= xav.frameCount; ++k) {
            player.seek(k);
            const PixelRect r = k == 0 ? PixelRect{0, 0, width, rows} : changedPixels(xav, xav.frames[k - 1], first);
            if (!r.empty()) {
                std::vector<std::uint8_t> pixels(std::size_t{r.w} * r.h);
                indexRect(player.state(), r.x, r.y, r.w, r.h, pixels.data(), r.w);
                if (!gif.add(r.x, r.y, r.w, r.h, pixels.data(), 5)) return "fault: the GIF encoder refused an image";
                expected.push_back(pixels);
                rects.push_back(r);
            }
            // PNG: each state whole, its pixels the colour numbers.
            const std::vector<std::uint8_t> index = indexImage(player.state());
            if (!xav::encodeIndexedPng(width, rows, 8, index, palette, png, error))
                return "fault: the PNG encoder refused a state: " + error;
            std::vector<std::uint8_t> back;
            if (!readPngIndices(png, back) || back != index) return "fault: a PNG does not read back as its state";
            if (!xav::carriesOutputMark(png)) return "fault: a PNG without the mark";
            pngs.insert(pngs.end(), png.begin(), png.end());
        }
        std::vector<std::uint8_t> bytes;
        if (!gif.finish(bytes, error)) return "fault: " + error;
        std::vector<GifImage> images;
        if (!readGifImages(bytes, images) || images.size() != expected.size())
            return "fault: the GIF does not read back";
        for (std::size_t i = 0; i < images.size(); ++i)
            if (images[i].pixels != expected[i] || images[i].left != rects[i].x || images[i].top != rects[i].y ||
                images[i].width != rects[i].w || images[i].height != rects[i].h)
                return "fault: a GIF image does not read back as written";
        if (!xav::carriesOutputMark(bytes)) return "fault: the GIF without the mark";
        std::snprintf(digest, sizeof digest, " gif %08x png %08x", fnv1a(bytes), fnv1a(pngs));
        described += digest;
    }

    // HTML: the page that plays the file from the first picture.
    xav::HtmlViewerInput input;
    input.title = "fuzz.xav";
    input.xavBytes = xav.bytes;
    input.width = first.width;
    input.height = first.height;
    input.bitsPerPixel = first.bitsPerPixel;
    input.planes = static_cast<std::uint8_t>(first.planes);
    input.firstPlanes = first.bytes;
    input.palette = palette;
    // A layout without colours to show is refused, as every output refuses
    // it; any other refusal is a fault.
    const bool showable = colourLayout(first.bitsPerPixel, first.planes) != ColourLayout::Unshowable;
    if (const std::string problem = xav::htmlViewerProblem(input); !problem.empty())
        return showable ? "fault: the page refused its input: " + problem : described + " html refused";
    if (!showable) return "fault: the page took a layout it cannot show";
    const std::string page = xav::htmlViewerPage(input);
    const std::vector<std::uint8_t> pageBytes(page.begin(), page.end());
    if (!xav::carriesOutputMark(pageBytes)) return "fault: the page without the mark";
    std::snprintf(digest, sizeof digest, " html %08x", fnv1a(pageBytes));
    return described + digest;
}

}  // namespace flipr::fuzz
