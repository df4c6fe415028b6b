// The baseline of the end-to-end timing: decodes 8-bit PCX files with a plain
// loop (whole file read at once, runs expanded into a width x height buffer),
// and prints a checksum so that the work cannot be left out.
//
//   plain_pcx_decode FILE...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    std::uint32_t sum = 0;
    std::vector<unsigned char> file, pixels;
    for (int a = 1; a < argc; ++a) {
        std::FILE* f = std::fopen(argv[a], "rb");
        if (f == nullptr) {
            std::perror(argv[a]);
            return 1;
        }
        std::fseek(f, 0, SEEK_END);
        file.resize(static_cast<std::size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(file.data(), 1, file.size(), f) != file.size() || file.size() < 128) {
            std::fclose(f);
            std::fprintf(stderr, "%s: short file\n", argv[a]);
            return 1;
        }
        std::fclose(f);
        const unsigned char* h = file.data();
        const int height = (h[10] | h[11] << 8) - (h[6] | h[7] << 8) + 1;
        const int line = h[65] * (h[66] | h[67] << 8);
        pixels.assign(static_cast<std::size_t>(line) * height + 64, 0);
        std::size_t in = 128, out = 0;
        const std::size_t total = static_cast<std::size_t>(line) * height;
        while (out < total && in < file.size()) {
            const unsigned char b = file[in++];
            if ((b & 0xC0) == 0xC0 && in < file.size()) {
                const unsigned n = b & 0x3F;
                std::memset(&pixels[out], file[in++], n);
                out += n;
            } else {
                pixels[out++] = b;
            }
        }
        for (std::size_t i = 0; i < total; i += 61) sum = sum * 31 + pixels[i];
    }
    std::printf("%08x\n", static_cast<unsigned>(sum));
    return 0;
}
