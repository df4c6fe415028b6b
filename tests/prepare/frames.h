// Frames for the prepare tests: photograph-like noise, smooth gradients,
// and a frame with a rectangle changed.
#pragma once

#include <cstdint>
#include <vector>

#include "prepare/prepare.h"

namespace flipr::prepare::test {

// A deterministic xorshift generator, so every run sees the same frames.
struct Random {
    std::uint32_t state = 0x9E3779B9u;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }
};

// Smooth colour gradients with a little noise: thousands of colours, like a
// photograph.
inline RgbFrame photoFrame(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    RgbFrame f{width, height, std::vector<std::uint8_t>(3 * std::size_t{width} * height)};
    Random random{seed * 2654435761u + 1};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = f.rgb.data() + 3 * (std::size_t{y} * width + x);
            const int noise = static_cast<int>(random.next() % 9) - 4;
            auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(static_cast<int>(255 * x / (width > 1 ? width - 1 : 1)) + noise);
            p[1] = clamp(static_cast<int>(255 * y / (height > 1 ? height - 1 : 1)) - noise);
            p[2] = clamp(static_cast<int>(128 + 100 * ((x + y) % 64) / 64) + noise);
        }
    }
    return f;
}

// `colours` flat colours in vertical bands.
inline RgbFrame bandFrame(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& colours) {
    RgbFrame f{width, height, std::vector<std::uint8_t>(3 * std::size_t{width} * height)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = colours[x * colours.size() / width];
            std::uint8_t* p = f.rgb.data() + 3 * (std::size_t{y} * width + x);
            p[0] = static_cast<std::uint8_t>(c >> 16);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c);
        }
    }
    return f;
}

// `frame` with the rectangle (x, y, w, h) filled from another photo frame.
inline RgbFrame withChangedRect(const RgbFrame& frame, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                                std::uint32_t h, std::uint32_t seed) {
    RgbFrame out = frame;
    const RgbFrame other = photoFrame(frame.width, frame.height, seed);
    for (std::uint32_t y = y0; y < y0 + h; ++y)
        for (std::uint32_t x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = 3 * (std::size_t{y} * frame.width + x) + static_cast<std::size_t>(c);
                out.rgb[i] = static_cast<std::uint8_t>(255 - other.rgb[i]);
            }
    return out;
}

}  // namespace flipr::prepare::test
