#include "tests/support/xav_reader.h"

#include "tests/support/decoder_reference.h"

namespace flipr::test {

player::State toState(const RawPicture& picture) {
    player::State state(picture.width, picture.height, picture.bitsPerPixel, picture.planes);
    state.bytes = picture.data;
    return state;
}

RawPicture toRaw(const player::State& state, const RawPicture& like) {
    RawPicture picture = like;
    picture.width = state.width;
    picture.height = state.height;
    picture.bitsPerPixel = state.bitsPerPixel;
    picture.planes = static_cast<std::uint8_t>(state.planes);
    picture.data = state.bytes;
    return picture;
}

::testing::AssertionResult soundXav(const std::vector<std::uint8_t>& file, player::XavFile& xav,
                                    player::Layout* layout) {
    std::string error;
    if (!player::parseXav(file, xav, error)) return ::testing::AssertionFailure() << error;
    const player::Layout found = player::examineXav(xav);
    if (layout) *layout = found;
    // Every file a test checks is also one the portable decoder must judge
    // as the player does.
    if (const std::string differs = disagreement(file, nullptr); !differs.empty())
        return ::testing::AssertionFailure() << "xav_decode.h differs from the player: " << differs;
    if (!found.problems.empty())
        return ::testing::AssertionFailure() << player::problemLine("file", found.problems.front());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult applyFrame(const player::XavFile& xav, unsigned k, RawPicture& picture, bool xorFrame) {
    if (k >= xav.frames.size()) return ::testing::AssertionFailure() << "no frame " << k;
    player::State state = toState(picture);
    std::string problem;
    const bool applied = player::applyFrame(xav, xav.frames[k], state,
                                            xorFrame ? player::FrameKind::Xor : player::FrameKind::Stored, &problem);
    // The portable decoder's step must give the same, wherever it opens the
    // file and the picture has the file's layout.
    CDecoder c(xav.bytes, false);
    if (c.opened() && picture.bitsPerPixel == xav.bitsPerPixel && picture.planes == xav.planes()) {
        GuardedPicture shown(toState(picture));
        const int result = xav_apply(&c.decoder(), shown.picture(), k + 1, xorFrame ? XAV_XOR : XAV_STORED);
        if ((result == XAV_OK) != applied || !shown.guardsIntact() || (applied && shown.state().bytes != state.bytes))
            return ::testing::AssertionFailure()
                   << "frame " << k << ": xav_decode.h differs from the player (" << describe(c.fault()) << ")";
    }
    if (!applied) return ::testing::AssertionFailure() << "frame " << k << ": " << problem;
    picture = toRaw(state, picture);
    return ::testing::AssertionSuccess();
}

player::XavFile singleFrameFile(std::uint8_t bitsPerPixel, std::uint8_t lastPlane, std::uint16_t left,
                                std::uint16_t top, std::uint16_t width, std::uint16_t height,
                                const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> bytes = {1, 0, bitsPerPixel, lastPlane};
    auto put16 = [&](unsigned v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(0);
    put16(0);
    put16(static_cast<unsigned>(body.size() & 0xFFFF));
    put16(static_cast<unsigned>(body.size() >> 16));
    for (unsigned v : {unsigned{width}, unsigned{height}, unsigned{left}, unsigned{top}}) put16(v);
    bytes.insert(bytes.end(), body.begin(), body.end());
    player::XavFile xav;
    std::string error;
    EXPECT_TRUE(player::parseXav(std::move(bytes), xav, error)) << error;
    return xav;
}

}  // namespace flipr::test
