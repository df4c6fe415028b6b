// A floor of the end-to-end timing for GIF sequences: decodes every file with
// giflib and finds the bounding box of the pixels that changed from the file
// before, the least any delta builder has to do. Prints a checksum of the
// boxes so that the work cannot be left out.
//
//   giflib_decode_box FILE...
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    std::vector<GifByteType> previous, current;
    std::uint32_t sum = 0;
    for (int a = 1; a < argc; ++a) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(argv[a], &error);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
            std::fprintf(stderr, "%s: %s\n", argv[a], GifErrorString(gif != nullptr ? gif->Error : error));
            return 1;
        }
        const SavedImage& image = gif->SavedImages[0];
        const int width = image.ImageDesc.Width, height = image.ImageDesc.Height;
        current.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(width) * height);
        DGifCloseFile(gif, &error);
        if (previous.size() == current.size()) {
            int left = width, right = -1, top = height, bottom = -1;
            for (int y = 0; y < height; ++y) {
                const GifByteType* o = &previous[static_cast<std::size_t>(y) * width];
                const GifByteType* n = &current[static_cast<std::size_t>(y) * width];
                if (std::memcmp(o, n, static_cast<std::size_t>(width)) == 0) continue;
                int first = 0, last = width - 1;
                while (o[first] == n[first]) ++first;
                while (o[last] == n[last]) --last;
                if (first < left) left = first;
                if (last > right) right = last;
                if (y < top) top = y;
                bottom = y;
            }
            sum = sum * 31 + static_cast<std::uint32_t>(left + right * 7 + top * 13 + bottom * 17);
        }
        previous.swap(current);
    }
    std::printf("%08x\n", static_cast<unsigned>(sum));
    return 0;
}
