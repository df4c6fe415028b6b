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
#include <vector>

#include "builder/slow_mode.h"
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

struct RowSource {
    const Picture* picture = nullptr;
    bool spilled = false;  // the rows are in the temporary file, not the block

    // While a walk is open (spilled sources only): the file, the far buffer
    // and the stretch of the plane it holds.
    SpilledFile file;
    bool openedForWalk = false;  // (older source) the walk opened the files itself
    Paragraph buffer = 0;
    std::uint32_t capacity = 0;
    std::uint8_t heldPlane = 0;
    std::uint32_t heldFrom = 0;
    std::uint32_t heldBytes = 0;
    // A span that the pixel block holds only in part, padded with zeros.
    std::vector<std::uint8_t> padded;
    // (spilled sources) The file's bytes that walks read while openRows held
    // the files open, kept host-side so that the encoder does not read again
    // what change detection read; and the spans of the current walk, whose
    // bytes go into the far buffer when it ends. Far memory is taken, and
    // left holding, exactly what reading every span into it would give.
    KeptBytes* kept = nullptr;
    std::vector<SpanWritten> spansWritten;
    bool walkFailed = false;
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
