// xav render: the animation as an animated GIF, PNG pictures, a web page or
// a FLIC animation.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <optional>

#include "player/colour_table.h"
#include "player/picture_run.h"
#include "player/playback.h"
#include "player/true_colour.h"
#include "player/xav_check.h"
#include "player/xav_file.h"
#include "prepare/prepare.h"
#include "viewer/html_writer.h"
#include "xav/commands.h"
#include "xav/flc_writer.h"
#include "xav/gif_writer.h"
#include "xav/name_pattern.h"
#include "xav/output_file.h"
#include "xav/play_along.h"
#include "xav/png_writer.h"

namespace flipr::xav {
namespace {

using player::PixelRect;
using player::State;

enum class OutputKind { Gif, Png, Html, Flc, Fli };

// The most output pixels a rendering holds at once.
constexpr std::uint64_t kLargestCanvas = std::uint64_t{1} << 28;

// Boxes are dashed in white and black, four pixels each, so they show on
// any picture.
constexpr std::array<std::uint8_t, 3> kBoxLight = {0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 3> kBoxDark = {0x00, 0x00, 0x00};
// Positions 0 to 3 are light, 4 to 7 dark, 8 light again. Callers pass canvas coordinates, so the
// dashes stay put when a box moves or grows.
constexpr bool lightDash(unsigned position) { return position / 4 % 2 == 0; }

// The output's indices of the two box colours.
struct BoxInk {
    std::uint8_t light = 0, dark = 0;
};

// Calls paint(x, y, light) for every pixel of the outline of `b`.
template <class Paint>
void outline(const PixelRect& b, Paint paint) {
    // The rectangle must not be empty: b.h - 1 and b.w - 1 are unsigned and would wrap. Corners
    // are painted twice, and the colour from the vertical pass stays.
    for (unsigned x = b.x; x < b.x + b.w; ++x) {
        paint(x, b.y, lightDash(x));
        paint(x, b.y + b.h - 1, lightDash(x));
    }
    for (unsigned y = b.y; y < b.y + b.h; ++y) {
        paint(b.x, y, lightDash(y));
        paint(b.x + b.w - 1, y, lightDash(y));
    }
}

// Only the text is lowered, so the tail must be given in lower case: "WALK.GIF" ends with ".gif".
bool endsWith(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// Empty rectangles are set aside first, or their origin would stretch the result. Uniting
// {2,3,4,5} with {5,1,2,2} gives left 2, top 1, right 7, bottom 8, so {2,1,5,7}.
PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const unsigned x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    const unsigned right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
    return PixelRect{x, y, right - x, bottom - y};
}

// Turns picture pixels into output pixels; the canvas is drawn by the former and read back by the
// latter.
PixelRect scaled(const PixelRect& r, unsigned n) { return PixelRect{r.x * n, r.y * n, r.w * n, r.h * n}; }

// The pictures of one rendering: each state as table indices, scaled, with
// the box of the frame that led to it.
class Canvas {
public:
    // The pixel buffer is sized from width_ and height_, which must therefore stay declared before
    // pixels_: members are initialised in declaration order.
    Canvas(unsigned width, unsigned height, unsigned scale)
        : width_(width * scale), height_(height * scale), scale_(scale), pixels_(std::size_t{width_} * height_) {}

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    // Redraws the rectangle `r` (picture pixels) from the state, then the
    // box, which must lie inside it. `map` turns colour numbers (low 8 bits)
    // into the output's indices.
    void draw(const State& state, const PixelRect& r, const std::array<std::uint8_t, 256>& map, const PixelRect& box,
              BoxInk ink) {
        line_.resize(r.w);
        // A map that only shifts every value (the identity among them) is
        // an addition, which goes many pixels a step.
        const std::uint8_t shift = map[0];
        bool shifts = true;
        for (unsigned v = 0; v < 256 && shifts; ++v) shifts = map[v] == static_cast<std::uint8_t>(v + shift);
        for (unsigned y = 0; y < r.h; ++y) {
            player::indexRect(state, r.x, r.y + y, r.w, 1, line_.data(), r.w);
            std::uint8_t* out = pixels_.data() + std::size_t{r.y + y} * scale_ * width_ + std::size_t{r.x} * scale_;
            if (scale_ == 1) {
                if (shifts)
                    for (unsigned x = 0; x < r.w; ++x) out[x] = static_cast<std::uint8_t>(line_[x] + shift);
                else
                    for (unsigned x = 0; x < r.w; ++x) out[x] = map[line_[x]];
                continue;
            }
            for (unsigned x = 0; x < r.w; ++x) std::fill_n(out + x * scale_, scale_, map[line_[x]]);
            for (unsigned k = 1; k < scale_; ++k)
                std::copy_n(out, std::size_t{r.w} * scale_, out + std::size_t{k} * width_);
        }
        if (box.empty()) return;
        outline(scaled(box, scale_),
                [&](unsigned x, unsigned y, bool light) { at(x, y) = light ? ink.light : ink.dark; });
    }

    std::vector<std::uint8_t> region(const PixelRect& r) const {
        std::vector<std::uint8_t> out;
        copyRegion(r, out);
        return out;
    }
    void copyRegion(const PixelRect& r, std::vector<std::uint8_t>& out) const {
        out.resize(std::size_t{r.w} * r.h);
        for (unsigned y = 0; y < r.h; ++y)
            std::copy_n(pixels_.data() + std::size_t{r.y + y} * width_ + r.x, r.w, out.data() + std::size_t{y} * r.w);
    }

private:
    std::uint8_t& at(unsigned x, unsigned y) { return pixels_[std::size_t{y} * width_ + x]; }
    unsigned width_, height_, scale_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> line_;
};

// Where most of an image's pixels are as `before` showed them, those become
// `unchanged` (the transparent entry) and the answer is true; an image that
// changes most of its pixels is left whole, as scattered runs would only
// break its strings.
bool markUnchanged(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& before, std::uint8_t unchanged) {
    std::size_t same = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) same += pixels[i] == before[i];
    if (2 * same < pixels.size()) return false;
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixels[i] == before[i] ? unchanged : pixels[i];
    return true;
}

// A slip such as "-o walk01.gif" for "--first walk01.gif" would replace a
// picture or the file itself with the rendering: render never writes over
// what it reads.
bool overwritesInput(const RenderOptions& o, const std::string& path) {
    std::vector<std::string> inputs = {o.file, o.first, o.palette};
    inputs.insert(inputs.end(), o.pictureNames.begin(), o.pictureNames.end());
    const std::string input = inputNamedBy(path, inputs);
    if (input.empty()) return false;
    const std::string role = input == o.file      ? "the XAV file"
                             : input == o.first   ? "the first picture"
                             : input == o.palette ? "the --palette picture"
                                                  : "one of the pictures";
    complain(path + ": is " + role + (input == path ? "" : " " + input) +
             ", which render reads; give the output another name (nothing was written)");
    return true;
}

class Renderer {
public:
    Renderer(const RenderOptions& options, const player::XavFile& xav, const State& first,
             const player::ColourTable& colours)
        : o_(options), xav_(xav), first_(first), colours_(&colours),
          kind_(options.xorFrames ? player::FrameKind::Xor : player::FrameKind::Stored),
          trueColour_(player::colourLayout(first.bitsPerPixel, first.planes) == player::ColourLayout::TrueColour) {
        if (o_.haveFrame) order_ = {o_.frame};
        else
            order_ = player::stateOrder(xav.frameCount, o_.reverse    ? player::Order::Reverse
                                                        : o_.pingpong ? player::Order::PingPong
                                                                      : player::Order::Forward);
    }

    // Output that holds colour numbers (GIF, FLIC) shows true colour through
    // the palette core: one table for the whole animation, from the
    // histogram of every state rendered (or the --palette picture's table),
    // then each state mapped to it without dithering, so that a pixel keeps
    // its number while its colour stays and the frames stay small. The
    // numbered states replace the true-colour ones from here on.
    bool quantise(std::size_t colours, const std::optional<prepare::Palette>& fixed) {
        if (!trueColour_) return true;
        std::vector<bool> seen(std::size_t{xav_.frameCount} + 1, false);
        prepare::ColourCollector collector;
        {
            player::Player play(xav_, first_, kind_);
            for (const unsigned k : order_) {
                if (seen[k]) continue;
                seen[k] = true;
                play.seek(k);
                prepare::collectFrame(collector, rgbFrame(play.state()));
            }
        }
        prepare::PaletteOptions options;
        options.colours = static_cast<unsigned>(colours);
        options.fixed = fixed;
        prepare::PaletteChoice choice;
        std::string error;
        if (!prepare::choosePalette(collector, options, choice, error)) {
            complain(o_.out + ": " + error);
            return false;
        }
        mapper_ = prepare::startMapping(choice, prepare::Dither::None);
        table_.rgb = choice.palette.rgb;
        table_.source = "the palette core";
        colours_ = &table_;
        const std::size_t states = std::count(seen.begin(), seen.end(), true);
        const std::string entries = std::to_string(choice.palette.entries());
        const bool one = states == 1;
        const std::string of = "its " + std::to_string(states) + (one ? " state" : " states");
        std::string how;
        switch (choice.tier) {
            case prepare::Tier::Lossless:
                how = of + (one ? " holds " : " hold ") + entries + " colours, all kept exactly in one colour table";
                break;
            case prepare::Tier::Fixed:
                how = of + (one ? " is" : " are") + " mapped to the " + entries + " colours of " + o_.palette;
                break;
            case prepare::Tier::Adaptive:
                how = of + (one ? " holds" : " hold") + " more than " + std::to_string(colours) +
                      " colours: one table of " + entries +
                      ", made for the whole animation, shows them nearly (PNG output keeps every colour)";
                break;
        }
        complain("note: " + o_.out + ": the pictures are " + player::trueColourText(first_.planes) + "; " + how);
        return true;
    }

    // The pixels that change between two neighbouring states, and the box
    // shown on a state: the rectangle of the frame that led to it.
    PixelRect between(unsigned a, unsigned b) const {
        // Frame i lies between states i and i + 1, so the lower state number picks it in either
        // direction: 3 to 4 and 4 to 3 both use frames[3]. The two states must be equal or
        // neighbours.
        if (a == b) return {};
        return player::changedPixels(xav_, xav_.frames[std::min(a, b)], first_);
    }
    PixelRect whole() const { return PixelRect{0, 0, first_.width, first_.height}; }
    // The first step of an animation has no frame before it and so no box. With --frame there is
    // one step, and its box comes from the state before in the file: --frame 5 uses states 4 and
    // 5, while --frame 0 has none.
    PixelRect boxOf(std::size_t step) const {
        if (!o_.boxes || (step == 0 && !o_.haveFrame)) return {};
        if (o_.haveFrame) return o_.frame == 0 ? PixelRect{} : between(o_.frame - 1, o_.frame);
        return between(order_[step - 1], order_[step]);
    }

    // The values every frame's codes store, when the structure check
    // gathered them (the file then has no problems).
    void knowStoredValues(const std::array<std::uint8_t, 256>& stored) { stored_ = &stored; }

    // The low bytes of the colour numbers the rendering shows.
    std::array<bool, 256> shownValues() {
        std::array<bool, 256> used{};
        // Every state is shown, and each stored frame's bytes stay in the
        // state after it: with one byte a pixel, what shows is the first
        // picture's bytes and those the frames store, found without playing.
        if (!o_.haveFrame && kind_ == player::FrameKind::Stored && xav_.bitsPerPixel == 8 && xav_.planes() == 1) {
            std::array<std::uint8_t, 256> seen{};
            bool ok = true;
            if (stored_) seen = *stored_;
            else
                for (unsigned k = 0; k < xav_.frameCount && ok; ++k)
                    ok = player::markStoredValues(xav_, xav_.frames[k], seen);
            for (const std::uint8_t v : first_.bytes) seen[v] = 1;
            if (ok) {
                for (unsigned v = 0; v < 256; ++v) used[v] = seen[v] != 0;
                return used;
            }
            used = {};
        }
        player::Player player(xav_, first_, kind_);
        std::vector<std::uint8_t> index;
        for (std::size_t step = 0; step < order_.size(); ++step) {
            const PixelRect r = step == 0 ? whole() : between(order_[step - 1], order_[step]);
            if (r.empty()) continue;
            player.seek(order_[step]);
            index.resize(std::size_t{r.w} * r.h);
            player::indexRect(numbered(player.state()), r.x, r.y, r.w, r.h, index.data(), r.w);
            for (const std::uint8_t v : index) used[v] = true;
        }
        return used;
    }

    int gif() {
        // Two entries are kept for the boxes, so that they show as drawn.
        if (!quantise(o_.boxes ? 254 : 256, fixed_)) return kExitProblems;
        // The colour numbers the animation shows become a compact table, so
        // the codes are no wider than they need be.
        const std::array<bool, 256> used = shownValues();
        std::array<std::uint8_t, 256> map{};
        std::vector<std::uint8_t> table;
        for (unsigned v = 0; v < 256; ++v) {
            if (!used[v]) continue;
            map[v] = static_cast<std::uint8_t>(table.size() / 3);
            table.insert(table.end(), colours_->rgb.begin() + 3 * v, colours_->rgb.begin() + 3 * v + 3);
        }
        // Values the rendering never shows map anywhere; when the shown ones
        // are one run of numbers, the others follow their shift.
        const auto firstUsed = std::find(used.begin(), used.end(), true);
        const auto pastUsed = std::find(used.rbegin(), used.rend(), true).base();
        if (firstUsed != used.end() && std::find(firstUsed, pastUsed, false) == pastUsed)
            for (unsigned v = 0; v < 256; ++v)
                map[v] = static_cast<std::uint8_t>(v - static_cast<unsigned>(firstUsed - used.begin()));
        BoxInk ink;
        if (o_.boxes) ink = BoxInk{addBoxColour(table, kBoxLight), addBoxColour(table, kBoxDark)};
        const bool animated = order_.size() > 1;
        // An entry of its own, when the table has room, for the pixels an
        // image leaves as the one before showed them: images that change
        // little become long runs of it, shorter and quicker to compress.
        const std::size_t colourCount = table.size() / 3;
        const bool keepUnchanged = animated && colourCount < 256;
        const auto unchanged = static_cast<std::uint8_t>(colourCount);
        if (keepUnchanged) table.insert(table.end(), 3, 0);
        std::size_t entries = 2;
        while (entries < table.size() / 3) entries *= 2;
        table.resize(3 * entries, 0);

        Canvas canvas(first_.width, first_.height, o_.scale);
        GifEncoder encoder(canvas.width(), canvas.height(), table, o_.loop, animated);
        const unsigned delayCs = (o_.delayMs + 5) / 10;
        // Steps whose picture does not change add their time to the image
        // before; so each image's delay is known once the next one is found.
        struct Pending {
            PixelRect rect;
            std::vector<std::uint8_t> pixels;
            unsigned delay;
            int transparent = -1;
        };
        std::optional<Pending> pending;
        unsigned images = 0;
        auto flush = [&]() {
            if (pending && !encoder.add(pending->rect.x, pending->rect.y, pending->rect.w, pending->rect.h,
                                        pending->pixels.data(), pending->delay, pending->transparent))
                return false;
            if (pending) ++images;
            pending.reset();
            return true;
        };
        player::Player play(xav_, first_, kind_);
        PixelRect previousBox;
        std::vector<std::uint8_t> shown;  // the rectangle as the image before left it
        bool ok = true;
        for (std::size_t step = 0; step < order_.size() && ok; ++step) {
            const PixelRect box = boxOf(step);
            const PixelRect change =
                step == 0 ? whole() : unite(between(order_[step - 1], order_[step]), unite(box, previousBox));
            previousBox = box;
            if (change.empty()) {
                if (pending) pending->delay = std::min(pending->delay + delayCs, 0xFFFFu);
                continue;
            }
            play.seek(order_[step]);
            const PixelRect r = scaled(change, o_.scale);
            if (step != 0 && keepUnchanged) canvas.copyRegion(r, shown);
            canvas.draw(numbered(play.state()), change, map, box, ink);
            ok = flush();
            pending = Pending{r, canvas.region(r), delayCs};
            if (step != 0 && keepUnchanged && markUnchanged(pending->pixels, shown, unchanged))
                pending->transparent = unchanged;
        }
        ok = ok && flush();
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!encoder.finish(bytes, error) || !ok) {
            complain(o_.out + ": " + error);
            return kExitProblems;
        }
        if (!writeWholeFile(o_.out, bytes, error, OutputOptions{o_.force})) {
            complain(error);
            return kExitProblems;
        }
        reportWritten(o_.out, std::to_string(images) + (images == 1 ? " image" : " images"), bytes.size());
        return kExitOk;
    }

    int png() {
        NamePattern pattern;
        std::string error;
        if (!parsePattern(o_.out, pattern, error)) {
            complain(error);
            return kExitUsage;
        }
        if (order_.size() > 1 && !pattern.hasField) {
            complain("the output " + o_.out + " names one file, but " + std::to_string(order_.size()) +
                     " states are rendered: give it a number field (frames/%03d.png) or pick one with --frame K");
            return kExitUsage;
        }
        if (trueColour_) return trueColourPng(pattern);
        // The pixel values are the colour numbers themselves; a box needs two
        // entries of its own, or plain RGB when the table has no room.
        std::vector<std::uint8_t> table = colours_->rgb;
        std::array<std::uint8_t, 256> map{};
        for (unsigned v = 0; v < 256; ++v) map[v] = static_cast<std::uint8_t>(v);
        const bool rgb = o_.boxes && table.size() / 3 > 254;
        BoxInk ink;
        if (o_.boxes && !rgb) {
            ink = BoxInk{static_cast<std::uint8_t>(table.size() / 3), static_cast<std::uint8_t>(table.size() / 3 + 1)};
            table.insert(table.end(), kBoxLight.begin(), kBoxLight.end());
            table.insert(table.end(), kBoxDark.begin(), kBoxDark.end());
        }
        const std::size_t entries = table.size() / 3;
        unsigned depth = 1;
        while ((std::size_t{1} << depth) < entries) depth *= 2;

        OutputSet outputs(OutputOptions{o_.force});
        std::uint64_t written = 0;
        std::string firstName, lastName;
        Canvas canvas(first_.width, first_.height, o_.scale);
        player::Player play(xav_, first_, kind_);
        for (std::size_t step = 0; step < order_.size(); ++step) {
            play.seek(order_[step]);
            // Each picture is written whole, so it is drawn whole.
            canvas.draw(play.state(), whole(), map, boxOf(step), ink);
            std::vector<std::uint8_t> bytes;
            bool encoded;
            if (rgb) {
                std::vector<std::uint8_t> pixels(std::size_t{canvas.width()} * canvas.height() * 3);
                const std::vector<std::uint8_t> index = canvas.pixels();
                for (std::size_t i = 0; i < index.size(); ++i)
                    std::copy_n(table.begin() + 3 * index[i], 3, pixels.begin() + 3 * i);
                // The box is drawn again over the colours: its indices stood for
                // colours of the picture.
                const PixelRect b = scaled(boxOf(step), o_.scale);
                if (!b.empty())
                    outline(b, [&](unsigned x, unsigned y, bool light) {
                        const auto& colour = light ? kBoxLight : kBoxDark;
                        std::copy(colour.begin(), colour.end(),
                                  pixels.begin() + 3 * (std::size_t{y} * canvas.width() + x));
                    });
                encoded = encodeRgbPng(canvas.width(), canvas.height(), pixels, bytes, error);
            } else {
                encoded =
                    encodeIndexedPng(canvas.width(), canvas.height(), depth, canvas.pixels(), table, bytes, error);
            }
            const std::string name = pattern.name(o_.haveFrame ? o_.frame : static_cast<unsigned>(step));
            if (!encoded) {
                complain(name + ": " + error);
                return kExitProblems;
            }
            if (overwritesInput(o_, name)) return kExitProblems;
            if (!outputs.write(name, bytes, error)) {
                complain(error);
                return kExitProblems;
            }
            written += bytes.size();
            if (step == 0) firstName = name;
            lastName = name;
        }
        if (!outputs.commit(error)) {
            complain(error);
            return kExitProblems;
        }
        const std::size_t pictures = order_.size();
        reportWritten(pictures == 1 ? firstName : firstName + " to " + lastName,
                      std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures"), written);
        return kExitOk;
    }

    // True colour as it is: each state's red, green and blue, scaled, with
    // its box.
    int trueColourPng(const NamePattern& pattern) {
        const unsigned width = first_.width * o_.scale, height = first_.height * o_.scale;
        std::vector<std::uint8_t> source, pixels(std::size_t{width} * height * 3);
        OutputSet outputs(OutputOptions{o_.force});
        player::Player play(xav_, first_, kind_);
        std::string error;
        for (std::size_t step = 0; step < order_.size(); ++step) {
            play.seek(order_[step]);
            source = player::rgbImage(play.state());
            for (unsigned y = 0; y < height; ++y) {
                const std::uint8_t* in = source.data() + std::size_t{y / o_.scale} * first_.width * 3;
                std::uint8_t* out = pixels.data() + std::size_t{y} * width * 3;
                for (unsigned x = 0; x < width; ++x) std::copy_n(in + 3 * (x / o_.scale), 3, out + 3 * x);
            }
            const PixelRect b = scaled(boxOf(step), o_.scale);
            if (!b.empty())
                outline(b, [&](unsigned x, unsigned y, bool light) {
                    const auto& colour = light ? kBoxLight : kBoxDark;
                    std::copy(colour.begin(), colour.end(), pixels.begin() + 3 * (std::size_t{y} * width + x));
                });
            std::vector<std::uint8_t> bytes;
            const std::string name = pattern.name(o_.haveFrame ? o_.frame : static_cast<unsigned>(step));
            if (!encodeRgbPng(width, height, pixels, bytes, error)) {
                complain(name + ": " + error);
                return kExitProblems;
            }
            if (overwritesInput(o_, name)) return kExitProblems;
            if (!outputs.write(name, bytes, error)) {
                complain(error);
                return kExitProblems;
            }
        }
        if (!outputs.commit(error)) {
            complain(error);
            return kExitProblems;
        }
        return kExitOk;
    }

    // FLC and FLI: the colour numbers over the colour table, as for PNG; the
    // first state whole, then each step's changed lines (none for a step
    // that changes nothing), then the ring frame back to the first state.
    int flic(FlicKind flicKind) {
        if (order_.size() > kFlicMostFrames) {
            complain(o_.out + ": FLIC files hold at most 65,535 frames; this rendering has " +
                     std::to_string(order_.size()) + " states");
            return kExitProblems;
        }
        if (!quantise(o_.boxes ? 254 : 256, fixed_)) return kExitProblems;
        std::vector<std::uint8_t> table = colours_->rgb;
        std::array<std::uint8_t, 256> map{};
        for (unsigned v = 0; v < 256; ++v) map[v] = static_cast<std::uint8_t>(v);
        BoxInk ink;
        if (o_.boxes) ink = BoxInk{addBoxColour(table, kBoxLight), addBoxColour(table, kBoxDark)};
        if (flicKind == FlicKind::Fli) {
            std::size_t shifted = 0;
            for (std::size_t i = 0; i < table.size(); i += 3) {
                bool exact = true;
                for (std::size_t c = i; c < i + 3; ++c) exact = exact && widenFliLevel(fliLevel(table[c])) == table[c];
                if (!exact) ++shifted;
            }
            if (shifted != 0)
                complain(o_.out + ": FLI keeps 64 levels of red, green and blue, so " + std::to_string(shifted) +
                         " of the " + std::to_string(table.size() / 3) +
                         " colours show a little off (.flc keeps them exact)");
        }

        Canvas canvas(first_.width, first_.height, o_.scale);
        FlicEncoder encoder(flicKind, canvas.width(), canvas.height(), table, o_.delayMs);
        player::Player play(xav_, first_, kind_);
        play.seek(order_[0]);
        PixelRect previousBox = boxOf(0);
        canvas.draw(numbered(play.state()), whole(), map, previousBox, ink);
        encoder.addFirst(canvas.pixels().data());
        // What the player shows before the step being written.
        std::vector<std::uint8_t> shown = canvas.pixels();
        for (std::size_t step = 1; step < order_.size(); ++step) {
            const PixelRect box = boxOf(step);
            const PixelRect change = unite(between(order_[step - 1], order_[step]), unite(box, previousBox));
            previousBox = box;
            if (change.empty()) {
                encoder.addDelta(shown.data(), canvas.pixels().data(), 0, 0);
                continue;
            }
            play.seek(order_[step]);
            canvas.draw(numbered(play.state()), change, map, box, ink);
            const PixelRect r = scaled(change, o_.scale);
            encoder.addDelta(shown.data(), canvas.pixels().data(), r.y, r.h);
            const std::size_t from = std::size_t{r.y} * canvas.width(), count = std::size_t{r.h} * canvas.width();
            std::copy_n(canvas.pixels().begin() + static_cast<std::ptrdiff_t>(from), count,
                        shown.begin() + static_cast<std::ptrdiff_t>(from));
        }
        play.seek(order_[0]);
        canvas.draw(numbered(play.state()), whole(), map, boxOf(0), ink);
        encoder.addRing(shown.data(), canvas.pixels().data(), 0, canvas.height());

        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!encoder.finish(bytes, error)) {
            complain(o_.out + ": " + error);
            return kExitProblems;
        }
        if (!writeWholeFile(o_.out, bytes, error, OutputOptions{o_.force})) {
            complain(error);
            return kExitProblems;
        }
        // The ring frame is a frame of the file but not a state of its own.
        const std::size_t frames = order_.size();
        reportWritten(o_.out, std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " and the ring frame",
                      bytes.size());
        return kExitOk;
    }

    int html() {
        HtmlViewerInput input;
        const std::size_t slash = o_.file.find_last_of('/');
        input.title = slash == std::string::npos ? o_.file : o_.file.substr(slash + 1);
        input.xavBytes = xav_.bytes;
        input.width = first_.width;
        input.height = first_.height;
        input.bitsPerPixel = first_.bitsPerPixel;
        input.planes = static_cast<std::uint8_t>(first_.planes);
        input.firstPlanes = first_.bytes;
        input.palette = colours_->rgb;
        input.xorFrames = o_.xorFrames;
        input.delayMs = o_.delayMs;
        if (const std::string problem = htmlViewerProblem(input); !problem.empty()) {
            complain("cannot write " + o_.out + ": " + problem);
            return kExitProblems;
        }
        const std::string page = htmlViewerPage(input);
        std::string error;
        if (!writeWholeFile(o_.out, std::vector<std::uint8_t>(page.begin(), page.end()), error,
                            OutputOptions{o_.force})) {
            complain(error);
            return kExitProblems;
        }
        std::error_code sizeError;
        const std::uintmax_t bytes = std::filesystem::file_size(o_.out, sizeError);
        reportWritten(o_.out,
                      "a page playing " + std::to_string(xav_.frameCount) +
                          (xav_.frameCount == 1 ? " frame" : " frames"),
                      sizeError ? 0 : bytes);
        return kExitOk;
    }

private:
    static prepare::RgbFrame rgbFrame(const State& state) {
        prepare::RgbFrame frame;
        frame.width = state.width;
        frame.height = state.height;
        frame.rgb = player::rgbImage(state);
        return frame;
    }

    // The state as the output's colour numbers: itself, or a true-colour
    // state mapped to the quantised table (8 bits x 1 plane, rows stored
    // bottom line first like every state).
    const State& numbered(const State& state) {
        if (!trueColour_) return state;
        std::vector<std::uint8_t> indices;
        std::string error;
        // The frames all have the first picture's size and colours collected
        // from them, so the mapping cannot fail.
        prepare::mapFrame(mapper_, rgbFrame(state), indices, error);
        numbered_ = State(state.width, state.height, 8, 1);
        for (unsigned y = 0; y < state.height; ++y)
            std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * state.width), state.width,
                        numbered_.row(0, state.height - 1u - y));
        return numbered_;
    }

    // A box colour: the table's own entry of it, a new one, or the nearest
    // when the table is full.
    static std::uint8_t addBoxColour(std::vector<std::uint8_t>& table, const std::array<std::uint8_t, 3>& colour) {
        const std::size_t entries = table.size() / 3;
        std::size_t best = 0;
        // Negative means nothing has been measured yet. It stays so for an empty table, which
        // makes the colour its first entry.
        long bestDistance = -1;
        for (std::size_t i = 0; i < entries; ++i) {
            long d = 0;
            for (int c = 0; c < 3; ++c) {
                // Signed arithmetic keeps the difference right when the table's value is the
                // smaller; squares are summed over the three channels.
                const long delta = long{table[3 * i + c]} - colour[c];
                d += delta * delta;
            }
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        // Distance 0 is an exact match and is reused. Otherwise the colour is appended while the
        // index still fits in a byte, and a full table falls back to the nearest entry.
        if (bestDistance != 0 && entries < 256) {
            table.insert(table.end(), colour.begin(), colour.end());
            return static_cast<std::uint8_t>(entries);
        }
        return static_cast<std::uint8_t>(best);
    }

    const RenderOptions& o_;
    const player::XavFile& xav_;
    const State& first_;
    const player::ColourTable* colours_;
    player::FrameKind kind_;
    bool trueColour_;
    std::vector<unsigned> order_;
    const std::array<std::uint8_t, 256>* stored_ = nullptr;
    // True colour through the palette core: its table and the mapper.
    player::ColourTable table_;
    prepare::FrameMapper mapper_;
    State numbered_;
    std::optional<prepare::Palette> fixed_;

public:
    // The --palette picture's table, which true colour is mapped to.
    void mapTo(const std::vector<std::uint8_t>& rgb) { fixed_ = prepare::Palette{rgb}; }
};

// Tells an option that was typed from one left at its default, which the values alone cannot show.
bool given(const RenderOptions& o, const char* name) {
    return std::find(o.given.begin(), o.given.end(), name) != o.given.end();
}

}  // namespace

int runRender(const RenderOptions& options) {
    RenderOptions o = options;
    OutputKind kind;
    if (endsWith(o.out, ".gif")) kind = OutputKind::Gif;
    else if (endsWith(o.out, ".png"))
        kind = OutputKind::Png;
    else if (endsWith(o.out, ".html") || endsWith(o.out, ".htm"))
        kind = OutputKind::Html;
    else if (endsWith(o.out, ".flc"))
        kind = OutputKind::Flc;
    else if (endsWith(o.out, ".fli"))
        kind = OutputKind::Fli;
    else {
        complain("the output " + o.out +
                 " must end in .gif, .png, .html, .flc or .fli: the ending picks the kind of output");
        return kExitUsage;
    }
    // Options the output kind has no use for are refused rather than ignored.
    const bool flic = kind == OutputKind::Flc || kind == OutputKind::Fli;
    const std::vector<const char*> unused =
        kind == OutputKind::Html
            ? std::vector<const char*>{"--reverse", "--pingpong", "--frame", "--loop", "--scale", "--boxes"}
        : kind == OutputKind::Png ? std::vector<const char*>{"--delay", "--loop"}
        : flic                    ? std::vector<const char*>{"--loop"}
                                  : std::vector<const char*>{};
    for (const char* option : unused) {
        if (given(o, option)) {
            complain(std::string(option) + " has no effect on " +
                     (kind == OutputKind::Html ? "a page, which has its own controls"
                      : flic                   ? "a FLIC animation, which its player loops"
                                               : "PNG pictures") +
                     "; leave it out");
            return kExitUsage;
        }
    }

    PictureList pictures;
    std::string error;
    if (!o.pictures.empty()) {
        if (!listPictures(o.pictures, pictures, error)) {
            complain(error);
            return kExitProblems;
        }
        if (o.first.empty()) o.first = pictures.names.front();
        o.pictureNames = pictures.names;
    }
    if (o.first.empty()) {
        complain("--first is required: the first picture the file plays from (or give the pictures after FILE)");
        return kExitUsage;
    }

    player::XavFile xav;
    if (!readXavFileOrSay(o.file, xav)) return kExitProblems;
    // The values the frames store come with the structure check's walk.
    std::array<std::uint8_t, 256> stored{};
    const player::Layout layout = player::examineXav(xav, &stored);
    for (const player::Problem& p : layout.problems) complain(player::problemLine(o.file, p));
    if (!layout.problems.empty()) {
        complain(o.file + ": damaged; nothing rendered (xav check lists what is wrong)");
        return kExitProblems;
    }
    if (o.haveFrame && o.frame > xav.frameCount) {
        complain("--frame " + std::to_string(o.frame) + ": " + o.file + " has states 0 to " +
                 std::to_string(xav.frameCount) + " (0 is the first picture)");
        return kExitUsage;
    }

    player::LoadedPicture first;
    if (!player::readPicture(o.first, first, error)) {
        complain(o.first + ": " + error);
        return kExitProblems;
    }
    const std::vector<player::Problem> unplayable = player::playabilityProblems(xav, first.state, &layout);
    for (const player::Problem& p : unplayable)
        complain(player::problemLine(o.file, p) + (p.frame == 0 ? " (" + o.first + ")" : ""));
    if (!unplayable.empty()) {
        complain(o.file + ": cannot be played from " + o.first + "; nothing rendered");
        return kExitProblems;
    }

    const unsigned colourBits = unsigned{xav.bitsPerPixel} * xav.planes();
    const player::ColourLayout colourLayout = player::colourLayout(xav.bitsPerPixel, xav.planes());
    // Deep layouts other than true colour have no colours to show: every
    // kind of output refuses them alike, rather than show false colours.
    if (colourLayout == player::ColourLayout::Unshowable) {
        complain(o.file + ": " + player::unshowableText(xav.bitsPerPixel, xav.planes()) + "; nothing rendered");
        return kExitProblems;
    }
    const bool trueColour = colourLayout == player::ColourLayout::TrueColour;
    if (trueColour && !o.palette.empty() && (kind == OutputKind::Png || kind == OutputKind::Html)) {
        complain("--palette has no effect on true-colour pictures, which " +
                 std::string(kind == OutputKind::Png ? "PNG pictures" : "a page") + " show as they are; leave it out");
        return kExitUsage;
    }
    player::ColourTable colours = first.colours;
    std::vector<std::uint8_t> paletteColours;
    if (!o.palette.empty()) {
        player::LoadedPicture other;
        if (!player::readPicture(o.palette, other, error)) {
            complain(o.palette + ": " + error);
            return kExitProblems;
        }
        if (player::colourLayout(other.state.bitsPerPixel, other.state.planes) != player::ColourLayout::Numbered) {
            complain(o.palette + ": a true-colour or deeper picture has no colour table to take");
            return kExitProblems;
        }
        colours = player::fitColourTable(other.colours, colourBits);
        paletteColours = other.colours.rgb;
    }
    // GIF, PNG and FLIC stop at 65,535 pixels a side; the canvas is held whole.
    const std::uint64_t outWidth = std::uint64_t{first.state.width} * o.scale;
    const std::uint64_t outHeight = std::uint64_t{first.state.height} * o.scale;
    if (kind != OutputKind::Html &&
        (outWidth > 0xFFFF || outHeight > 0xFFFF || outWidth * outHeight > kLargestCanvas)) {
        complain("--scale " + std::to_string(o.scale) + ": the picture would be " + std::to_string(outWidth) + "x" +
                 std::to_string(outHeight) + " pixels; at most 65,535 a side and 256 megapixels in all");
        return kExitUsage;
    }

    if (kind == OutputKind::Fli && (outWidth != kFliWidth || outHeight != kFliHeight)) {
        complain(o.out + ": FLI animations are 320x200 pixels, this one is " + std::to_string(outWidth) + "x" +
                 std::to_string(outHeight) + "; write .flc, which takes any size");
        return kExitUsage;
    }

    if (kind != OutputKind::Png && overwritesInput(o, o.out)) return kExitProblems;
    if (!o.pictures.empty()) warnAlongPictures(xav, o.file, pictures, o.xorFrames);
    Renderer renderer(o, xav, first.state, colours);
    renderer.knowStoredValues(stored);
    if (trueColour && !paletteColours.empty()) renderer.mapTo(paletteColours);
    switch (kind) {
        case OutputKind::Gif: return renderer.gif();
        case OutputKind::Png: return renderer.png();
        case OutputKind::Html: return renderer.html();
        case OutputKind::Flc: return renderer.flic(FlicKind::Flc);
        case OutputKind::Fli: return renderer.flic(FlicKind::Fli);
    }
    return kExitProblems;
}

}  // namespace flipr::xav
