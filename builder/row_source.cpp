#include "builder/row_source.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"

namespace flipr {
namespace {

// The largest block farAllocBytes serves, and so the largest span one read
// can fill.
constexpr std::uint32_t kLargestBuffer = kFarBlockByteLimit;

// The buffers of a walk: as large as the walk needs (up to the largest
// block), so that a plane comes back in a few large reads; when far memory
// cannot give both that large, one row each, as the walk needs at least.
void takeBuffers(RowSource& older, RowSource& newer, std::uint32_t minimum, std::uint32_t wanted) {
    RowSource* sources[] = {&older, &newer};
    const std::uint32_t large = std::min(wanted, kLargestBuffer);
    bool taken = large > minimum;
    for (RowSource* source : sources) {
        if (!taken || !source->spilled) continue;
        source->buffer = farAllocBytes(large);
        source->capacity = large;
        taken = source->buffer != 0;
    }
    if (taken) return;
    for (RowSource* source : sources) {
        farRelease(source->buffer);
        if (!source->spilled) continue;
        source->buffer = farAllocBytesOrDie(minimum);
        source->capacity = minimum;
    }
}

}  // namespace

// What one frame's walks read from a temporary file: the first planeBytes[p]
// bytes of plane p, at their file positions. Two of them, for the older and
// the newer file, serve frame after frame, so that keeping costs no memory
// of its own to take and give back.
struct KeptBytes {
    bool inUse = false;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> planeBytes;
};

namespace {

KeptBytes keptStores[2];

// The bytes of plane `plane` that openRows' earlier walks read, from the
// plane's start.
std::uint32_t keptOf(const RowSource& source, std::uint8_t plane) {
    if (source.kept == nullptr || plane >= source.kept->planeBytes.size()) return 0;
    return source.kept->planeBytes[plane];
}

// Keeps a span just read from the file when it continues what is kept of its
// plane. Walks read each plane from its start onwards, so that is all there
// is to keep.
void keep(RowSource& source, std::uint8_t plane, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count) {
    if (source.kept == nullptr) return;
    const Picture& picture = *source.picture;
    const std::size_t planeBytes = std::size_t{picture.planeParagraphs} * 16;
    KeptBytes& kept = *source.kept;
    if (kept.planeBytes.empty()) {
        kept.bytes.resize(std::max(kept.bytes.size(), (std::size_t{picture.lastPlane} + 1) * planeBytes));
        kept.planeBytes.assign(std::size_t{picture.lastPlane} + 1, 0);
    }
    std::uint32_t& known = kept.planeBytes[plane];
    if (offset > known || offset + count <= known) return;
    std::memcpy(kept.bytes.data() + plane * planeBytes + offset, bytes, count);
    known = offset + count;
}

// Reads the bytes of a span that the file holds into the buffer; the rest of
// the span is 0. Bytes an earlier walk of the frame read are copied from
// what it kept instead.
bool fillFromFile(RowSource& source, std::uint8_t plane, std::uint32_t offset, std::uint32_t count) {
    const Picture& picture = *source.picture;
    const std::uint32_t held = planeBytesHeld(picture, plane);
    const std::uint32_t wanted = offset >= held ? 0 : std::min(held - offset, count);
    std::uint8_t* const bytes = farBytes(source.buffer);
    std::memset(bytes + wanted, 0, count - wanted);
    if (wanted == 0) return true;

    const std::uint32_t target = std::uint32_t{plane} * picture.planeParagraphs * 16 + offset;
    if (offset + wanted <= keptOf(source, plane)) {
        std::memcpy(bytes, source.kept->bytes.data() + target, wanted);
        return true;
    }
    SpilledFile& file = source.file;
    if (target != file.position) {
        if (seekFile(file.handle, static_cast<std::int32_t>(target), SeekOrigin::Start) !=
            static_cast<std::int32_t>(target))
            return false;
        file.position = target;
    }
    const std::uint32_t start = std::uint32_t{source.buffer} * 16;
    for (std::uint32_t done = 0; done < wanted;) {
        const std::int32_t got =
            readSomeFar(file.handle, splitLinear(start + done), static_cast<std::uint16_t>(wanted - done));
        if (got <= 0) return false;
        done += static_cast<std::uint32_t>(got);
        file.position += static_cast<std::uint32_t>(got);
    }
    keep(source, plane, offset, bytes, wanted);
    return true;
}

// What the walks kept is only true while the files stay open.
void forgetKept(RowSource& source) {
    if (source.kept == nullptr) return;
    source.kept->inUse = false;
    source.kept->planeBytes.clear();
    source.kept = nullptr;
}

// A store for each of the pair, when both are free (one frame at a time
// holds them); without them the walks read the files again.
void claimKept(RowSource& older, RowSource& newer) {
    if (keptStores[0].inUse || keptStores[1].inUse) return;
    older.kept = &keptStores[0];
    newer.kept = &keptStores[1];
    older.kept->inUse = newer.kept->inUse = true;
}

}  // namespace

RowSource rowsInMemory(const Picture& picture) {
    RowSource source;
    source.picture = &picture;
    return source;
}

RowSource rowsSpilled(const Picture& picture) {
    RowSource source;
    source.picture = &picture;
    source.spilled = true;
    return source;
}

bool openRows(RowSource& older, RowSource& newer) {
    if (!older.spilled && !newer.spilled) return true;
    forgetKept(older);
    forgetKept(newer);
    if (!openSpilledPair(older.file, newer.file)) return false;
    claimKept(older, newer);
    return true;
}

void closeRows(RowSource& older, RowSource& newer) {
    if (!older.spilled && !newer.spilled) return;
    closeSpilledPair(older.file, newer.file);
    forgetKept(older);
    forgetKept(newer);
}

bool beginRows(RowSource& older, RowSource& newer, std::uint32_t width, std::uint32_t rows, std::uint32_t stride) {
    if (!older.spilled && !newer.spilled) return true;
    if (width != 0 && rows != 0) takeBuffers(older, newer, width, (rows - 1) * stride + width);
    older.openedForWalk = older.file.handle == 0 && newer.file.handle == 0;
    if (!older.openedForWalk || openRows(older, newer)) return true;
    endRows(older, newer);
    return false;
}

void endRows(RowSource& older, RowSource& newer) {
    farRelease(older.buffer);
    farRelease(newer.buffer);
    older.capacity = newer.capacity = 0;
    if (older.openedForWalk) closeRows(older, newer);
    older.openedForWalk = false;
}

std::uint32_t rowsPerSpan(const RowSource& older, const RowSource& newer, std::uint32_t width, std::uint32_t stride) {
    std::uint32_t rows = 0xFFFFFFFFu;
    for (const RowSource* source : {&older, &newer}) {
        if (!source->spilled) continue;
        const std::uint32_t fit = source->capacity <= width ? 1 : (source->capacity - width) / stride + 1;
        rows = std::min(rows, fit);
    }
    return rows;
}

const std::uint8_t* readSpan(RowSource& source, std::uint8_t plane, std::uint32_t offset, std::uint32_t count) {
    if (source.spilled) return fillFromFile(source, plane, offset, count) ? farBytes(source.buffer) : nullptr;

    const Picture& picture = *source.picture;
    const std::uint32_t held = picture.pixels == 0 ? 0 : planeBytesHeld(picture, plane);
    const std::uint32_t planeStart = std::uint32_t{plane} * picture.planeParagraphs * 16;
    if (count != 0 && offset + count <= held) return farBytes(picture.pixels) + planeStart + offset;
    source.padded.assign(count + kSpanReadSlack, 0);
    if (offset < held)
        std::memcpy(source.padded.data(), farBytes(picture.pixels) + planeStart + offset,
                    std::min(held - offset, count));
    return source.padded.data();
}

}  // namespace flipr
