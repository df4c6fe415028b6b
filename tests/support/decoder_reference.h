// The portable C decoder (decoder/xav_decode.h) held to the player library:
// both are given the same file and first picture, and must agree on every
// input, in error or in every state. Used by the tests and by the XAV fuzz
// harness, so it needs neither GoogleTest nor the rest of the program.
//
// How their faults correspond. The player refuses a file when parseXav
// fails, when examineXav finds a problem, or when playabilityProblems finds
// one for the first picture; the decoder when an open, xav_verify or
// xav_apply fails. The decoder stops at its first fault and checks the
// directory before the codes, so its first fault need not be the player's
// first problem, but it is always one of the player's problems: the same
// frame (0 for the file as a whole) and the kind that decoderKind() gives
// for the problem's text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/xav_decode.h"
#include "player/frame_codes.h"
#include "player/playback.h"
#include "player/state.h"
#include "player/xav_check.h"
#include "player/xav_file.h"

namespace flipr::test {

using Bytes = std::vector<std::uint8_t>;

// A fault in decoder terms: an xav_result and the frame it names.
struct DecoderFault {
    int kind = XAV_OK;
    unsigned frame = 0;
    bool operator==(const DecoderFault& other) const { return kind == other.kind && frame == other.frame; }
};

// Short names of the results, for messages and the golden table.
inline std::string decoderKindName(int kind) {
    static const char* const names[XAV_ERR_COUNT] = {"ok",       "argument",       "read",
                                                     "header",   "bits",           "directory",
                                                     "position", "outside-file",   "empty",
                                                     "trailing", "cut-short",      "zero-count",
                                                     "past-row", "padding",        "alignment",
                                                     "geometry", "outside-picture"};
    return kind >= 0 && kind < XAV_ERR_COUNT ? names[kind] : "unknown " + std::to_string(kind);
}

inline std::string describe(const DecoderFault& fault) {
    return decoderKindName(fault.kind) + " " + std::to_string(fault.frame);
}

// The decoder's kind for a problem the player reports; -1 for a text that
// none stands for (which fails every comparison).
inline int decoderKind(const std::string& text) {
    struct Phrase {
        const char* words;
        int kind;
    };
    static const Phrase phrases[] = {
        {"shorter than the 4-byte header", XAV_ERR_HEADER},
        {"bits per pixel (pictures have", XAV_ERR_BITS},
        {"its directory of", XAV_ERR_DIRECTORY},
        {"not right after the frame before it", XAV_ERR_POSITION},
        {"run past the end of the file", XAV_ERR_OUTSIDE_FILE},
        {"its rectangle is empty", XAV_ERR_EMPTY},
        {"follow the last frame", XAV_ERR_TRAILING},
        {"follows the last frame", XAV_ERR_TRAILING},
        {"codes end inside the rectangle", XAV_ERR_CUT_SHORT},
        {"16-bit count at byte", XAV_ERR_CUT_SHORT},
        {"has no value byte", XAV_ERR_CUT_SHORT},
        {"runs past the end of the frame", XAV_ERR_CUT_SHORT},
        {"a count of 0", XAV_ERR_ZERO_COUNT},
        {"runs past the end of rectangle row", XAV_ERR_PAST_ROW},
        {"are not all zero (byte", XAV_ERR_PADDING},
        {"sector", XAV_ERR_ALIGNMENT},
        {"bits per pixel in", XAV_ERR_GEOMETRY},
        {"writes outside the picture", XAV_ERR_OUTSIDE_PICTURE},
    };
    for (const Phrase& p : phrases)
        if (text.find(p.words) != std::string::npos) return p.kind;
    return -1;
}

// The player's verdict: every problem it finds, in decoder terms (empty
// when it plays the file). Without a first picture, the file's structure
// alone.
inline std::vector<DecoderFault> playerFaults(const Bytes& file, const player::State* first) {
    player::XavFile xav;
    std::string error;
    if (!player::parseXav(file, xav, error)) return {DecoderFault{decoderKind(error), 0}};
    std::vector<DecoderFault> faults;
    for (const player::Problem& p : player::examineXav(xav).problems)
        faults.push_back(DecoderFault{decoderKind(p.text), p.frame});
    if (faults.empty() && first != nullptr)
        for (const player::Problem& p : player::playabilityProblems(xav, *first))
            faults.push_back(DecoderFault{decoderKind(p.text), p.frame});
    return faults;
}

// A file in memory handed to the decoder through its read callback, one
// piece at a time; a read outside the file or larger than the decoder's
// buffer is refused and remembered.
struct PieceReader {
    const Bytes* file = nullptr;
    unsigned long reads = 0;
    bool misuse = false;

    static int read(void* user, unsigned long offset, unsigned char* buffer, unsigned count) {
        PieceReader& r = *static_cast<PieceReader*>(user);
        ++r.reads;
        if (count > XAV_DECODE_BUFFER || offset > r.file->size() || count > r.file->size() - offset) {
            r.misuse = true;
            return -1;
        }
        if (count > 0) std::memcpy(buffer, r.file->data() + offset, count);
        return 0;
    }
};

// The caller's planes of a picture, each with guard bytes on both sides
// that the decoder must never touch.
class GuardedPicture {
public:
    static constexpr std::size_t kGuard = 64;
    static constexpr std::uint8_t kGuardByte = 0xA5;

    explicit GuardedPicture(const player::State& state)
        : geometry_(state), planeBytes_(state.planeBytes()), store_(state.planes * (planeBytes_ + 2 * kGuard)) {
        std::fill(store_.begin(), store_.end(), kGuardByte);
        for (unsigned p = 0; p < state.planes; ++p) {
            planes_.push_back(store_.data() + p * (planeBytes_ + 2 * kGuard) + kGuard);
            if (planeBytes_ > 0) std::memcpy(planes_.back(), state.bytes.data() + p * planeBytes_, planeBytes_);
        }
        picture_.width = state.width;
        picture_.height = state.height;
        picture_.bits_per_pixel = state.bitsPerPixel;
        picture_.planes = state.planes;
        picture_.plane = planes_.data();
    }
    GuardedPicture(const GuardedPicture&) = delete;
    GuardedPicture& operator=(const GuardedPicture&) = delete;

    const xav_picture* picture() const { return &picture_; }
    player::State state() const {
        player::State s = geometry_;
        for (unsigned p = 0; p < s.planes; ++p)
            if (planeBytes_ > 0) std::memcpy(s.bytes.data() + p * planeBytes_, planes_[p], planeBytes_);
        return s;
    }
    bool guardsIntact() const {
        for (unsigned p = 0; p < geometry_.planes; ++p)
            for (std::size_t i = 0; i < kGuard; ++i)
                if (planes_[p][-static_cast<std::ptrdiff_t>(i) - 1] != kGuardByte ||
                    planes_[p][planeBytes_ + i] != kGuardByte)
                    return false;
        return true;
    }

private:
    player::State geometry_;
    std::size_t planeBytes_;
    Bytes store_;
    std::vector<unsigned char*> planes_;
    xav_picture picture_{};
};

// The decoder on a file, from memory or through a PieceReader.
class CDecoder {
public:
    CDecoder(const Bytes& file, bool throughReader) : file_(file) {
        reader_.file = &file_;
        opened_ = throughReader
                      ? xav_open_reader(&d_, PieceReader::read, &reader_, file_.size())
                      : xav_open_memory(&d_, file_.empty() ? static_cast<const void*>("") : file_.data(), file_.size());
    }
    CDecoder(const CDecoder&) = delete;
    CDecoder& operator=(const CDecoder&) = delete;

    xav_decoder& decoder() { return d_; }
    DecoderFault fault() const { return DecoderFault{d_.error, d_.error_frame}; }
    bool readerMisused() const { return reader_.misuse; }
    // Open and verify, as a careful player starts.
    DecoderFault verdict(const player::State* first) {
        if (opened_ != XAV_OK) return fault();
        if (first == nullptr) {
            xav_verify(&d_, nullptr);
        } else {
            GuardedPicture picture(*first);
            xav_verify(&d_, picture.picture());
        }
        return fault();
    }
    bool opened() const { return opened_ == XAV_OK; }

private:
    Bytes file_;
    PieceReader reader_;
    xav_decoder d_{};
    int opened_ = XAV_ERR_ARGUMENT;
};

// Every state the player reaches, as xav plays: 0 ... F forwards, and for
// XOR frames then F - 1 ... 0 backwards. The file must be playable.
inline std::vector<player::State> playerStates(const Bytes& file, const player::State& first, player::FrameKind kind) {
    player::XavFile xav;
    std::string error;
    player::parseXav(file, xav, error);
    player::Player p(xav, first, kind);
    std::vector<player::State> states;
    for (unsigned k = 0; k <= xav.frameCount; ++k) {
        p.seek(k);
        states.push_back(p.state());
    }
    if (kind == player::FrameKind::Xor)
        for (unsigned k = xav.frameCount; k-- > 0;) {
            p.seek(k);
            states.push_back(p.state());
        }
    return states;
}

// The same states from the decoder; empty, with `why` set, when a step fails
// or touches a guard byte.
inline std::vector<player::State> decoderStates(const Bytes& file, const player::State& first, player::FrameKind kind,
                                                bool throughReader, std::string& why) {
    CDecoder c(file, throughReader);
    if (!c.opened()) {
        why = "the decoder does not open it: " + describe(c.fault());
        return {};
    }
    xav_decoder& d = c.decoder();
    GuardedPicture picture(first);
    const int ckind = kind == player::FrameKind::Xor ? XAV_XOR : XAV_STORED;
    std::vector<player::State> states{picture.state()};
    auto step = [&](unsigned k) {
        if (xav_apply(&d, picture.picture(), k, ckind) != XAV_OK) {
            why = "frame " + std::to_string(k) + " refused: " + describe(c.fault());
            return false;
        }
        if (!picture.guardsIntact()) {
            why = "frame " + std::to_string(k) + " wrote outside the planes";
            return false;
        }
        states.push_back(picture.state());
        return true;
    };
    for (unsigned k = 1; k <= d.frame_count; ++k)
        if (!step(k)) return {};
    if (kind == player::FrameKind::Xor)
        for (unsigned k = d.frame_count; k >= 1; --k)
            if (!step(k)) return {};
    return states;
}

// The first way in which the decoder and the player differ on the file and
// first picture; empty when they agree. Checks, from memory and through a
// reader alike: the same verdict (the decoder's fault one of the player's);
// for a file both play, the same states for both kinds of frame, forwards,
// and backwards for XOR; and, for every file the decoder opens, frame by
// frame without the whole check first, the same result of every step as
// the player's applyFrame until the first refused frame.
inline std::string disagreement(const Bytes& file, const player::State* first) {
    const std::vector<DecoderFault> player = playerFaults(file, first);
    auto listed = [&](const DecoderFault& f) { return std::find(player.begin(), player.end(), f) != player.end(); };
    for (const bool throughReader : {false, true}) {
        const std::string how = throughReader ? " (through a reader)" : " (from memory)";
        CDecoder c(file, throughReader);
        const DecoderFault verdict = c.verdict(first);
        if (c.readerMisused()) return "the decoder read outside the file or past its buffer" + how;
        if (verdict.kind == XAV_OK && !player.empty())
            return "the decoder accepts" + how + " what the player refuses: " + describe(player.front());
        if (verdict.kind != XAV_OK && player.empty())
            return "the decoder refuses" + how + " what the player plays: " + describe(verdict);
        if (verdict.kind != XAV_OK && !listed(verdict))
            return "the decoder's fault" + how + " " + describe(verdict) + " is none of the player's (first " +
                   describe(player.front()) + ")";
    }
    if (first == nullptr) return "";

    player::XavFile xav;
    std::string error;
    if (!player::parseXav(file, xav, error)) return "";
    const bool sameLayout = first->bitsPerPixel == xav.bitsPerPixel && first->planes == xav.planes();
    for (const player::FrameKind kind : {player::FrameKind::Stored, player::FrameKind::Xor}) {
        const std::string kindName = kind == player::FrameKind::Xor ? " XOR" : " stored";
        if (player.empty()) {
            const std::vector<player::State> expected = playerStates(file, *first, kind);
            for (const bool throughReader : {false, true}) {
                std::string why;
                const std::vector<player::State> got = decoderStates(file, *first, kind, throughReader, why);
                if (!why.empty()) return "playing" + kindName + " frames: " + why;
                if (got.size() != expected.size()) return "playing" + kindName + ": another number of states";
                for (std::size_t i = 0; i < got.size(); ++i)
                    if (got[i].bytes != expected[i].bytes)
                        return "playing" + kindName + " frames: step " + std::to_string(i) + " gives another state";
            }
        }
        // Frame by frame, as a player that skips the whole check.
        CDecoder c(file, true);
        if (!c.opened() || !sameLayout) continue;
        GuardedPicture picture(*first);
        player::State state = *first;
        for (unsigned k = 1; k <= xav.frameCount; ++k) {
            const bool playerOk = player::applyFrame(xav, xav.frames[k - 1], state, kind);
            const int result =
                xav_apply(&c.decoder(), picture.picture(), k, kind == player::FrameKind::Xor ? XAV_XOR : XAV_STORED);
            if (!picture.guardsIntact()) return "frame " + std::to_string(k) + " wrote outside the planes";
            if (playerOk != (result == XAV_OK))
                return "frame " + std::to_string(k) + kindName + ": the player " +
                       (playerOk ? "applies it, the decoder refuses it: " + describe(c.fault())
                                 : std::string("refuses it, the decoder applies it"));
            if (!playerOk) break;
            if (picture.state().bytes != state.bytes)
                return "frame " + std::to_string(k) + kindName + " applied alone gives another state";
        }
    }
    return "";
}

// The smallest first picture that holds every rectangle of the file, bytes
// `fill`: the rows and byte columns that the frames reach. False when the
// file does not parse or that picture would exceed the limits.
inline bool smallestPicture(const Bytes& file, std::uint32_t maxRowBytes, std::uint32_t maxRows, unsigned maxPlanes,
                            std::uint8_t fill, player::State& first) {
    player::XavFile xav;
    std::string error;
    if (!player::parseXav(file, xav, error) || xav.planes() > maxPlanes) return false;
    std::uint32_t rowBytes = 1, rows = 1;
    for (const player::XavFrame& f : xav.frames) {
        if (f.empty()) continue;
        const player::ByteSpan span = player::byteSpan(f, xav.bitsPerPixel);
        rowBytes = std::max(rowBytes, span.left + span.width);
        rows = std::max<std::uint32_t>(rows, std::uint32_t{f.top} + f.height);
    }
    if (rowBytes > maxRowBytes || rows > maxRows) return false;
    const auto width = static_cast<std::uint16_t>((rowBytes * 8) / xav.bitsPerPixel);
    first = player::State(width, static_cast<std::uint16_t>(rows), xav.bitsPerPixel, xav.planes(), fill);
    return true;
}

}  // namespace flipr::test
