#include "xav/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "prepare/output_mark.h"

namespace flipr::xav {
namespace {

// Images wait in a batch until this many pixels are queued, then are
// compressed side by side: each image's LZW stream depends on nothing else.
constexpr std::size_t kBatchPixels = std::size_t{32} << 20;
constexpr unsigned kMaxThreads = 8;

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
    struct Image {
        unsigned left, top, width, height, delayCs;
        std::vector<std::uint8_t> pixels;
    };
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> palette;
    bool animated = false;
    std::vector<std::uint8_t> bytes;
    std::vector<Image> batch;
    std::size_t batchPixels = 0;
    bool failed = false;
    int error = 0;

    // One image as giflib writes it, in a file of its own with the same
    // screen: the blocks after the table, without the trailer.
    bool encode(const Image& image, std::vector<std::uint8_t>& out, int& err) const {
        ColourMap colours(palette);
        if (colours.map == nullptr) return false;
        std::vector<std::uint8_t> whole;
        GifFileType* file = EGifOpen(&whole, appendBytes, &err);
        if (file == nullptr) return false;
        EGifSetGifVersion(file, animated);
        bool ok = EGifPutScreenDesc(file, static_cast<int>(width), static_cast<int>(height), colours.map->BitsPerPixel,
                                    0, colours.map) == GIF_OK;
        const std::size_t start = whole.size();
        if (ok && animated) {
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSE_DO_NOT;
            control.DelayTime = static_cast<int>(std::min(image.delayCs, 0xFFFFu));
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType block[4];
            const size_t size = EGifGCBToExtension(&control, block);
            ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), block) == GIF_OK;
        }
        ok = ok &&
             EGifPutImageDesc(file, static_cast<int>(image.left), static_cast<int>(image.top),
                              static_cast<int>(image.width), static_cast<int>(image.height), false, nullptr) == GIF_OK;
        for (unsigned y = 0; ok && y < image.height; ++y)
            ok = EGifPutLine(file, const_cast<GifPixelType*>(image.pixels.data() + std::size_t{y} * image.width),
                             static_cast<int>(image.width)) == GIF_OK;
        if (EGifCloseFile(file, &err) != GIF_OK || !ok || whole.size() < start + 1) return false;
        out.assign(whole.begin() + static_cast<std::ptrdiff_t>(start), whole.end() - 1);
        return true;
    }

    bool flushBatch() {
        std::vector<std::vector<std::uint8_t>> encoded(batch.size());
        std::vector<int> errors(batch.size(), 0);
        std::vector<char> done(batch.size(), 0);
        std::atomic<std::size_t> next{0};
        auto work = [&]() {
            for (std::size_t i = next++; i < batch.size(); i = next++)
                done[i] = encode(batch[i], encoded[i], errors[i]);
        };
        const unsigned threads = static_cast<unsigned>(
            std::min<std::size_t>({batch.size(), kMaxThreads, std::max(1u, std::thread::hardware_concurrency())}));
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!done[i]) {
                error = errors[i];
                return false;
            }
            bytes.insert(bytes.end(), encoded[i].begin(), encoded[i].end());
        }
        batch.clear();
        batchPixels = 0;
        return true;
    }
};

GifEncoder::GifEncoder(unsigned width, unsigned height, const std::vector<std::uint8_t>& palette, unsigned plays,
                       bool animated)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.palette = palette;
    s.animated = animated;
    ColourMap colours(palette);
    if (colours.map == nullptr || !startFile(s.bytes, width, height, colours, animated, plays, s.error) ||
        s.bytes.empty()) {
        s.failed = true;
        return;
    }
    s.bytes.pop_back();  // the trailer; the images come before it
}

GifEncoder::~GifEncoder() = default;

bool GifEncoder::add(unsigned left, unsigned top, unsigned width, unsigned height, const std::uint8_t* pixels,
                     unsigned delayCs) {
    State& s = *state_;
    if (s.failed) return false;
    const std::size_t count = std::size_t{width} * height;
    s.batch.push_back(
        State::Image{left, top, width, height, delayCs, std::vector<std::uint8_t>(pixels, pixels + count)});
    s.batchPixels += count;
    if (s.batchPixels >= kBatchPixels && !s.flushBatch()) s.failed = true;
    return !s.failed;
}

bool GifEncoder::finish(std::vector<std::uint8_t>& bytes, std::string& error) {
    State& s = *state_;
    if (!s.failed && !s.flushBatch()) s.failed = true;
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
