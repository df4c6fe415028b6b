#include "platform/machine.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace flipr {
namespace {

struct Machine {
    // On a page of the host, so that the blocks the far allocator places on
    // paragraphs lie as well aligned as paragraphs allow: the host copies
    // files into and out of them much faster than at odd 16-byte offsets.
    alignas(4096) std::uint8_t conventional[kConventionalBytes + kConventionalGuardBytes];
    alignas(16) std::uint8_t nearData[kNearAreaBytes + kNearGuardBytes];
    Paragraph top = kDisplayMemory;
    std::uint16_t stackTop = 0;
    std::uint16_t stackDepth = kStackDepth;
};

// Whether the memories still hold the zeros they were made with: nothing
// is written there before the first reset, which lays out the memory.
bool untouched = true;

Machine& machine() {
    // Allocated once, on first use; lives until the process ends. Mapped
    // rather than allocated, so that the host gives zero pages only where
    // the program touches them.
    static Machine* instance = [] {
        void* pages = ::mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            untouched = false;
            return new Machine();
        }
        return ::new (pages) Machine;
    }();
    return *instance;
}

}  // namespace

void resetMachine(Paragraph top) {
    Machine& m = machine();
    if (!untouched) {
        std::memset(m.conventional, 0, sizeof m.conventional);
        std::memset(m.nearData, 0, sizeof m.nearData);
    }
    untouched = false;
    m.top = top;
    Mcb program(kFirstMcb);
    program.setSignature('Z');
    program.setOwner(programId());
    program.setSize(static_cast<std::uint16_t>(top > kProgramBlock ? top - kProgramBlock : 0));
    m.stackDepth = kStackDepth;
    m.stackTop = static_cast<std::uint16_t>((kStaticDataBytes / 16 + 0x400) * 16);
}

Paragraph memoryTop() { return machine().top; }

std::uint16_t programId() { return kProgramBlock; }

std::uint8_t* conventionalMemory() { return machine().conventional; }

std::uint8_t* nearArea() { return machine().nearData; }

NearPtr nearOffsetOf(const void* pointer) {
    return static_cast<NearPtr>(static_cast<const std::uint8_t*>(pointer) - machine().nearData);
}

std::uint16_t stackTop() { return machine().stackTop; }

void setStackTop(std::uint16_t top) { machine().stackTop = top; }

std::uint16_t stackDepth() { return machine().stackDepth; }

void setStackDepth(std::uint16_t depth) { machine().stackDepth = depth; }

std::uint16_t stackPosition() { return static_cast<std::uint16_t>(machine().stackTop - machine().stackDepth); }

}  // namespace flipr
