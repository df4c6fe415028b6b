// The shared preparation: preparePictures gives the pictures that the
// core's steps give by hand, stops where its steps say, and refuses frames
// that do not match the first pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "prepare/pipeline.h"
#include "tests/prepare/frames.h"

namespace flipr::prepare {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<RgbFrame> sprite() {
    std::vector<RgbFrame> frames;
    const RgbFrame still = test::photoFrame(40, 24, 3);
    for (std::uint32_t k = 0; k < 4; ++k) frames.push_back(test::withChangedRect(still, 3 + 6 * k, 5, 8, 8, k + 9));
    return frames;
}

FrameFeed feedOf(const std::vector<RgbFrame>& frames) {
    return [&frames](const std::function<bool(const RgbFrame&)>& use) {
        for (const RgbFrame& f : frames)
            if (!use(f)) return false;
        return true;
    };
}

TEST(Pipeline, GivesTheCoresPicturesInBothPasses) {
    const std::vector<RgbFrame> frames = sprite();
    struct Case {
        const char* what;
        unsigned colours;
        bool fixed;
        Dither dither;
        PictureKind kind;
    };
    const Case cases[] = {
        {"adaptive", 256, false, Dither::None, PictureKind::Gif},
        {"adaptive, diffused", 20, false, Dither::Diffuse, PictureKind::Gif},
        {"fixed, ordered", 256, true, Dither::Ordered, PictureKind::Pcx8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareSettings settings;
        settings.kind = c.kind;
        settings.dither = c.dither;
        settings.palette.colours = c.colours;
        if (c.fixed) settings.palette.fixed = builtinPalette(BuiltinPalette::Default256);

        // By hand.
        ColourCollector collector;
        for (const RgbFrame& f : frames) collectFrame(collector, f);
        PaletteChoice choice;
        std::string error;
        ASSERT_TRUE(choosePalette(collector, settings.palette, choice, error)) << error;
        FrameMapper mapper = startMapping(choice, settings.dither);
        std::vector<Bytes> expected;
        for (const RgbFrame& f : frames) {
            Bytes indices, picture;
            ASSERT_TRUE(mapFrame(mapper, f, indices, error)) << error;
            ASSERT_TRUE(writePicture(settings.kind, indices.data(), f.width, f.height, choice.palette, picture, error));
            expected.push_back(picture);
        }

        auto preparation = std::make_unique<Preparation>(settings);
        std::vector<Bytes> written;
        bool sawChoice = false;
        PrepareSteps steps;
        steps.frames = feedOf(frames);
        steps.chosen = [&](const Preparation& p) {
            sawChoice = p.choice().palette.rgb == choice.palette.rgb && p.framesCollected() == frames.size();
            return true;
        };
        steps.written = [&](std::uint64_t index, const Bytes& picture) {
            EXPECT_EQ(index, written.size());
            written.push_back(picture);
            return true;
        };
        steps.failed = [](const std::string& message, std::uint64_t) { ADD_FAILURE() << message; };
        ASSERT_TRUE(preparePictures(*preparation, steps));
        EXPECT_TRUE(sawChoice);
        EXPECT_EQ(written, expected);
        EXPECT_EQ(preparation->choice().tier, choice.tier);
    }
}

TEST(Pipeline, StopsWhereItsStepsOrTheFramesSay) {
    const std::vector<RgbFrame> frames = sprite();
    struct Outcome {
        std::string message;
        std::uint64_t at = 0;
        unsigned written = 0;
    };
    const auto runWith = [&](const FrameFeed& feed, bool keepGoing) {
        Outcome o;
        Preparation preparation{PrepareSettings{}};
        PrepareSteps steps;
        steps.frames = feed;
        steps.chosen = [&](const Preparation&) { return keepGoing; };
        steps.written = [&](std::uint64_t, const Bytes&) { return ++o.written, true; };
        steps.failed = [&](const std::string& message, std::uint64_t at) { o.message = message, o.at = at; };
        EXPECT_FALSE(preparePictures(preparation, steps));
        return o;
    };
    // Another size, third frame.
    std::vector<RgbFrame> odd = frames;
    odd[2] = test::photoFrame(41, 24, 1);
    Outcome o = runWith(feedOf(odd), true);
    EXPECT_EQ(o.message, "41x24, the first frame is 40x24: frames must share one size");
    EXPECT_EQ(o.at, 2u);
    EXPECT_EQ(o.written, 0u);
    // The step between the passes says no: nothing is written.
    o = runWith(feedOf(frames), false);
    EXPECT_EQ(o.message, "");
    EXPECT_EQ(o.written, 0u);
    // The second pass ends early, or brings one frame more.
    for (const int change : {-1, +1}) {
        int pass = 0;
        const FrameFeed shifting = [&](const std::function<bool(const RgbFrame&)>& use) {
            const std::size_t n = ++pass == 1 ? frames.size() : frames.size() + change;
            for (std::size_t k = 0; k < n; ++k)
                if (!use(frames[k % frames.size()])) return false;
            return true;
        };
        o = runWith(shifting, true);
        EXPECT_EQ(o.message,
                  change < 0 ? "fewer frames than the first pass read" : "one frame more than the first pass read");
        EXPECT_EQ(o.at, frames.size() + (change < 0 ? -1 : 0));
    }
    // No frames at all.
    o = runWith([](const std::function<bool(const RgbFrame&)>&) { return true; }, true);
    EXPECT_EQ(o.message, "no frames: the inputs hold no picture");
}

}  // namespace
}  // namespace flipr::prepare
