// The example sequence: eight clip pictures of a square walking over a
// still background.
//
// Each picture is 64 x 48 pixels at 8 bits per pixel in the unpacked clip
// layout: an 11-byte header (total size, width, height, x, y, mode) and the
// rows, bottom row first. The output is the same on every run.
#include "examples/example_sequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace flipr::example {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kPictures = 8;
constexpr int kSquare = 10;
constexpr std::uint8_t kSquareColour = 0x0F;

void putWord(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Soft diagonal bands, so that unchanged stretches are not all one value.
std::uint8_t background(int x, int y) { return static_cast<std::uint8_t>(0x20 + ((x + 2 * y) / 8) % 6); }

std::vector<std::uint8_t> picture(int index) {
    // The square walks right and up, 6 pixels across and 4 up per picture.
    const int left = 4 + 6 * index;
    const int bottom = 6 + 4 * index;
    std::vector<std::uint8_t> out;
    putWord(out, 11 + kWidth * kHeight);
    putWord(out, kWidth);
    putWord(out, kHeight);
    putWord(out, 0);
    putWord(out, 0);
    out.push_back(8);                          // one plane of 8 bits per pixel
    for (int row = 0; row < kHeight; ++row) {  // row 0 is the bottom line
        for (int x = 0; x < kWidth; ++x) {
            const bool inSquare = x >= left && x < left + kSquare && row >= bottom && row < bottom + kSquare;
            out.push_back(inSquare ? kSquareColour : background(x, kHeight - 1 - row));
        }
    }
    return out;
}

bool writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

}  // namespace

bool writeExampleSequence(const std::string& directory, std::string& error) {
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create " + directory + ": " + std::strerror(errno);
        return false;
    }
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "walk0" + std::to_string(i + 1) + ".clp";
        const std::string path = directory + "/" + name;
        if (!writeAll(path, picture(i))) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace flipr::example
