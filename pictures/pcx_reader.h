// Run-length decoding of PCX scan lines, shared by the reader, its tests and
// its benchmark.
#pragma once

#include <cstdint>

#include "model/work_areas.h"

namespace flipr {

// Spare bytes after a scan line in the line buffer (model/work_areas.h).
constexpr std::uint16_t kPcxLineSpare = model::kPcxLineSpare;

struct PcxLineResult {
    std::uint16_t consumed;  // input bytes taken
    std::uint16_t filled;    // line offset after the last byte written
};

// Decodes items from `input` (of which `available` bytes are valid) into
// `line` from offset `start` while the line holds fewer than `length` bytes.
// A run goes on past `length` into the spare bytes: the line is complete when
// filled >= length, and the bytes past it (filled - length, at most 62) start
// the next line. When the input runs out first, filled < length and every
// whole item was taken; a run byte whose value byte is missing stays unread.
// Bytes past `filled` may be overwritten up to length + kPcxLineSpare.
// `line` must hold length + kPcxLineSpare bytes and `start` must not exceed
// length + 62; nothing beyond either buffer is touched.
PcxLineResult decodePcxLine(const std::uint8_t* input, std::uint16_t available, std::uint8_t* line, std::uint16_t start,
                            std::uint16_t length);

}  // namespace flipr
