// The simulated machine: 1 MiB of conventional memory addressed by
// paragraphs, with the modelled system's chain of memory control blocks in
// it, and the program's 64 KiB near data area.
//
// Everything above the platform layer runs on this machine exactly as it
// would on the modelled 16-bit system; only this layer touches host memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/little_endian.h"
#include "platform/types.h"

namespace flipr {

constexpr std::size_t kConventionalBytes = 0x100000;
// Paragraph:offset addresses reach up to 0xFFFF:0xFFFF; the guard keeps every
// such address inside the host array (on the modelled system such an address
// wrapped to the bottom of memory or reached the memory just above 1 MiB).
constexpr std::size_t kConventionalGuardBytes = 0x10010;
constexpr Paragraph kDisplayMemory = 0xA000;

constexpr std::size_t kNearAreaBytes = 0x10000;
// A near transfer of up to 65,535 bytes from any offset stays in the array.
constexpr std::size_t kNearGuardBytes = 0x10000;

// Where the loaded program sits. The first memory control block is the
// program's own; its data paragraphs start with the program segment prefix
// and the code, then the near data area.
constexpr Paragraph kFirstMcb = 0x0200;
constexpr Paragraph kProgramBlock = kFirstMcb + 1;
constexpr Paragraph kDataSegment = kProgramBlock + 0x0710;
// Bytes of initialised static data at the start of the near data area, and
// the uninitialised data right after them that the start-up clears.
constexpr std::uint16_t kStaticDataBytes = 0x07F0;
constexpr std::uint16_t kUninitialisedBytes = 40;
// Depth of the simulated stack below its top while the program runs, before
// the start-up puts the command text copy and the argument vector on it.
constexpr std::uint16_t kStackDepth = 0x100;

// Builds a fresh machine: memory cleared, the program loaded, its memory
// block owning every paragraph from kProgramBlock up to memoryTop (exclusive),
// marked as the last block of the chain. The near data area is at its largest
// size (0x400 paragraphs above the image) until the start-up sizes it.
void resetMachine(Paragraph memoryTop = kDisplayMemory);

// First paragraph above the memory that the system gives the program.
Paragraph memoryTop();

// Identifier of the running program, written into the owner field of claimed
// memory blocks.
std::uint16_t programId();

// Host view of conventional memory.
std::uint8_t* conventionalMemory();
inline std::uint8_t* farBytes(Paragraph paragraph, std::uint16_t offset = 0) {
    return conventionalMemory() + std::size_t{paragraph} * 16 + offset;
}
inline std::uint8_t* farBytes(FarAddress address) { return farBytes(address.paragraph, address.offset); }

// Host view of the near data area. Records and texts are reached by casting
// its bytes: the build's -fno-strict-aliasing keeps the optimiser from
// assuming a record and the bytes under it never alias, and the records'
// words are little-endian like the modelled system's (platform/types.h
// asserts the host's order).
std::uint8_t* nearArea();
inline std::uint8_t* nearBytes(NearPtr pointer) { return nearArea() + pointer; }
inline char* nearText(NearPtr pointer) { return reinterpret_cast<char*>(nearArea() + pointer); }
template <class Record>
Record* nearRecord(NearPtr pointer) {
    return reinterpret_cast<Record*>(nearArea() + pointer);
}
// Near offset of a host pointer that points into the near data area.
NearPtr nearOffsetOf(const void* pointer);

// The stack: its top (the end of the near data area, set by the start-up)
// and its current position, `stackDepth` bytes below the top (kStackDepth
// after a reset; the start-up adds what it stores on the stack).
std::uint16_t stackTop();
void setStackTop(std::uint16_t top);
std::uint16_t stackDepth();
void setStackDepth(std::uint16_t depth);
std::uint16_t stackPosition();

// A typed view over a memory control block: one header paragraph holding the
// signature ("M" another block follows, "Z" last block), the owner (0 free)
// and the number of data paragraphs after it.
class Mcb {
public:
    explicit Mcb(Paragraph at) : at_(at) {}
    Paragraph at() const { return at_; }
    char signature() const { return static_cast<char>(*farBytes(at_, 0)); }
    std::uint16_t owner() const { return wordAt(farBytes(at_, 1)); }
    std::uint16_t size() const { return wordAt(farBytes(at_, 3)); }
    void setSignature(char s) { *farBytes(at_, 0) = static_cast<std::uint8_t>(s); }
    void setOwner(std::uint16_t v) { putWordAt(farBytes(at_, 1), v); }
    void setSize(std::uint16_t v) { putWordAt(farBytes(at_, 3), v); }
    bool valid() const { return signature() == 'M' || signature() == 'Z'; }
    bool last() const { return signature() == 'Z'; }
    // Header of the following block.
    Paragraph next() const { return static_cast<Paragraph>(at_ + 1 + size()); }

private:
    Paragraph at_;
};

}  // namespace flipr
