// Whether a file is one that xav wrote: the mark of prepare/output_mark.h,
// looked for where each kind carries it. The kind is told by the file's
// first bytes, never by its name, so a renamed file is judged by what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flipr::xav {

// How much of a file's start is read to find its mark: enough for a GIF's
// table and the blocks before its first image, a PNG's chunks before its
// pixels, or a page's head.
constexpr std::size_t kOutputMarkSearchBytes = 256 * 1024;

// Whether these bytes (a file's start, or all of it) carry the mark: a GIF
// comment before the first image, a PNG tEXt "Software" chunk before the
// pixels, a page's generator meta line in its head, or the mark in a PCX or
// FLC header.
bool carriesOutputMark(const std::uint8_t* bytes, std::size_t size);
inline bool carriesOutputMark(const std::vector<std::uint8_t>& bytes) {
    return carriesOutputMark(bytes.data(), bytes.size());
}

// The same for the file at `path`; false when it cannot be read.
bool fileCarriesOutputMark(const std::string& path);

}  // namespace flipr::xav
