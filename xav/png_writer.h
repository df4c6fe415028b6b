// PNG output through libspng: indexed pictures whose pixel values are the
// colour numbers, with the colour table as the palette; or plain RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flipr::xav {

// `indices`: width * height bytes, top row first, each below 2^bitDepth;
// `palette`: 3 bytes per entry, at most 2^bitDepth entries. bitDepth is 1,
// 2, 4 or 8.
bool encodeIndexedPng(unsigned width, unsigned height, unsigned bitDepth, const std::vector<std::uint8_t>& indices,
                      const std::vector<std::uint8_t>& palette, std::vector<std::uint8_t>& png, std::string& error);

// `rgb`: 3 bytes per pixel, top row first.
bool encodeRgbPng(unsigned width, unsigned height, const std::vector<std::uint8_t>& rgb, std::vector<std::uint8_t>& png,
                  std::string& error);

}  // namespace flipr::xav
