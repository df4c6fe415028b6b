/*
 * Hands out, frees and resizes blocks of simulated conventional memory by editing the chain of
 * headers that lies in that memory itself. Allocation walks the chain from kFirstMcb, while
 * release and resize find their header one paragraph below the data paragraph they are given.
 * Surplus space is cut off by one shared helper.
 */
#include "platform/system_memory.h"

#include "platform/machine.h"

namespace flipr {
namespace {

// Splits `block` after `paragraphs` data paragraphs; the rest becomes a free
// block that inherits the signature.
void split(Mcb block, std::uint16_t paragraphs) {
    // The new header uses up a paragraph: cutting a block of 10 after 4 leaves a free block of 5.
    // The count must be below the block's size, or the subtraction wraps.
    Mcb rest(static_cast<Paragraph>(block.at() + 1 + paragraphs));
    rest.setSignature(block.signature());
    rest.setOwner(0);
    rest.setSize(static_cast<std::uint16_t>(block.size() - paragraphs - 1));
    block.setSignature('M');
    block.setSize(paragraphs);
}

}  // namespace

Paragraph sysAllocate(std::uint16_t paragraphs, std::uint16_t& error) {
    Mcb block(kFirstMcb);
    // A chain can never hold more blocks than paragraphs; the bound stops a
    // damaged chain from being walked forever.
    for (std::uint32_t steps = 0; steps <= 0x10000; ++steps) {
        if (!block.valid()) {
            error = kSysErrorChainDamaged;
            return 0;
        }
        if (block.owner() == 0 && block.size() >= paragraphs) {
            if (block.size() > paragraphs) split(block, paragraphs);
            block.setOwner(programId());
            error = 0;
            return static_cast<Paragraph>(block.at() + 1);
        }
        if (block.last()) break;
        block = Mcb(block.next());
    }
    error = kSysErrorNoMemory;
    return 0;
}

std::uint16_t sysRelease(Paragraph blockStart) {
    Mcb block(static_cast<Paragraph>(blockStart - 1));
    if (!block.valid()) return kSysErrorBadBlock;
    block.setOwner(0);
    return 0;
}

std::uint16_t sysResize(Paragraph blockStart, std::uint16_t paragraphs) {
    Mcb block(static_cast<Paragraph>(blockStart - 1));
    if (!block.valid()) return kSysErrorBadBlock;
    if (paragraphs < block.size()) {
        split(block, paragraphs);
        return 0;
    }
    if (paragraphs == block.size()) return 0;
    if (block.last()) return kSysErrorNoMemory;
    Mcb next(block.next());
    if (!next.valid()) return kSysErrorChainDamaged;
    // The neighbour's header becomes data too, so 4 and 5 paragraphs join to 10; 32 bits keep the
    // sum from wrapping before it is compared.
    std::uint32_t joined = std::uint32_t{block.size()} + 1 + next.size();
    if (next.owner() != 0 || joined < paragraphs) return kSysErrorNoMemory;
    block.setSignature(next.signature());
    block.setSize(static_cast<std::uint16_t>(joined));
    if (joined > paragraphs) split(block, paragraphs);
    return 0;
}

}  // namespace flipr
