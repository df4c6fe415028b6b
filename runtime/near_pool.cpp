#include "runtime/near_pool.h"

#include "runtime/inspect.h"

#include <cstring>

#include "platform/machine.h"
#include "runtime/fatal.h"

namespace flipr {
namespace {

// The list head lives in the zero-initialised static data and has the shape
// of a block header, so the list walk can treat it as the predecessor of the
// first free block. Only its link is ever used.
constexpr NearPtr kFreeListHead = kStaticDataBytes;
static_assert(kFreeListHead + sizeof(NearBlockHeader) <= kStaticDataBytes + kUninitialisedBytes);

constexpr NearPtr kHeapBase = static_cast<NearPtr>((kStaticDataBytes + kUninitialisedBytes + 1) & ~1u);
constexpr std::uint32_t kLargestGrowth = 0xFD00;

NearPtr topOfHeap = kHeapBase;

NearBlockHeader& header(NearPtr at) { return *nearRecord<NearBlockHeader>(at); }

std::uint32_t blockEnd(NearPtr at) { return std::uint32_t{at} + sizeof(NearBlockHeader) + header(at).size; }

// A header that can be a block of the heap: even, and the whole block lies
// between heapBase and heapTop. Anything else would make the pool read or
// write outside the heap.
bool insideHeap(NearPtr at) {
    return (at & 1u) == 0 && at >= kHeapBase && std::uint32_t{at} + sizeof(NearBlockHeader) <= topOfHeap &&
           blockEnd(at) <= topOfHeap;
}

// A pointer to the data of a block in use: its header lies inside the heap
// and carries its own address.
bool inUse(NearPtr pointer) {
    const NearPtr block = static_cast<NearPtr>(pointer - sizeof(NearBlockHeader));
    return pointer >= sizeof(NearBlockHeader) && insideHeap(block) && header(block).link == block;
}

// The next link of a free-list walk, or 0 when the list ends. A link that
// does not lead upwards to a block inside the heap means a damaged list; it
// is treated as the end, so a walk always stops and stays in the heap.
NearPtr nextFree(NearPtr from) {
    NearPtr next = header(from).link;
    if (next == 0 || next <= from || !insideHeap(next)) return 0;
    return next;
}

// Requests are made even in 32 bits, so 65,535 stays too large to be served.
std::uint32_t evenSize(std::uint32_t n) { return n + (n & 1u); }

NearPtr grow(std::uint32_t n) {
    n = evenSize(n);
    if (n > kLargestGrowth) return 0;
    const std::uint32_t stack = stackPosition();
    if (stack < topOfHeap || n + kStackReserve > stack - topOfHeap) return 0;
    const NearPtr old = topOfHeap;
    topOfHeap = static_cast<NearPtr>(topOfHeap + n);
    return old;
}

// First free block whose size is at least n, with its predecessor.
NearPtr firstFit(std::uint32_t n, NearPtr& predecessor) {
    predecessor = kFreeListHead;
    for (NearPtr block = nextFree(kFreeListHead); block != 0; block = nextFree(block)) {
        if (header(block).size >= n) return block;
        predecessor = block;
    }
    return 0;
}

NearPtr allocate(std::uint32_t n) {
    n = evenSize(n);
    NearPtr predecessor = 0;
    NearPtr block = firstFit(n, predecessor);
    if (block != 0) {
        NearBlockHeader& found = header(block);
        if (found.size >= n + sizeof(NearBlockHeader)) {
            const NearPtr rest = static_cast<NearPtr>(block + sizeof(NearBlockHeader) + n);
            header(rest).size = static_cast<std::uint16_t>(found.size - n - sizeof(NearBlockHeader));
            header(rest).link = found.link;
            header(predecessor).link = rest;
        } else {
            header(predecessor).link = found.link;
            n = found.size;
        }
    } else {
        block = grow(n + sizeof(NearBlockHeader));
        if (block == 0) return 0;
    }
    header(block).link = block;
    header(block).size = static_cast<std::uint16_t>(n);
    return static_cast<NearPtr>(block + sizeof(NearBlockHeader));
}

void moveBytes(NearPtr destination, NearPtr source, std::uint32_t count) {
    if (destination != source) std::memmove(nearBytes(destination), nearBytes(source), count);
}

}  // namespace

void resetNearPool() {
    topOfHeap = kHeapBase;
    header(kFreeListHead).link = 0;
    header(kFreeListHead).size = 0;
}

NearPtr heapBase() { return kHeapBase; }

NearPtr heapTop() { return topOfHeap; }

NearPtr freeListFirst() { return header(kFreeListHead).link; }

NearPtr growHeap(std::uint16_t size) { return grow(size); }

NearPtr nearAlloc(std::uint16_t size) { return allocate(size); }

NearPtr nearAllocOrDie(std::uint16_t size) {
    const NearPtr pointer = nearAlloc(size);
    if (pointer == 0) exitNearOverflow(size, nearFreeSpace());
    std::memset(nearBytes(pointer), 0, size);
    return pointer;
}

void nearFree(NearPtr pointer) {
    // A pointer whose header cannot lie inside the heap is refused like one
    // whose header does not carry its own address.
    const NearPtr block = static_cast<NearPtr>(pointer - sizeof(NearBlockHeader));
    if (!inUse(pointer)) exitNearDeallocationError();

    NearPtr beforePrevious = 0;
    NearPtr previous = kFreeListHead;
    NearPtr successor = nextFree(kFreeListHead);
    while (successor != 0 && successor < block) {
        beforePrevious = previous;
        previous = successor;
        successor = nextFree(successor);
    }
    if (successor == block) exitNearDeallocationError();

    header(block).link = successor;
    header(previous).link = block;

    NearPtr merged = block;
    NearPtr mergedPredecessor = previous;
    if (previous != kFreeListHead && blockEnd(previous) == block) {
        header(previous).size =
            static_cast<std::uint16_t>(header(previous).size + header(block).size + sizeof(NearBlockHeader));
        header(previous).link = successor;
        merged = previous;
        mergedPredecessor = beforePrevious;
    }
    if (successor != 0 && blockEnd(merged) == successor) {
        header(merged).size =
            static_cast<std::uint16_t>(header(merged).size + header(successor).size + sizeof(NearBlockHeader));
        header(merged).link = header(successor).link;
    }
    if (blockEnd(merged) == topOfHeap) {
        topOfHeap = merged;
        header(mergedPredecessor).link = 0;
    }
}

void nearRelease(NearPtr& pointer) {
    if (pointer == 0) return;
    nearFree(pointer);
    pointer = 0;
}

NearPtr nearRealloc(NearPtr pointer, std::uint16_t size) {
    const NearPtr block = static_cast<NearPtr>(pointer - sizeof(NearBlockHeader));
    // The size is read before the release merges the header away; a pointer
    // that is not a block in use is refused by nearFree before it is used.
    const std::uint32_t n = size != 0 ? evenSize(size) : inUse(pointer) ? header(block).size : 0;
    nearFree(pointer);

    NearPtr contents = pointer;
    NearPtr predecessor = 0;
    const NearPtr fit = firstFit(n, predecessor);
    if (fit != 0 && fit != block) {
        contents = static_cast<NearPtr>(fit + sizeof(NearBlockHeader));
        moveBytes(contents, pointer, n);
    }
    const NearPtr result = allocate(n);
    if (result != 0) moveBytes(result, contents, n);
    return result;
}

std::uint16_t nearFreeSpace() {
    const std::uint32_t stack = stackPosition();
    if (stack < std::uint32_t{topOfHeap} + kStackReserve) return 0;
    return static_cast<std::uint16_t>(stack - topOfHeap - kStackReserve);
}

}  // namespace flipr
