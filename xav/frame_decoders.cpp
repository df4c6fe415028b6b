#include "xav/frame_decoders.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>

#include "player/picture_format.h"
#include "player/picture_run.h"
#include "prepare/gif_composite.h"

namespace flipr::xav {
namespace {

std::string sizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

bool tooLarge(std::uint64_t width, std::uint64_t height, std::string& error) {
    if (width * height <= kMostFramePixels) return false;
    error = "the picture is " + sizeText(width, height) + " pixels; xav prepare takes at most " +
            std::to_string(kMostFramePixels / 1000000) + " million";
    return true;
}

// Lays `colour` with opacity alpha/255 over the background, rounded.
std::uint8_t over8(unsigned colour, unsigned alpha, unsigned background) {
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}
// The same from 16-bit samples, rounded once to 8 bits.
std::uint8_t over16(unsigned colour, unsigned alpha, unsigned background) {
    // Most pixels are opaque: the same rounding, without the wide division.
    if (alpha == 65535) return static_cast<std::uint8_t>((colour * 255 + 32767) / 65535);
    const std::uint64_t wide = std::uint64_t{colour} * alpha + std::uint64_t{background} * 257 * (65535 - alpha);
    return static_cast<std::uint8_t>((wide * 255 + std::uint64_t{65535} * 65535 / 2) / (std::uint64_t{65535} * 65535));
}

// --- PNG --------------------------------------------------------------------

struct SpngContext {
    spng_ctx* ctx = spng_ctx_new(0);
    std::FILE* file = nullptr;
    ~SpngContext() {
        spng_ctx_free(ctx);
        if (file != nullptr) std::fclose(file);
    }
};

bool openPng(const std::string& path, SpngContext& png, spng_ihdr& header, std::string& error) {
    png.file = std::fopen(path.c_str(), "rb");
    if (png.file == nullptr || png.ctx == nullptr) {
        error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    // Bounds for what a hostile file may make the decoder hold.
    spng_set_chunk_limits(png.ctx, std::size_t{1} << 26, std::size_t{1} << 26);
    spng_set_image_limits(png.ctx, 65535, 65535);
    spng_set_png_file(png.ctx, png.file);
    const int status = spng_get_ihdr(png.ctx, &header);
    if (status != 0) {
        error = std::string("not a readable PNG picture (") + spng_strerror(status) + ")";
        return false;
    }
    return true;
}

class PngFrames : public FrameDecoder {
public:
    PngFrames(const std::string& path, const Background& background) : path_(path) {
        std::memcpy(background_, background, 3);
    }

    bool next(DecodedFrame& frame, std::string& error) override {
        error.clear();
        if (done_) return false;
        done_ = true;
        SpngContext png;
        spng_ihdr header{};
        if (!openPng(path_, png, header, error)) return false;
        if (tooLarge(header.width, header.height, error)) return false;
        // Sixteen-bit samples are kept until the alpha is applied, so the
        // only rounding is the last one.
        const bool deep = header.bit_depth == 16;
        const int format = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
        std::size_t size = 0;
        int status = spng_decoded_image_size(png.ctx, format, &size);
        std::vector<std::uint8_t> rgba;
        if (status == 0) {
            rgba.resize(size);
            status = spng_decode_image(png.ctx, rgba.data(), size, format, SPNG_DECODE_TRNS);
        }
        if (status != 0) {
            error = std::string("damaged PNG picture (") + spng_strerror(status) + ")";
            return false;
        }
        frame.width = header.width;
        frame.height = header.height;
        const std::size_t pixels = std::size_t{header.width} * header.height;
        frame.rgb.resize(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i) {
            for (int c = 0; c < 3; ++c) {
                if (deep) {
                    std::uint16_t sample[4];
                    std::memcpy(sample, rgba.data() + 8 * i, 8);
                    frame.rgb[3 * i + c] = over16(sample[c], sample[3], background_[c]);
                } else {
                    const std::uint8_t* p = rgba.data() + 4 * i;
                    frame.rgb[3 * i + c] = over8(p[c], p[3], background_[c]);
                }
            }
        }
        return true;
    }

private:
    std::string path_;
    std::uint8_t background_[3];
    bool done_ = false;
};

// --- JPEG -------------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr info) {
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are damage in the data (a file cut short, a corrupt segment):
// the decoder would fill in grey, so the file is refused instead. Trace
// messages (level 1 and up) are ignored.
void jpegMessage(j_common_ptr info, int level) {
    if (level < 0) jpegFail(info);
}

// Decodes into `rgb`; false with `message`. Nothing here has a destructor
// for the jump to skip: the rows come from the decoder's own pool.
bool decodeJpeg(std::FILE* file, jpeg_decompress_struct& info, JpegErrors& errors, std::vector<std::uint8_t>& rgb,
                std::uint32_t& width, std::uint32_t& height, std::string* error) {
    if (setjmp(errors.jump) != 0) {
        *error = errors.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // The exact integer transform, so every machine gets the same pixels.
    info.dct_method = JDCT_ISLOW;
    if (tooLarge(info.image_width, info.image_height, *error)) return false;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    rgb.resize(std::size_t{width} * height * 3);
    const unsigned components = static_cast<unsigned>(info.output_components);
    JSAMPARRAY row =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, width * components, 1);
    // Adobe's CMYK files store the inks inverted, as nearly all CMYK JPEGs
    // are written.
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < height) {
        const std::size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, row, 1);
        std::uint8_t* out = rgb.data() + y * width * 3;
        if (!cmyk) {
            std::memcpy(out, row[0], std::size_t{width} * 3);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const JSAMPLE* ink = row[0] + 4 * x;
            const unsigned k = inverted ? ink[3] : 255u - ink[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned v = inverted ? ink[c] : 255u - ink[c];
                out[3 * x + c] = static_cast<std::uint8_t>((v * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

class JpegFrames : public FrameDecoder {
public:
    explicit JpegFrames(const std::string& path) : path_(path) {}

    bool next(DecodedFrame& frame, std::string& error) override {
        error.clear();
        if (done_) return false;
        done_ = true;
        std::FILE* file = std::fopen(path_.c_str(), "rb");
        if (file == nullptr) {
            error = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        jpeg_decompress_struct info{};
        JpegErrors errors{};
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jpegFail;
        errors.manager.emit_message = jpegMessage;
        std::string why;
        const bool ok = decodeJpeg(file, info, errors, frame.rgb, frame.width, frame.height, &why);
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        if (!ok) error = "damaged JPEG picture (" + why + ")";
        return ok;
    }

private:
    std::string path_;
    bool done_ = false;
};

// --- GIF --------------------------------------------------------------------

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

GifHandle openGif(const std::string& path, std::string& error) {
    int status = 0;
    GifHandle gif(DGifOpenFileName(path.c_str(), &status));
    if (!gif) {
        const char* why = GifErrorString(status);
        error = status == D_GIF_ERR_OPEN_FAILED
                    ? std::string("cannot read it: ") + std::strerror(errno)
                    : std::string("not a readable GIF picture (") + (why != nullptr ? why : "unknown error") + ")";
    }
    return gif;
}

std::string gifError(const GifFileType* gif, const char* what) {
    const char* why = GifErrorString(gif->Error);
    return std::string("damaged GIF picture: ") + what + " (" + (why != nullptr ? why : "unknown error") + ")";
}

class GifFrames : public FrameDecoder {
public:
    GifFrames(GifHandle gif, const Background& background) : gif_(std::move(gif)) {
        std::memcpy(background_, background, 3);
    }

    bool next(DecodedFrame& frame, std::string& error) override {
        error.clear();
        for (;;) {
            if (ended_) return false;
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) {
                // A file that stops after a whole image, without its trailer,
                // is shown complete by browsers.
                if (images_ > 0 && gif_->Error == D_GIF_ERR_READ_FAILED) {
                    ended_ = true;
                    return false;
                }
                error = gifError(gif_.get(), "a block cannot be read");
                return false;
            }
            if (type == TERMINATE_RECORD_TYPE) {
                ended_ = true;
                if (images_ == 0) error = "the GIF holds no image";
                return false;
            }
            if (type == EXTENSION_RECORD_TYPE) {
                if (!extension(error)) return false;
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) {
                error = gifError(gif_.get(), "an unknown block");
                return false;
            }
            if (!image(error)) return false;
            frame.width = screen_->width();
            frame.height = screen_->height();
            screen_->show(background_, frame.rgb);
            return true;
        }
    }

private:
    bool extension(std::string& error) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) {
            error = gifError(gif_.get(), "an extension block");
            return false;
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
            GraphicsControlBlock control{};
            DGifExtensionToGCB(block[0], block + 1, &control);
            control_ = control;
            haveControl_ = true;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) {
                error = gifError(gif_.get(), "an extension block");
                return false;
            }
        }
        return true;
    }

    bool image(std::string& error) {
        if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) {
            error = gifError(gif_.get(), "an image descriptor");
            return false;
        }
        const GifImageDesc& desc = gif_->Image;
        const unsigned left = static_cast<unsigned>(desc.Left), top = static_cast<unsigned>(desc.Top);
        const unsigned width = static_cast<unsigned>(desc.Width), height = static_cast<unsigned>(desc.Height);
        const std::string which = "image " + std::to_string(images_ + 1);
        if (!screen_) {
            // A logical screen smaller than the first image grows to hold
            // it, as browsers do.
            const std::uint64_t w =
                std::max<std::uint64_t>(static_cast<unsigned>(gif_->SWidth), std::uint64_t{left} + width);
            const std::uint64_t h =
                std::max<std::uint64_t>(static_cast<unsigned>(gif_->SHeight), std::uint64_t{top} + height);
            if (w == 0 || h == 0) {
                error = "the GIF's screen is empty (0 pixels wide or high)";
                return false;
            }
            if (tooLarge(w, h, error)) return false;
            screen_ = std::make_unique<prepare::GifScreen>(static_cast<unsigned>(w), static_cast<unsigned>(h));
        }
        if (tooLarge(width, height, error)) return false;
        const ColorMapObject* table = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
        if (table == nullptr) {
            error = "damaged GIF picture: " + which + " has no colour table, and the file none for all";
            return false;
        }
        pixels_.resize(std::size_t{width} * height);
        if (pixels_.empty()) {
            // No pixels to read: the data is skipped whole.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif_.get(), &codeSize, &block) == GIF_ERROR) {
                error = gifError(gif_.get(), (which + "'s data").c_str());
                return false;
            }
            while (block != nullptr)
                if (DGifGetCodeNext(gif_.get(), &block) == GIF_ERROR) {
                    error = gifError(gif_.get(), (which + "'s data").c_str());
                    return false;
                }
        }
        // Interlaced rows come in four passes: every 8th from 0, every 8th
        // from 4, every 4th from 2, every 2nd from 1.
        static const unsigned kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (unsigned pass = 0; pass < (desc.Interlace ? 4u : 1u) && width != 0; ++pass) {
            const unsigned start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
            for (unsigned y = start; y < height; y += step)
                if (DGifGetLine(gif_.get(), pixels_.data() + std::size_t{y} * width, static_cast<int>(width)) ==
                    GIF_ERROR) {
                    error = gifError(gif_.get(), (which + "'s data is cut short or damaged").c_str());
                    return false;
                }
        }
        std::vector<std::uint8_t> colours(static_cast<std::size_t>(table->ColorCount) * 3);
        for (int i = 0; i < table->ColorCount; ++i) {
            colours[3 * i] = table->Colors[i].Red;
            colours[3 * i + 1] = table->Colors[i].Green;
            colours[3 * i + 2] = table->Colors[i].Blue;
        }
        prepare::GifImage drawn;
        drawn.left = left;
        drawn.top = top;
        drawn.width = width;
        drawn.height = height;
        drawn.pixels = pixels_.data();
        drawn.table = colours.data();
        drawn.tableEntries = static_cast<unsigned>(table->ColorCount);
        drawn.transparent = haveControl_ ? control_.TransparentColor : -1;
        drawn.disposal = haveControl_ ? static_cast<unsigned>(control_.DisposalMode) : 0;
        screen_->draw(drawn);
        // giflib keeps every image's descriptor and table copy it has read;
        // dropped after each image, so memory stays the same however many
        // images there are.
        GifFreeSavedImages(gif_.get());
        gif_->ImageCount = 0;
        // A control block belongs to the one image after it.
        haveControl_ = false;
        ++images_;
        return true;
    }

    GifHandle gif_;
    std::uint8_t background_[3];
    std::unique_ptr<prepare::GifScreen> screen_;
    std::vector<std::uint8_t> pixels_;
    GraphicsControlBlock control_{};
    bool haveControl_ = false;
    unsigned images_ = 0;
    bool ended_ = false;
};

// --- Pictures flipr reads ---------------------------------------------------

class PlayerFrames : public FrameDecoder {
public:
    explicit PlayerFrames(const std::string& path) : path_(path) {}

    bool next(DecodedFrame& frame, std::string& error) override {
        error.clear();
        if (done_) return false;
        done_ = true;
        player::LoadedPicture picture;
        if (!player::readPicture(path_, picture, error)) return false;
        frame.width = picture.state.width;
        frame.height = picture.state.height;
        return player::pictureRgb(picture, frame.rgb, error);
    }

private:
    std::string path_;
    bool done_ = false;
};

bool firstBytes(const std::string& path, std::uint8_t (&bytes)[16], std::size_t& count, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT ? "no such file" : std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    count = 0;
    while (count < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + count, sizeof bytes - count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read it: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        count += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

}  // namespace

std::unique_ptr<FrameDecoder> openFrames(const std::string& path, const Background& background, std::string& error) {
    std::uint8_t first[16];
    std::size_t count = 0;
    if (!firstBytes(path, first, count, error)) return nullptr;
    switch (player::detectForeign(first, count)) {
        case player::ForeignFormat::Png: return std::make_unique<PngFrames>(path, background);
        case player::ForeignFormat::Jpeg: return std::make_unique<JpegFrames>(path);
        case player::ForeignFormat::Bmp:
        case player::ForeignFormat::Webp:
            error = std::string("a ") + player::foreignName(player::detectForeign(first, count)) +
                    " picture, which xav prepare does not read: convert it to PNG first";
            return nullptr;
        case player::ForeignFormat::None: break;
    }
    if (player::detectFormat(first, count) == player::PictureFormat::Gif) {
        GifHandle gif = openGif(path, error);
        if (!gif) return nullptr;
        return std::make_unique<GifFrames>(std::move(gif), background);
    }
    if (count == 0) {
        error = "an empty file";
        return nullptr;
    }
    return std::make_unique<PlayerFrames>(path);
}

bool readPictureTable(const std::string& path, std::vector<std::uint8_t>& rgb, std::string& error) {
    std::uint8_t first[16];
    std::size_t count = 0;
    if (!firstBytes(path, first, count, error)) return false;
    rgb.clear();
    if (player::detectForeign(first, count) == player::ForeignFormat::Png) {
        SpngContext png;
        spng_ihdr header{};
        if (!openPng(path, png, header, error)) return false;
        spng_plte table{};
        const int status = spng_get_plte(png.ctx, &table);
        if (status != 0 || table.n_entries == 0) {
            error = status == SPNG_ECHUNKAVAIL || status == 0
                        ? "the PNG picture has no colour table (PLTE)"
                        : std::string("damaged PNG picture (") + spng_strerror(status) + ")";
            return false;
        }
        for (std::uint32_t i = 0; i < table.n_entries; ++i)
            rgb.insert(rgb.end(), {table.entries[i].red, table.entries[i].green, table.entries[i].blue});
        return true;
    }
    if (player::detectFormat(first, count) == player::PictureFormat::Gif) {
        GifHandle gif = openGif(path, error);
        if (!gif) return false;
        // The global table, else the first image's own.
        const ColorMapObject* table = gif->SColorMap;
        bool damaged = false;
        while (table == nullptr && !damaged) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) damaged = true;
            else if (type == TERMINATE_RECORD_TYPE)
                break;
            else if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                damaged = DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR;
                while (!damaged && block != nullptr) damaged = DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR;
            } else if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) == GIF_ERROR) {
                damaged = true;
            } else {
                table = gif->Image.ColorMap;
                break;
            }
        }
        if (damaged) {
            error = gifError(gif.get(), "a block cannot be read");
            return false;
        }
        if (table == nullptr) {
            error = "the GIF picture has no colour table";
            return false;
        }
        for (int i = 0; i < table->ColorCount; ++i)
            rgb.insert(rgb.end(), {table->Colors[i].Red, table->Colors[i].Green, table->Colors[i].Blue});
        return true;
    }
    player::LoadedPicture picture;
    if (!player::readPicture(path, picture, error)) return false;
    const unsigned colourBits = unsigned{picture.state.bitsPerPixel} * picture.state.planes;
    if (colourBits > 8) {
        error = "the picture holds RGB pixels, not a colour table";
        return false;
    }
    rgb = picture.colours.rgb;
    return true;
}

}  // namespace flipr::xav
