#include "runtime/far_memory.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "platform/system_memory.h"
#include "runtime/fatal.h"
#include "runtime/inspect.h"

namespace flipr {
namespace {

constexpr std::uint16_t kProbeParagraphs = 100;
constexpr std::uint16_t kParagraphsPerKilobyte = 64;

Paragraph firstHeader = 0;

// The header after `block`, or 0 when `block` is the last one or the chain
// is damaged: a signature other than "M" or "Z", or a block that runs past
// the top of memory. Every walk stops there, so a broken chain ends a walk
// instead of being followed out of memory.
Paragraph nextHeader(const Mcb& block) {
    if (block.signature() != 'M') return 0;
    const std::uint32_t next = std::uint32_t{block.at()} + 1 + block.size();
    if (next >= memoryTop()) return 0;
    return static_cast<Paragraph>(next);
}

// A header the allocator may use: a known signature, and its data ends at or
// below the top of memory.
bool headerInBounds(const Mcb& block) {
    return block.valid() && std::uint32_t{block.at()} + 1 + block.size() <= memoryTop();
}

bool freeAndFits(const Mcb& block, std::uint16_t paragraphs) {
    return block.owner() == 0 && block.size() >= paragraphs;
}

// First free block of at least `paragraphs`, walking from the arena's start;
// 0 when the chain ends first.
Paragraph findFree(std::uint16_t paragraphs) {
    Paragraph at = firstHeader;
    while (at != 0) {
        Mcb block(at);
        if (!headerInBounds(block)) return 0;
        if (freeAndFits(block, paragraphs)) return at;
        at = nextHeader(block);
    }
    return 0;
}

// Takes the free block at `at` for `paragraphs`, splitting off the rest as a
// free block that inherits the signature.
Paragraph claim(Paragraph at, std::uint16_t paragraphs) {
    Mcb block(at);
    if (block.size() > paragraphs) {
        Mcb rest(static_cast<Paragraph>(at + 1 + paragraphs));
        rest.setSignature(block.signature());
        rest.setOwner(0);
        rest.setSize(static_cast<std::uint16_t>(block.size() - paragraphs - 1));
        block.setSignature('M');
    }
    block.setOwner(programId());
    block.setSize(paragraphs);
    return static_cast<Paragraph>(at + 1);
}

// Joins the free blocks that directly follow a free block onto it; the
// grown block takes the last one's signature.
void mergeFreeFollowers(Mcb& block) {
    for (Paragraph next = nextHeader(block); next != 0; next = nextHeader(block)) {
        const Mcb following(next);
        if (!headerInBounds(following) || following.owner() != 0) return;
        block.setSignature(following.signature());
        block.setSize(static_cast<std::uint16_t>(block.size() + following.size() + 1));
    }
}

// Kilobytes, rounded up, for the overflow report; a figure beyond 16 bits
// shows as the largest the printer shows.
std::uint16_t kilobytesRequested(std::uint64_t paragraphs) {
    const std::uint64_t kilobytes = (paragraphs + kParagraphsPerKilobyte - 1) / kParagraphsPerKilobyte;
    return static_cast<std::uint16_t>(kilobytes > 0xFFFF ? 0xFFFF : kilobytes);
}

[[noreturn]] void overflow(FarRequest request, std::uint64_t paragraphs) {
    exitFarOverflow(request, kilobytesRequested(paragraphs),
                    static_cast<std::uint16_t>(farLargestFree() / kParagraphsPerKilobyte));
}

// The machine's memory as the host holds it: 1 MiB and the guard above it
// that paragraph:offset addresses up to 0xFFFF:0xFFFF reach.
constexpr std::uint32_t kMemoryEnd = kConventionalBytes + kConventionalGuardBytes;

// Copies `bytes` from `source` to `destination` in ascending address order,
// as a word-by-word copy does, also when the destination lies inside the
// source.
void ascendingCopy(std::uint8_t* destination, const std::uint8_t* source, std::size_t bytes) {
    if (destination <= source || destination >= source + bytes) {
        std::memmove(destination, source, bytes);
        return;
    }
    // The destination lies above an overlapping source: the copy repeats the
    // first (destination - source) bytes, one non-overlapping stretch at a time.
    const std::size_t distance = static_cast<std::size_t>(destination - source);
    for (std::size_t done = 0; done < bytes; done += distance)
        std::memcpy(destination + done, source + done, std::min(distance, bytes - done));
}

}  // namespace

void resetFarMemory() { firstHeader = 0; }

Paragraph arenaStart() { return firstHeader; }

Paragraph farAlloc(std::uint16_t paragraphs) {
    if (firstHeader == 0) {
        std::uint16_t error = 0;
        const Paragraph probe = sysAllocate(kProbeParagraphs, error);
        if (probe == 0) return 0;
        firstHeader = static_cast<Paragraph>(probe - 1);
        sysRelease(probe);
    }
    const Paragraph at = findFree(paragraphs);
    return at == 0 ? 0 : claim(at, paragraphs);
}

Paragraph farAllocOrDie(std::uint16_t paragraphs) {
    const Paragraph handle = farAlloc(paragraphs);
    if (handle == 0) overflow(FarRequest::Allocation, paragraphs);
    return handle;
}

std::uint16_t farLargestFree() {
    std::uint16_t largest = 0;
    for (Paragraph at = firstHeader; at != 0;) {
        Mcb block(at);
        if (!headerInBounds(block)) break;
        if (block.owner() == 0) {
            mergeFreeFollowers(block);
            largest = std::max(largest, block.size());
        }
        at = nextHeader(block);
    }
    return largest;
}

void farFree(Paragraph handle) {
    // Handle 0 names no block; its "header" would be the last paragraph of
    // the address space.
    if (handle == 0) return;
    Mcb(static_cast<Paragraph>(handle - 1)).setOwner(0);
    farLargestFree();
}

Paragraph farResizeOrDie(Paragraph handle, std::uint16_t paragraphs) {
    if (handle == 0) return 0;
    const std::uint16_t old = Mcb(static_cast<Paragraph>(handle - 1)).size();
    farFree(handle);
    if (paragraphs == 0) paragraphs = old;
    const Paragraph at = findFree(paragraphs);
    if (at == 0) overflow(FarRequest::Reallocation, paragraphs);
    farCopyParagraphs(handle, static_cast<Paragraph>(at + 1), std::min(old, paragraphs));
    return claim(at, paragraphs);
}

void farCopyParagraphs(Paragraph source, Paragraph destination, std::uint16_t paragraphs) {
    if (source == destination) return;
    // The host array ends 0x10010 bytes above 1 MiB; a copy that a bad handle
    // would carry beyond it is cut at its end.
    constexpr std::uint32_t kArrayParagraphs = kMemoryEnd / 16;
    const std::uint32_t highest = std::max(source, destination);
    const std::uint32_t count = std::min<std::uint32_t>(paragraphs, kArrayParagraphs - highest);
    // Pieces of at most 64 KiB: the odd part first, then whole pieces.
    std::uint32_t done = 0;
    std::uint32_t piece = count % 4096;
    while (done < count) {
        if (piece == 0) piece = 4096;
        ascendingCopy(conventionalMemory() + (std::size_t{destination} + done) * 16,
                      conventionalMemory() + (std::size_t{source} + done) * 16, std::size_t{piece} * 16);
        done += piece;
        piece = 4096;
    }
}

std::uint16_t paragraphsFor(std::uint32_t bytes) {
    return static_cast<std::uint16_t>((std::uint64_t{bytes} + 15) / 16);
}

FarAddress splitLinear(std::uint32_t position) {
    return FarAddress{static_cast<Paragraph>(position / 16), static_cast<std::uint16_t>(position % 16)};
}

FarAddress farAddressIn(Paragraph block, std::uint32_t position) {
    const FarAddress split = splitLinear(position);
    return FarAddress{static_cast<Paragraph>(block + split.paragraph), split.offset};
}

void farRelease(Paragraph& handle) {
    if (handle == 0) return;
    farFree(handle);
    handle = 0;
}

Paragraph farAllocBytes(std::uint32_t count) {
    if (count > kFarBlockByteLimit) return 0;
    return farAlloc(static_cast<std::uint16_t>((count + 15) / 16));
}

Paragraph farAllocBytesOrDie(std::uint32_t count) {
    if (count > kFarBlockByteLimit) farAllocationOverflow((std::uint64_t{count} + 15) / 16);
    return farAllocOrDie(static_cast<std::uint16_t>((count + 15) / 16));
}

void farAllocationOverflow(std::uint64_t paragraphs) { overflow(FarRequest::Allocation, paragraphs); }

void farMove(FarAddress source, FarAddress destination, std::uint32_t count) {
    if (count == 0) return;
    // memmove copies from the high end down when the destination lies above
    // the source and from the low end up otherwise.
    std::memmove(farBytes(destination), farBytes(source), count);
}

std::uint32_t linearOf(FarAddress address) { return std::uint32_t{address.paragraph} * 16 + address.offset; }

std::uint16_t bytesInMemory(std::uint32_t linear, std::uint16_t count) {
    if (linear >= kMemoryEnd) return 0;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(count, kMemoryEnd - linear));
}

void linearToNear(std::uint32_t linear, void* buffer, std::uint16_t count) {
    const std::uint16_t fits = bytesInMemory(linear, count);
    if (fits > 0) std::memcpy(buffer, conventionalMemory() + linear, fits);
    std::memset(static_cast<std::uint8_t*>(buffer) + fits, 0, static_cast<std::size_t>(count - fits));
}

void nearToLinear(std::uint32_t linear, const void* buffer, std::uint16_t count) {
    const std::uint16_t fits = bytesInMemory(linear, count);
    if (fits > 0) std::memcpy(conventionalMemory() + linear, buffer, fits);
}

void farToNear(FarAddress address, void* buffer, std::uint16_t count) {
    linearToNear(linearOf(address), buffer, count);
}

void nearToFar(FarAddress address, const void* buffer, std::uint16_t count) {
    nearToLinear(linearOf(address), buffer, count);
}

}  // namespace flipr
