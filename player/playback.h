// Playing an XAV file from its first picture: every state K (0 = the first
// picture, K = after frame K) reached forwards or backwards, as a player
// does. XOR frames step back by applying the same frame again; stored
// frames cannot, so the player keeps every 32nd state it passes and steps
// back by replaying from the nearest kept one.
#pragma once

#include <vector>

#include "player/frame_codes.h"
#include "player/state.h"
#include "player/xav_check.h"
#include "player/xav_file.h"

namespace flipr::player {

enum class Order { Forward, Reverse, PingPong };

// States in the order rendered: 0..F, F..0, or 0..F..1.
std::vector<unsigned> stateOrder(unsigned frames, Order order);

// Whether the file can be played from a first picture: the picture has the
// file's bit depth and planes, and every frame lies within its rows. Each
// fault is one problem; none means the frames can all be applied. With the
// file's `examined` layout, a frame whose codes it decoded and whose
// rectangle lies inside the picture is not walked again.
std::vector<Problem> playabilityProblems(const XavFile& xav, const State& first, const Layout* examined = nullptr);

// The pixels a frame's codes can change, from the byte columns they cover,
// within the picture: x and y from the top-left; w or h 0 when none.
struct PixelRect {
    unsigned x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w == 0 || h == 0; }
};
PixelRect changedPixels(const XavFile& xav, const XavFrame& frame, const State& state);

class Player {
public:
    // The file must have passed examineXav without problems and
    // playabilityProblems with none, so every step succeeds.
    Player(const XavFile& xav, State first, FrameKind kind);

    unsigned position() const { return position_; }
    const State& state() const { return state_; }
    // Moves to state k (0 ... frameCount).
    void seek(unsigned k);

private:
    static constexpr unsigned kKeepEvery = 32;
    void step(unsigned frame);

    const XavFile& xav_;
    FrameKind kind_;
    State state_;
    unsigned position_ = 0;
    std::vector<State> kept_;  // state k * kKeepEvery, as far as reached (stored frames)
};

}  // namespace flipr::player
