// memcmp for the browser module, 16 bytes a step with WebAssembly's vectors.
// The C library's is a loop over single bytes, and the builder compares
// whole rows of pictures with it; this one answers the same (the first
// differing byte, as unsigned char, decides), only sooner.
#include <wasm_simd128.h>

#include <cstddef>

extern "C" int memcmp(const void* left, const void* right, std::size_t count) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    std::size_t i = 0;
    while (i + 16 <= count && wasm_i8x16_all_true(wasm_i8x16_eq(wasm_v128_load(a + i), wasm_v128_load(b + i)))) i += 16;
    for (; i < count; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}
