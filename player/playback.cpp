#include "player/playback.h"

#include <algorithm>

namespace flipr::player {

std::vector<unsigned> stateOrder(unsigned frames, Order order) {
    std::vector<unsigned> states;
    for (unsigned k = 0; k <= frames; ++k) states.push_back(order == Order::Reverse ? frames - k : k);
    if (order == Order::PingPong)
        for (unsigned k = frames; k-- > 1;) states.push_back(k);
    return states;
}

std::vector<Problem> playabilityProblems(const XavFile& xav, const State& first, const Layout* examined) {
    std::vector<Problem> problems;
    if (first.bitsPerPixel != xav.bitsPerPixel || first.planes != xav.planes()) {
        problems.push_back(Problem{0, "the file has " + std::to_string(xav.bitsPerPixel) + " bits per pixel in " +
                                          std::to_string(xav.planes()) + (xav.planes() == 1 ? " plane" : " planes") +
                                          ", the first picture " + std::to_string(first.bitsPerPixel) + " in " +
                                          std::to_string(first.planes)});
        return problems;
    }
    for (unsigned k = 0; k < xav.frameCount; ++k) {
        if (examined && k < examined->frames.size() && examined->frames[k].decoded &&
            frameInsidePicture(xav, xav.frames[k], first))
            continue;
        std::string why;
        if (!frameWritesInside(xav, xav.frames[k], first, why)) problems.push_back(Problem{k + 1, why});
    }
    return problems;
}

PixelRect changedPixels(const XavFile& xav, const XavFrame& frame, const State& state) {
    PixelRect rect;
    if (frame.empty() || state.width == 0) return rect;
    const ByteSpan span = byteSpan(frame, xav.bitsPerPixel);
    const unsigned bpp = xav.bitsPerPixel;
    const std::uint64_t firstPixel = std::uint64_t{span.left} * 8 / bpp;
    const std::uint64_t lastPixel =
        std::min<std::uint64_t>((std::uint64_t{span.left} + span.width) * 8 - 1, std::uint64_t{state.width} * bpp - 1) /
        bpp;
    if (firstPixel >= state.width || span.width == 0) return rect;
    rect.x = static_cast<unsigned>(firstPixel);
    rect.w = static_cast<unsigned>(std::min<std::uint64_t>(lastPixel, state.width - 1u) - firstPixel + 1);
    // Rows past the picture are only ever skipped.
    if (frame.top >= state.height) return PixelRect{};
    rect.h = std::min<unsigned>(frame.height, state.height - frame.top);
    rect.y = state.height - (unsigned{frame.top} + rect.h);
    return rect;
}

Player::Player(const XavFile& xav, State first, FrameKind kind) : xav_(xav), kind_(kind), state_(std::move(first)) {
    if (kind_ == FrameKind::Stored) kept_.push_back(state_);
}

void Player::step(unsigned frame) { applyFrame(xav_, xav_.frames[frame], state_, kind_); }

void Player::seek(unsigned k) {
    k = std::min<unsigned>(k, xav_.frameCount);
    if (k < position_ && kind_ == FrameKind::Stored) {
        const unsigned keep = std::min<unsigned>(k / kKeepEvery, static_cast<unsigned>(kept_.size() - 1));
        state_ = kept_[keep];
        position_ = keep * kKeepEvery;
    }
    while (position_ > k) step(--position_);
    while (position_ < k) {
        step(position_++);
        if (kind_ == FrameKind::Stored && position_ % kKeepEvery == 0 && position_ / kKeepEvery == kept_.size())
            kept_.push_back(state_);
    }
}

}  // namespace flipr::player
