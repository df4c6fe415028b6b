#include "xav/png_writer.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "prepare/output_mark.h"

namespace flipr::xav {
namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

bool encode(spng_ctx* ctx, const std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& png, std::string& error) {
    int result = spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (result != 0) {
        error = std::string("the PNG encoder failed: ") + spng_strerror(result);
        return false;
    }
    std::size_t length = 0;
    void* buffer = spng_get_png_buffer(ctx, &length, &result);
    if (buffer == nullptr) {
        error = std::string("the PNG encoder failed: ") + spng_strerror(result);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    png.assign(bytes, bytes + length);
    std::free(buffer);
    return true;
}

std::unique_ptr<spng_ctx, ContextFree> encoder(unsigned width, unsigned height, unsigned bitDepth, int colourType) {
    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return ctx;
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = static_cast<std::uint8_t>(bitDepth);
    header.color_type = static_cast<std::uint8_t>(colourType);
    if (spng_set_ihdr(ctx.get(), &header) != 0) {
        ctx.reset();
        return ctx;
    }
    // The mark that lets a later run replace the file.
    spng_text mark{};
    std::strcpy(mark.keyword, "Software");
    mark.type = SPNG_TEXT;
    mark.length = prepare::kOutputMarkLength;
    mark.text = const_cast<char*>(prepare::kOutputMark);
    if (spng_set_text(ctx.get(), &mark, 1) != 0) ctx.reset();
    return ctx;
}

}  // namespace

bool encodeIndexedPng(unsigned width, unsigned height, unsigned bitDepth, const std::vector<std::uint8_t>& indices,
                      const std::vector<std::uint8_t>& palette, std::vector<std::uint8_t>& png, std::string& error) {
    auto ctx = encoder(width, height, bitDepth, SPNG_COLOR_TYPE_INDEXED);
    if (!ctx) {
        error = "the PNG encoder refused the picture's size";
        return false;
    }
    spng_plte table{};
    table.n_entries = static_cast<std::uint32_t>(palette.size() / 3);
    for (std::uint32_t i = 0; i < table.n_entries; ++i) {
        table.entries[i].red = palette[3 * i];
        table.entries[i].green = palette[3 * i + 1];
        table.entries[i].blue = palette[3 * i + 2];
    }
    if (spng_set_plte(ctx.get(), &table) != 0) {
        error = "the PNG encoder refused the colour table";
        return false;
    }
    // Rows packed as the file holds them: the leftmost pixel in the high bits.
    const std::size_t rowBytes = (std::size_t{width} * bitDepth + 7) / 8;
    std::vector<std::uint8_t> packed(rowBytes * height, 0);
    const unsigned perByte = 8 / bitDepth;
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t* in = indices.data() + std::size_t{y} * width;
        std::uint8_t* out = packed.data() + y * rowBytes;
        if (bitDepth == 8) {
            std::copy(in, in + width, out);
            continue;
        }
        for (unsigned x = 0; x < width; ++x)
            out[x / perByte] =
                static_cast<std::uint8_t>(out[x / perByte] | in[x] << (8 - bitDepth * (x % perByte + 1)));
    }
    return encode(ctx.get(), packed, png, error);
}

bool encodeRgbPng(unsigned width, unsigned height, const std::vector<std::uint8_t>& rgb, std::vector<std::uint8_t>& png,
                  std::string& error) {
    auto ctx = encoder(width, height, 8, SPNG_COLOR_TYPE_TRUECOLOR);
    if (!ctx) {
        error = "the PNG encoder refused the picture's size";
        return false;
    }
    return encode(ctx.get(), rgb, png, error);
}

}  // namespace flipr::xav
