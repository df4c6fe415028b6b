// An XAV file as read from disk, with nothing in it trusted: the header and
// directory are taken apart into host numbers, and every frame knows whether
// its bytes lie inside the file at all.
// The layout: model/xav_layout.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/xav_layout.h"

namespace flipr::player {

// Bits per pixel any picture reader can give one plane.
constexpr unsigned kMaxBitsPerPixel = model::kMaxBitsPerPixel;

// The stored sizes of the header and of one directory entry.
constexpr std::size_t kHeaderBytes = model::kXavHeaderBytes;
constexpr std::size_t kEntryBytes = model::kXavEntryBytes;

struct XavFrame {
    // The directory's fields as stored.
    std::uint32_t filePos = 0;
    std::uint32_t length = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    // Where its bytes begin in the file, and whether all `length` of them are
    // there.
    std::uint64_t fileOffset = 0;
    bool inside = false;

    bool empty() const { return width == 0 || height == 0; }
};

struct XavFile {
    std::string name;  // for messages
    std::vector<std::uint8_t> bytes;
    std::uint16_t frameCount = 0;
    std::uint8_t bitsPerPixel = 0;
    std::uint8_t lastPlane = 0;
    std::vector<XavFrame> frames;

    unsigned planes() const { return lastPlane + 1u; }
    std::uint64_t dataStart() const { return kHeaderBytes + kEntryBytes * std::uint64_t{frameCount}; }
    std::uint64_t fileSize() const { return bytes.size(); }
    // The frame's bytes; only for a frame that is `inside`.
    const std::uint8_t* body(const XavFrame& frame) const { return bytes.data() + frame.fileOffset; }
};

// Byte columns of a frame's rectangle in one row of one plane, computed
// without the 16-bit wrap of the writer (which no picture it accepts reaches).
struct ByteSpan {
    std::uint32_t left = 0;   // bytes of each row before the rectangle
    std::uint32_t width = 0;  // bytes of the rectangle in each row
};
ByteSpan byteSpan(const XavFrame& frame, unsigned bitsPerPixel);

// Takes the header and directory apart. Fails, with a reason in `error`, only
// when there is nothing to play: no header, a bit depth no picture has, or a
// directory longer than the file. Frames whose bytes run past the end of the
// file are kept with `inside` false; the checks report them.
bool parseXav(std::vector<std::uint8_t> bytes, XavFile& xav, std::string& error);

// Reads a file from the host and parses it; the error names the file.
bool readXavFile(const std::string& path, XavFile& xav, std::string& error);

}  // namespace flipr::player
