// The pipeline floor of the end-to-end timing: the least a delta builder
// does with a picture sequence, end to end. Every file is decoded (PCX with
// a plain loop, GIF with giflib), the box of the pixels that changed from the
// picture before is found by comparing rows with memcmp, the box's bytes go
// to a new file in one write per frame, and that file is renamed over the
// earlier output exactly as FLIPR replaces its own: a temporary name beside
// it, its data flushed before the rename when a file of that name exists
// (a new name needs no flush). Prints a checksum of the boxes so that the
// work cannot be left out.
//
//   pipeline_floor pcx|gif OUTPUT FILE...
#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // width * height bytes, one a pixel or plane byte
};

bool readWhole(const char* name, std::vector<unsigned char>& bytes) {
    const int fd = ::open(name, O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    const bool ok = ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

// The same loop as plain_pcx_decode: the bytes of all planes' lines, one
// picture row after another.
bool decodePcx(const char* name, std::vector<unsigned char>& file, Picture& picture) {
    if (!readWhole(name, file) || file.size() < 128) return false;
    const unsigned char* h = file.data();
    picture.height = (h[10] | h[11] << 8) - (h[6] | h[7] << 8) + 1;
    picture.width = h[65] * (h[66] | h[67] << 8);
    const std::size_t total = static_cast<std::size_t>(picture.width) * picture.height;
    picture.pixels.assign(total + 64, 0);
    std::size_t in = 128, out = 0;
    while (out < total && in < file.size()) {
        const unsigned char b = file[in++];
        if ((b & 0xC0) == 0xC0 && in < file.size()) {
            const unsigned n = b & 0x3F;
            std::memset(&picture.pixels[out], file[in++], n);
            out += n;
        } else {
            picture.pixels[out++] = b;
        }
    }
    picture.pixels.resize(total);
    return true;
}

bool decodeGif(const char* name, Picture& picture) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(name, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        if (gif != nullptr) DGifCloseFile(gif, &error);
        return false;
    }
    const SavedImage& image = gif->SavedImages[0];
    picture.width = image.ImageDesc.Width;
    picture.height = image.ImageDesc.Height;
    picture.pixels.assign(image.RasterBits,
                          image.RasterBits + static_cast<std::size_t>(picture.width) * picture.height);
    DGifCloseFile(gif, &error);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "pcx") != 0 && std::strcmp(argv[1], "gif") != 0)) {
        std::fprintf(stderr, "usage: pipeline_floor pcx|gif OUTPUT FILE...\n");
        return 2;
    }
    const bool pcx = argv[1][0] == 'p';
    const std::string output = argv[2];
    const std::string temporary = output + ".floor.tmp";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) {
        std::perror(temporary.c_str());
        return 1;
    }
    std::vector<unsigned char> file, box;
    Picture previous, current;
    std::uint32_t sum = 0;
    for (int a = 3; a < argc; ++a) {
        if (!(pcx ? decodePcx(argv[a], file, current) : decodeGif(argv[a], current))) {
            std::fprintf(stderr, "%s: cannot decode\n", argv[a]);
            return 1;
        }
        if (previous.pixels.size() == current.pixels.size()) {
            const int width = current.width, height = current.height;
            int left = width, right = -1, top = height, bottom = -1;
            for (int y = 0; y < height; ++y) {
                const unsigned char* o = &previous.pixels[static_cast<std::size_t>(y) * width];
                const unsigned char* n = &current.pixels[static_cast<std::size_t>(y) * width];
                if (std::memcmp(o, n, static_cast<std::size_t>(width)) == 0) continue;
                int first = 0, last = width - 1;
                while (o[first] == n[first]) ++first;
                while (o[last] == n[last]) --last;
                if (first < left) left = first;
                if (last > right) right = last;
                if (y < top) top = y;
                bottom = y;
            }
            box.clear();
            for (int y = top; y <= bottom; ++y) {
                const unsigned char* n = &current.pixels[static_cast<std::size_t>(y) * width];
                box.insert(box.end(), n + left, n + right + 1);
            }
            if (!box.empty() && ::write(out, box.data(), box.size()) != static_cast<ssize_t>(box.size())) {
                std::perror(temporary.c_str());
                return 1;
            }
            sum = sum * 31 + static_cast<std::uint32_t>(left + right * 7 + top * 13 + bottom * 17);
        }
        previous.pixels.swap(current.pixels);
    }
    struct stat existing;
    if (::stat(output.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && ::fdatasync(out) != 0) {
        std::perror(temporary.c_str());
        return 1;
    }
    if (::close(out) != 0 || ::rename(temporary.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    std::printf("%08x\n", static_cast<unsigned>(sum));
    return 0;
}
