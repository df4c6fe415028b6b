// Looking at the allocators' blocks from a test: whether a block is in use,
// how large a far block is, and the far overflow report to expect.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/near_pool.h"

namespace flipr::test {

// Data paragraphs of the far block a handle names.
inline std::uint16_t blockParagraphs(Paragraph handle) { return Mcb(static_cast<Paragraph>(handle - 1)).size(); }
inline bool farInUse(Paragraph handle) { return Mcb(static_cast<Paragraph>(handle - 1)).owner() != 0; }
// A near block in use has its header's link pointing at the header itself.
inline bool nearInUse(NearPtr pointer) {
    const auto header = static_cast<NearPtr>(pointer - sizeof(NearBlockHeader));
    return nearRecord<NearBlockHeader>(header)->link == header;
}

// The far allocator's report for a request of `requestedKilobytes`, with the
// free figure as far memory stands now.
inline std::string overflowText(unsigned requestedKilobytes) {
    return "External Memory allocation overflow, " + std::to_string(requestedKilobytes) + "k requested,  " +
           std::to_string(farLargestFree() / 64) + "k free\r\n\r\n";
}

}  // namespace flipr::test
