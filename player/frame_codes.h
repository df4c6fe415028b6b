// A frame body and what a player does with it.
//
// The body covers the frame's rectangle in every plane (plane 0 first), each
// plane's rectangle rows in stored order, each row with codes that together
// cover exactly the rectangle's bytes, skip, repeat and literal codes as
// model/xav_layout.h draws them. Stored frames put the bytes over the picture; XOR
// frames XOR them in, so the same frame also steps back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/state.h"
#include "player/xav_file.h"

namespace flipr::player {

enum class FrameKind { Stored, Xor };

// Walks the codes of a frame that is `inside` the file without a picture:
// on success `consumed` is the number of code bytes (what follows in the
// frame is its alignment). Fails with the first fault: a code that runs past
// its row or past the frame, a 16-bit count of 0, a body that ends early.
// With `storedValues`, also sets (*storedValues)[v] for every byte value v
// the codes store, as markStoredValues does, in the same walk.
bool scanFrame(const XavFile& xav, const XavFrame& frame, std::size_t& consumed, std::string& problem,
               std::array<std::uint8_t, 256>* storedValues = nullptr);

// Whether every byte the frame stores lands inside a picture of the state's
// geometry (nothing is changed). A rectangle may reach past the picture's
// rows or the end of its rows where its codes only skip, as the builder's
// are when their pixels end inside a byte.
bool frameWritesInside(const XavFile& xav, const XavFrame& frame, const State& geometry, std::string& problem);

// Whether every row and byte column of the frame's rectangle lies inside a
// picture of the state's geometry: then only a fault of its codes can keep
// it from being applied.
bool frameInsidePicture(const XavFile& xav, const XavFrame& frame, const State& geometry);

// Sets seen[v] for every byte value v the frame's codes store (repeated
// values and literal bytes), what a stored frame puts into the picture.
// False, with seen partly set, when the codes are faulty.
bool markStoredValues(const XavFile& xav, const XavFrame& frame, std::array<std::uint8_t, 256>& seen);

// Applies the frame to the state, forwards; for an XOR frame applied to the
// state after it, backwards. The state must have the file's bit depth and
// planes. Fails on everything scanFrame refuses and on a byte that would be
// stored outside the picture; the state is then partly changed.
bool applyFrame(const XavFile& xav, const XavFrame& frame, State& state, FrameKind kind,
                std::string* problem = nullptr);

}  // namespace flipr::player
