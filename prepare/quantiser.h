// The adaptive tier's quantiser: a table of at most `colours` entries for a
// histogram over the display's 2^18 colours.
#pragma once

#include <cstdint>
#include <vector>

namespace flipr::prepare {

// `counts` is indexed by (r6 << 12) | (g6 << 6) | b6. Returns the table as
// 8-bit values (3 a colour), each a 6-bit display colour widened, no two
// alike: every colour of the histogram when there are no more than
// `colours`; otherwise Wu's variance-cutting boxes over a 5-bit grid,
// refined by k-means passes over the full histogram.
std::vector<std::uint8_t> quantise(const std::vector<std::uint64_t>& counts, unsigned colours);

}  // namespace flipr::prepare
