// Packed data of the PIC, BSAVE and clip formats (pictures/pic_blocks.h).
#include <cstring>

#include "pictures/clip_reader.h"
#include "pictures/pic_blocks.h"
#include "platform/machine.h"
#include "runtime/far_memory.h"
#include "runtime/file_layer.h"

namespace flipr {

BlockOutput unpackBlock(Paragraph block, FarAddress destination, std::uint32_t limit) {
    const std::uint8_t* data = farBytes(block);
    const std::uint16_t end = wordAt(data);
    BlockOutput result{wordAt(data + 2), 0, false};
    if (end < kBlockHeaderBytes) return result;
    const std::uint8_t marker = data[4];
    std::uint8_t* out = farBytes(destination);

    std::uint32_t at = kBlockHeaderBytes;
    while (at < end) {
        PackedItem item{};
        if (!takePackedItem(data, end, marker, at, item)) return result;
        if (item.count > limit - result.written) return result;
        if (item.count == 1) {
            out[result.written++] = item.value;
        } else {
            std::memset(out + result.written, item.value, item.count);
            result.written += item.count;
        }
    }
    result.whole = true;
    return result;
}

bool unpackClip(FarAddress data, std::uint16_t length, std::uint16_t planeBytes, Paragraph pixels,
                std::uint8_t lastPlane) {
    if (length == 0) return false;
    const std::uint8_t* in = farBytes(data);
    const std::uint8_t marker = in[0];
    const auto stride = static_cast<std::uint16_t>((std::uint32_t{planeBytes} + 15) / 16);
    std::uint32_t next = 1;  // next data byte
    unsigned planesLeft = lastPlane + 1u;
    Paragraph plane = pixels;
    std::uint8_t* out = farBytes(plane);
    std::uint32_t o = 0;  // position in the current plane
    if (planeBytes == 0) return true;

    while (true) {
        if (next >= length) return false;
        PackedItem item{};
        if (!takePackedItem(in, length, marker, next, item)) return false;
        // The run fills the plane, then goes on in the next one; the last
        // plane's end ends the data.
        while (item.count > 0) {
            const std::uint32_t piece = item.count < planeBytes - o ? item.count : planeBytes - o;
            std::memset(out + o, item.value, piece);
            o += piece;
            item.count -= piece;
            if (o < planeBytes) continue;
            if (--planesLeft == 0) return true;
            plane = static_cast<Paragraph>(plane + stride);
            out = farBytes(plane);
            o = 0;
        }
    }
}

LoadReason readPackedBlock(FileHandle handle, FarAddress destination, std::uint32_t room, BlockMemory memory,
                           std::uint16_t& declared) {
    // PIC takes L and U before it asks for memory, BSAVE only L.
    const std::uint16_t headBytes = memory == BlockMemory::Refuse ? 4 : 2;
    std::uint8_t head[4];
    if (readBytes(handle, head, headBytes) != 0) return LoadReason::CutBlock;
    const std::uint16_t length = wordAt(head);
    if (length < kBlockHeaderBytes || length > kFarBlockByteLimit) return LoadReason::BlockLength;
    if (memory == BlockMemory::Refuse && wordAt(head + 2) > room) return LoadReason::BlockPastBuffer;

    Paragraph buffer = memory == BlockMemory::Refuse ? farAllocBytes(length) : farAllocBytesOrDie(length);
    if (buffer == 0) return LoadReason::NoMemoryForBlock;
    std::uint8_t* bytes = farBytes(buffer);
    std::memcpy(bytes, head, headBytes);
    LoadReason reason = LoadReason::None;
    if (readFar(handle, FarAddress{buffer, headBytes}, static_cast<std::uint16_t>(length - headBytes)) != 0) {
        reason = LoadReason::CutBlock;
    } else {
        declared = wordAt(bytes + 2);
        if (declared > room) {
            reason = LoadReason::BlockPastBuffer;
        } else {
            const BlockOutput output = unpackBlock(buffer, destination, declared);
            reason = !output.whole                ? LoadReason::DamagedBlock
                     : output.written != declared ? LoadReason::BlockShort
                                                  : LoadReason::None;
        }
    }
    farRelease(buffer);
    return reason;
}

}  // namespace flipr
