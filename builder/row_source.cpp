#include "builder/row_source.h"

#include <algorithm>
#include <cstring>

#include "builder/slow_mode.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"

namespace flipr {

// What a source holds while walks are open (spilled sources: the file, the
// far buffer and its capacity; any source: the padded copy of a span).
struct RowWalk {
    // While a walk is open (spilled sources only): the file and the far
    // buffer.
    SpilledFile file;
    bool openedForWalk = false;  // (older source) the walk opened the files itself
    Paragraph buffer = 0;
    std::uint32_t capacity = 0;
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

RowSource::RowSource() : walk(std::make_unique<RowWalk>()) {}
RowSource::RowSource(RowSource&&) noexcept = default;
RowSource& RowSource::operator=(RowSource&&) noexcept = default;
RowSource::~RowSource() = default;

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
        source->walk->buffer = farAllocBytes(large);
        source->walk->capacity = large;
        taken = source->walk->buffer != 0;
    }
    if (taken) return;
    for (RowSource* source : sources) {
        farRelease(source->walk->buffer);
        if (!source->spilled) continue;
        source->walk->buffer = farAllocBytesOrDie(minimum);
        source->walk->capacity = minimum;
    }
}

}  // namespace

// What one frame's walks read from a temporary file: the first planeBytes[p]
// bytes of plane p, at their file positions from storeStart(), and
// kSpanReadSlack bytes more for scans that read past a span's end. Two of
// them, for the older and the newer file, serve frame after frame, so that
// keeping costs no memory of its own to take and give back.
// Where the file services hold the file's bytes themselves (what this run
// wrote to it), the walks take them from there and read nothing.
struct KeptBytes {
    bool inUse = false;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> planeBytes;
    SysHeldBytes held;
};

namespace {

KeptBytes keptStores[2];

// The stores begin on a page of the host: its copy from the page cache into
// a destination that is not so aligned can run at a fraction of its speed.
constexpr std::size_t kHostPageBytes = 4096;

std::uint8_t* storeStart(KeptBytes& kept) {
    // Only read from, never written, where the file services hold them.
    if (kept.held.data != nullptr) return const_cast<std::uint8_t*>(kept.held.data);
    const auto at = reinterpret_cast<std::uintptr_t>(kept.bytes.data());
    return kept.bytes.data() + (kHostPageBytes - at % kHostPageBytes) % kHostPageBytes;
}

std::uint32_t planeStartOf(const Picture& picture, std::uint8_t plane) {
    return std::uint32_t{plane} * picture.planeParagraphs * 16;
}

// Which bytes of a span the file holds (the rest reads as 0).
std::uint32_t wantedOf(const Picture& picture, std::uint8_t plane, std::uint32_t offset, std::uint32_t count) {
    const std::uint32_t held = planeBytesHeld(picture, plane);
    return offset >= held ? 0 : std::min(held - offset, count);
}

// Reads the bytes of a span that the file holds into the buffer; the rest of
// the span is 0.
bool fillFromFile(RowSource& source, std::uint8_t plane, std::uint32_t offset, std::uint32_t count) {
    const std::uint32_t wanted = wantedOf(*source.picture, plane, offset, count);
    std::memset(farBytes(source.walk->buffer) + wanted, 0, count - wanted);
    if (wanted == 0) return true;

    SpilledFile& file = source.walk->file;
    const std::uint32_t target = planeStartOf(*source.picture, plane) + offset;
    if (target != file.position) {
        if (seekFile(file.handle, static_cast<std::int32_t>(target), SeekOrigin::Start) !=
            static_cast<std::int32_t>(target))
            return false;
        file.position = target;
    }
    const std::uint32_t start = std::uint32_t{source.walk->buffer} * 16;
    for (std::uint32_t done = 0; done < wanted;) {
        const std::int32_t got =
            readSomeFar(file.handle, splitLinear(start + done), static_cast<std::uint16_t>(wanted - done));
        if (got <= 0) return false;
        done += static_cast<std::uint32_t>(got);
        file.position += static_cast<std::uint32_t>(got);
    }
    return true;
}

// Reads the plane's bytes from where the store ends up to `end` into the
// store. False when the file cannot be positioned or ends first.
bool readIntoKept(RowSource& source, std::uint8_t plane, std::uint32_t end) {
    const Picture& picture = *source.picture;
    KeptBytes& kept = *source.walk->kept;
    if (kept.held.data != nullptr) {
        // As reading would: up to `end`, or the end of the file before it.
        if (kept.planeBytes.empty()) kept.planeBytes.assign(std::size_t{picture.lastPlane} + 1, 0);
        std::uint32_t& known = kept.planeBytes[plane];
        const std::uint32_t planeStart = planeStartOf(picture, plane);
        const std::size_t available = kept.held.length > planeStart ? kept.held.length - planeStart : 0;
        known = std::max<std::uint32_t>(known, static_cast<std::uint32_t>(std::min<std::size_t>(end, available)));
        return known >= end;
    }
    if (kept.planeBytes.empty()) {
        const std::size_t fileBytes = (std::size_t{picture.lastPlane} + 1) * picture.planeParagraphs * 16;
        kept.bytes.resize(std::max(kept.bytes.size(), kHostPageBytes + fileBytes + kSpanReadSlack));
        kept.planeBytes.assign(std::size_t{picture.lastPlane} + 1, 0);
    }
    std::uint32_t& known = kept.planeBytes[plane];
    SpilledFile& file = source.walk->file;
    const std::uint32_t planeStart = planeStartOf(picture, plane);
    if (known < end && planeStart + known != file.position) {
        const auto target = static_cast<std::int32_t>(planeStart + known);
        if (seekFile(file.handle, target, SeekOrigin::Start) != target) return false;
        file.position = planeStart + known;
    }
    while (known < end) {
        // A binary handle moves the count in one request, into any memory.
        const auto piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(end - known, kLargestBuffer));
        const std::int32_t got = readSome(file.handle, storeStart(kept) + planeStart + known, piece);
        if (got <= 0) return false;
        known += static_cast<std::uint32_t>(got);
        file.position += static_cast<std::uint32_t>(got);
    }
    return true;
}

// A span of a source whose walks keep what they read: read into the store
// (unless an earlier walk of the frame did) and handed out from there. The
// far buffer is written once the walk ends (settleBuffer), with what the
// spans would have left in it.
const std::uint8_t* spanFromKept(RowSource& source, std::uint8_t plane, std::uint32_t offset, std::uint32_t count) {
    const Picture& picture = *source.picture;
    SpanWritten span{planeStartOf(picture, plane) + offset, wantedOf(picture, plane, offset, count), count, 0};
    const bool complete = span.wanted == 0 || readIntoKept(source, plane, offset + span.wanted);
    const std::uint32_t known = plane < source.walk->kept->planeBytes.size() ? source.walk->kept->planeBytes[plane] : 0;
    span.read = complete ? span.wanted : std::min(span.wanted, known > offset ? known - offset : 0);
    source.walk->spansWritten.push_back(span);
    if (!complete) {
        source.walk->walkFailed = true;
        return nullptr;
    }
    if (span.wanted == count && count != 0) return storeStart(*source.walk->kept) + span.filePos;
    source.walk->padded.assign(count + kSpanReadSlack, 0);
    if (span.wanted != 0)
        std::memcpy(source.walk->padded.data(), storeStart(*source.walk->kept) + span.filePos, span.wanted);
    return source.walk->padded.data();
}

// Gives the far buffer of a walk that kept its spans host-side the bytes it
// would hold had every span been read into it: each span's file bytes, then
// its zeros; a span that failed part way, only what it read. Every span
// starts at the buffer's start, so when all are whole, each byte holds what
// the last span reaching it put there: the spans are walked back from the
// last, each writing only beyond the ones after it.
void settleBuffer(RowSource& source) {
    if (source.walk->spansWritten.empty()) return;
    std::uint8_t* const buffer = farBytes(source.walk->buffer);
    const std::uint8_t* const kept = storeStart(*source.walk->kept);
    auto put = [&](const SpanWritten& span, std::uint32_t from, std::uint32_t to) {
        const std::uint32_t fileTo = std::min(to, span.read);
        if (from < fileTo) std::memcpy(buffer + from, kept + span.filePos + from, fileTo - from);
        const std::uint32_t zeroFrom = std::max(from, span.wanted);
        if (zeroFrom < to) std::memset(buffer + zeroFrom, 0, to - zeroFrom);
    };
    if (source.walk->walkFailed) {
        for (const SpanWritten& span : source.walk->spansWritten) put(span, 0, span.count);
    } else {
        std::uint32_t covered = 0;
        for (auto span = source.walk->spansWritten.rbegin(); span != source.walk->spansWritten.rend(); ++span) {
            if (span->count <= covered) continue;
            put(*span, covered, span->count);
            covered = span->count;
        }
    }
    source.walk->spansWritten.clear();
    source.walk->walkFailed = false;
}

// What the walks kept is only true while the files stay open.
void forgetKept(RowSource& source) {
    if (source.walk->kept == nullptr) return;
    source.walk->kept->inUse = false;
    source.walk->kept->planeBytes.clear();
    source.walk->kept->held = SysHeldBytes{};
    source.walk->kept = nullptr;
}

// A store for each of the pair, when both are free (one frame at a time
// holds them); without them the walks read the files again.
void claimKept(RowSource& older, RowSource& newer) {
    if (keptStores[0].inUse || keptStores[1].inUse) return;
    older.walk->kept = &keptStores[0];
    newer.walk->kept = &keptStores[1];
    older.walk->kept->inUse = newer.walk->kept->inUse = true;
    older.walk->kept->held = sysHeldBytes(older.walk->file.handle);
    newer.walk->kept->held = sysHeldBytes(newer.walk->file.handle);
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
    if (!openSpilledPair(older.walk->file, newer.walk->file)) return false;
    claimKept(older, newer);
    return true;
}

void closeRows(RowSource& older, RowSource& newer) {
    if (!older.spilled && !newer.spilled) return;
    closeSpilledPair(older.walk->file, newer.walk->file);
    forgetKept(older);
    forgetKept(newer);
}

bool beginRows(RowSource& older, RowSource& newer, std::uint32_t width, std::uint32_t rows, std::uint32_t stride) {
    if (!older.spilled && !newer.spilled) return true;
    if (width != 0 && rows != 0) takeBuffers(older, newer, width, (rows - 1) * stride + width);
    older.walk->openedForWalk = older.walk->file.handle == 0 && newer.walk->file.handle == 0;
    if (!older.walk->openedForWalk || openRows(older, newer)) return true;
    endRows(older, newer);
    return false;
}

void endRows(RowSource& older, RowSource& newer) {
    settleBuffer(older);
    settleBuffer(newer);
    farRelease(older.walk->buffer);
    farRelease(newer.walk->buffer);
    older.walk->capacity = newer.walk->capacity = 0;
    if (older.walk->openedForWalk) closeRows(older, newer);
    older.walk->openedForWalk = false;
}

std::uint32_t rowsPerSpan(const RowSource& older, const RowSource& newer, std::uint32_t width, std::uint32_t stride) {
    std::uint32_t rows = 0xFFFFFFFFu;
    for (const RowSource* source : {&older, &newer}) {
        if (!source->spilled) continue;
        const std::uint32_t fit = source->walk->capacity <= width ? 1 : (source->walk->capacity - width) / stride + 1;
        rows = std::min(rows, fit);
    }
    return rows;
}

const std::uint8_t* readSpan(RowSource& source, std::uint8_t plane, std::uint32_t offset, std::uint32_t count) {
    if (source.spilled && source.walk->kept != nullptr) return spanFromKept(source, plane, offset, count);
    if (source.spilled) return fillFromFile(source, plane, offset, count) ? farBytes(source.walk->buffer) : nullptr;

    const Picture& picture = *source.picture;
    const std::uint32_t held = picture.pixels == 0 ? 0 : planeBytesHeld(picture, plane);
    const std::uint32_t planeStart = std::uint32_t{plane} * picture.planeParagraphs * 16;
    if (count != 0 && offset + count <= held) return farBytes(picture.pixels) + planeStart + offset;
    source.walk->padded.assign(count + kSpanReadSlack, 0);
    if (offset < held)
        std::memcpy(source.walk->padded.data(), farBytes(picture.pixels) + planeStart + offset,
                    std::min(held - offset, count));
    return source.walk->padded.data();
}

}  // namespace flipr
