// The mark every file that xav writes carries, so that a later run knows
// the file for its own and may replace it, while a user's other pictures
// are never overwritten without --force. Each kind holds the same text:
//   GIF   a comment extension (0x21 0xFE) holding exactly the text, written
//         before the first image;
//   PNG   a tEXt chunk, keyword "Software", text the mark;
//   HTML  <meta name="generator" content="MARK"> in the head;
//   PCX   the header's filler, the mark's bytes from offset 74 (readers
//         ignore the filler);
//   FLC   and FLI: the header's reserved bytes, the mark's bytes from
//         offset 88.
#pragma once

namespace flipr::prepare {

inline constexpr char kOutputMark[] = "FLIPR xav output";
inline constexpr unsigned kOutputMarkLength = sizeof kOutputMark - 1;

}  // namespace flipr::prepare
