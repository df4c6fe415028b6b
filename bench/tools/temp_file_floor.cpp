// A floor of the end-to-end timing for slow mode: only the temporary-file
// work that /s cannot do without, for pictures of a given size, in the
// current directory. First the older picture's file is written; then for
// every frame the newer picture's file is created and written in pieces of
// 0x8000 bytes, both files are opened and read back whole (in reads of at
// most 65,520 bytes, the largest buffer the program can take), the older
// file is deleted and the newer one takes its name; at the end the last
// file is deleted. No checks beyond the results of the calls themselves.
// The buffers are page-aligned, as the program's own are: a misaligned
// buffer above 128 KB costs the kernel's copy twice as much.
//
// With --no-read-back the files are only created, written, deleted and
// renamed, as a run must do whatever it keeps in memory: the least slow
// mode can take.
//
//   temp_file_floor [--no-read-back] BYTES FRAMES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kWritePiece = 0x8000;
constexpr std::size_t kReadPiece = 65520;

struct Buffer {
    std::size_t size;
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes;
    explicit Buffer(std::size_t n)
        : size(n), bytes(static_cast<unsigned char*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096)), &std::free) {}
    unsigned char* data() const { return bytes.get(); }
};

bool writeFile(const char* name, const Buffer& buffer) {
    const int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < buffer.size; done += kWritePiece) {
        const std::size_t piece = buffer.size - done < kWritePiece ? buffer.size - done : kWritePiece;
        ok = ::write(fd, buffer.data() + done, piece) == static_cast<ssize_t>(piece);
    }
    return ::close(fd) == 0 && ok;
}

bool readFile(int fd, const Buffer& buffer) {
    for (std::size_t done = 0; done < buffer.size; done += kReadPiece) {
        const std::size_t piece = buffer.size - done < kReadPiece ? buffer.size - done : kReadPiece;
        if (::read(fd, buffer.data() + done, piece) != static_cast<ssize_t>(piece)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool readBack = !(argc > 1 && std::strcmp(argv[1], "--no-read-back") == 0);
    if (!readBack) {
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: temp_file_floor [--no-read-back] BYTES FRAMES\n");
        return 2;
    }
    const std::size_t size = std::strtoul(argv[1], nullptr, 10);
    const long frames = std::strtol(argv[2], nullptr, 10);
    if (size == 0 || frames < 0) {
        std::fprintf(stderr, "temp_file_floor: BYTES must be at least 1, FRAMES at least 0\n");
        return 2;
    }
    const Buffer picture(size), older(size), newer(size);
    for (std::size_t i = 0; i < size; ++i) picture.data()[i] = static_cast<unsigned char>(i * 7);
    std::memset(older.data(), 0, size);
    std::memset(newer.data(), 0, size);

    unsigned sum = 0;
    if (!writeFile("pic1.tmp", picture)) return 1;
    for (long frame = 0; frame < frames; ++frame) {
        picture.data()[static_cast<std::size_t>(frame) % size] ^= 1;
        if (!writeFile("pic2.tmp", picture)) return 1;
        if (readBack) {
            const int a = ::open("pic1.tmp", O_RDONLY);
            const int b = ::open("pic2.tmp", O_RDONLY);
            if (a < 0 || b < 0 || !readFile(a, older) || !readFile(b, newer)) return 1;
            ::close(a);
            ::close(b);
        }
        sum = sum * 31 + older.data()[static_cast<std::size_t>(frame) % size] + newer.data()[size / 2];
        if (::unlink("pic1.tmp") != 0 || ::rename("pic2.tmp", "pic1.tmp") != 0) return 1;
    }
    if (::unlink("pic1.tmp") != 0) return 1;
    std::printf("%08x\n", sum);
    return 0;
}
