// A frame body and what a player does with it.
//
// The body covers the frame's rectangle in every plane (plane 0 first), each
// plane's rectangle rows in stored order, each row with codes that together
// cover exactly the rectangle's bytes, skip, repeat and literal codes as
// model/xav_layout.h draws them. Stored frames put the bytes over the picture; XOR
// frames XOR them in, so the same frame also steps back.
#pragma once

#include <cstddef>
#include <string>

#include "player/state.h"
#include "player/xav_file.h"

namespace flipr::player {

enum class FrameKind { Stored, Xor };

// Walks the codes of a frame that is `inside` the file without a picture:
// on success `consumed` is the number of code bytes (what follows in the
// frame is its alignment). Fails with the first fault: a code that runs past
// its row or past the frame, a 16-bit count of 0, a body that ends early.
bool scanFrame(const XavFile& xav, const XavFrame& frame, std::size_t& consumed, std::string& problem);

// Whether every byte the frame stores lands inside a picture of the state's
// geometry (nothing is changed). A rectangle may reach past the picture's
// rows or the end of its rows where its codes only skip, as the builder's
// are when their pixels end inside a byte.
bool frameWritesInside(const XavFile& xav, const XavFrame& frame, const State& geometry, std::string& problem);

// Applies the frame to the state, forwards; for an XOR frame applied to the
// state after it, backwards. The state must have the file's bit depth and
// planes. Fails on everything scanFrame refuses and on a byte that would be
// stored outside the picture; the state is then partly changed.
bool applyFrame(const XavFile& xav, const XavFrame& frame, State& state, FrameKind kind,
                std::string* problem = nullptr);

}  // namespace flipr::player
