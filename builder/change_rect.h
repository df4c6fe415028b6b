// Change detection: the smallest rectangle that holds every byte that differs
// between two pictures, in any plane.
#pragma once

#include "builder/row_source.h"
#include "builder/xav_format.h"
#include "pictures/picture.h"

namespace flipr {

// Compares the old and the new picture and stores the changed rectangle in
// the entry's width, height, left and top (all 0 when no byte differs);
// filePos and length are left alone. Columns and rows are found in bytes and
// then converted to pixels, so the rectangle covers whole bytes of each row.
//
// The old picture's geometry applies to both. A byte position that a
// picture does not hold (another plane count or plane size, no pixel block)
// reads as 0, so nothing outside either block is ever read.
//
// Returns false only for spilled sources, when a temporary file cannot be
// opened or a row cannot be read in full; the rectangle is then all zero.
bool findChangeRect(RowSource& older, RowSource& newer, FrameEntry& entry);
// The same with both pictures' rows read from their pixel blocks.
bool findChangeRect(const Picture& oldPicture, const Picture& newPicture, FrameEntry& entry);

}  // namespace flipr
