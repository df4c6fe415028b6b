// Where change detection and the encoder read a picture's rows: straight
// from its pixel block, or (slow mode) from its temporary file, through a
// far buffer or, while openRows holds the files, a host copy read once a
// frame (the far buffer then gets what reading into it would have left
// there). The driver chooses once; both algorithms then run the same
// code over spans of a plane, each a pointer to consecutive bytes in which
// rows lie rowBytes apart. Bytes a picture does not hold (a plane above its
// lastPlane, bytes past its planeParagraphs) read as 0.
//
// The host copy must leave the far buffer as reading into it would, since
// freed memory is observable (docs/architecture.md); slow mode's
// whole-memory comparison tests hold it to that.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pictures/picture.h"
#include "platform/types.h"

namespace flipr {

constexpr std::uint32_t kSpanReadSlack = 64;

struct KeptBytes;

// A span a walk handed out, as it would have been read into the far buffer:
// from file position filePos, `wanted` bytes of the file (of which `read`
// came), then zeros up to `count`.
struct SpanWritten {
    std::uint32_t filePos;
    std::uint32_t wanted;
    std::uint32_t count;
    std::uint32_t read;
};

// The rows of one picture for a frame's walks. What a walk holds (the file,
// the far buffer, the bytes kept host-side) is the row source's own, kept in
// RowWalk (builder/row_source.cpp).
struct RowWalk;
struct RowSource {
    const Picture* picture = nullptr;
    bool spilled = false;  // the rows are in the temporary file, not the block
    std::unique_ptr<RowWalk> walk;

    RowSource();
    RowSource(RowSource&&) noexcept;
    RowSource& operator=(RowSource&&) noexcept;
    ~RowSource();
};

// Rows straight from the picture's pixel block.
RowSource rowsInMemory(const Picture& picture);
// Rows from the picture's temporary file: "pic1.tmp" for the older picture
// of a frame, "pic2.tmp" for the newer one.
RowSource rowsSpilled(const Picture& picture);

// Opens "pic1.tmp" and "pic2.tmp" with "rb" for spilled sources, so that
// change detection and the encoder of one frame share them, and what one
// walk reads from them is not read again by the next; false when either
// cannot be opened (nothing is left open then). closeRows closes "pic1.tmp",
// then "pic2.tmp", and forgets what was read. Sources in memory need
// neither.
bool openRows(RowSource& older, RowSource& newer);
void closeRows(RowSource& older, RowSource& newer);

// Starts a walk over the two sources of a frame, in which each span takes
// `width` bytes of up to `rows` rows `stride` bytes apart. For spilled
// sources this takes a far buffer for each and, unless openRows did,
// opens both temporary files; the buffers hold as many rows as far memory
// allows, at least one (running out of memory for that one row ends the
// program). Returns false, with nothing left open or taken, when a file
// cannot be opened.
bool beginRows(RowSource& older, RowSource& newer, std::uint32_t width, std::uint32_t rows, std::uint32_t stride);
// Gives back the buffers (each first given the bytes its spans would have
// left in it), then closes the files if beginRows opened them.
void endRows(RowSource& older, RowSource& newer);

// How many rows of `width` bytes, `stride` apart, one span of both sources
// can hold: all of them in memory, at least 1.
std::uint32_t rowsPerSpan(const RowSource& older, const RowSource& newer, std::uint32_t width, std::uint32_t stride);

// The `count` bytes of plane `plane` from byte `offset` of the plane, valid
// until the next span of this source. Null when the temporary file cannot
// be positioned or holds fewer bytes than the span needs. The span may be
// read (not written) up to kSpanReadSlack bytes past its end, for scans
// that read whole words: those bytes lie in the simulated memory, in the
// host copy of the file, or in the source's own padded copy; what they hold
// is unspecified.
const std::uint8_t* readSpan(RowSource& source, std::uint8_t plane, std::uint32_t offset, std::uint32_t count);

}  // namespace flipr
