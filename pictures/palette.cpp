/*
 * Fills the palette in entry order through one advancing pointer, so the order of the loops alone
 * decides which entry gets which colour.
 */
#include "pictures/palette.h"

namespace flipr {

void defaultPalette(std::uint8_t* destination) {
    // The sixteen colours of the standard text and graphics modes.
    static constexpr std::uint8_t kBase[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    std::uint8_t* out = destination;
    auto put = [&out](int r, int g, int b) {
        *out++ = static_cast<std::uint8_t>(r);
        *out++ = static_cast<std::uint8_t>(g);
        *out++ = static_cast<std::uint8_t>(b);
    };
    for (const auto& c : kBase) put(c[0], c[1], c[2]);
    // Steps of 4 from 3 give 16 levels ending at full 63: entry 16 is (3, 3, 0), entry 31 (63, 63,
    // 0).
    for (int v = 3; v <= 63; v += 4) put(v, v, 0);  // 16-31
    for (int v = 3; v <= 63; v += 4) put(0, v, v);  // 32-47
    for (int v = 3; v <= 63; v += 4) put(v, 0, v);  // 48-63
    // Entry 64 + v holds level v, so entry 100 is (36, 0, 0).
    for (int v = 0; v <= 63; ++v) put(v, 0, 0);     // 64-127
    for (int v = 0; v <= 63; ++v) put(0, v, 0);     // 128-191
    for (int v = 0; v <= 63; ++v) put(0, 0, v);     // 192-255
}

}  // namespace flipr
