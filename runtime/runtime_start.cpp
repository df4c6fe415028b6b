#include "runtime/runtime_start.h"

#include <algorithm>
#include <cstring>

#include "model/command_line.h"
#include "platform/dirsearch.h"
#include "platform/machine.h"
#include "platform/system_memory.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"
#include "runtime/near_pool.h"

namespace flipr {

bool startRuntime(unsigned top) {
    Paragraph memoryTopParagraph =
        static_cast<Paragraph>(std::clamp(top, unsigned{kProgramBlock + 1}, unsigned{kDisplayMemory}));
    resetMachine(memoryTopParagraph);
    resetFileLayer();
    resetDirectorySearch();
    resetFarMemory();

    // The near data area: at most 64 KiB from its start, and 0x60 paragraphs
    // below the top of memory; the heap and stack get 8 to 16 KiB of it.
    const unsigned limit = std::min(unsigned{memoryTopParagraph} - 0x60u, unsigned{kDataSegment} + 0x1000u);
    const unsigned imageEnd = kDataSegment + kStaticDataBytes / 16;
    if (memoryTopParagraph < 0x60u || imageEnd >= limit || limit - imageEnd < 0x200) return false;
    const unsigned space = std::min(limit - imageEnd, 0x400u);
    const unsigned areaEnd = imageEnd + space;
    setStackTop(static_cast<std::uint16_t>((areaEnd - kDataSegment) * 16));
    // Everything above the near data area goes back to the system, where the
    // far allocator finds it.
    sysResize(kProgramBlock, static_cast<std::uint16_t>(areaEnd - kProgramBlock));
    resetNearPool();
    std::memset(nearBytes(kStaticDataBytes), 0, kUninitialisedBytes);
    std::memcpy(nearBytes(model::kProgramNameEntry), model::kProgramNameText, sizeof model::kProgramNameText);
    return true;
}

}  // namespace flipr
