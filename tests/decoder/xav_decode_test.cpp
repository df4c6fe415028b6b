// The portable C decoder, decoder/xav_decode.h: the documentation's worked
// examples byte for byte, every fault with its code and frame, calls that
// misuse it, the fuzz files against their lines in fuzz/expected_results.txt,
// and files that flipr builds (plain and XOR frames, plain and planar
// layouts) against the player library, from memory, through a reader, and
// through the example program xav_c_states.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/builder/expected_output.h"
#include "tests/support/clip_writer.h"
#include "tests/support/decoder_reference.h"
#include "tests/support/harness.h"

namespace flipr::test {
namespace {

using player::FrameKind;
using player::State;

State stateOf(std::uint16_t width, std::uint16_t height, std::uint8_t bpp, unsigned planes,
              const std::vector<Bytes>& rows) {
    State s(width, height, bpp, planes);
    for (std::size_t r = 0; r < rows.size(); ++r)
        std::copy(rows[r].begin(), rows[r].end(), s.bytes.begin() + r * s.rowBytes());
    return s;
}

DecoderFault verdictOf(const Bytes& file, const State* first, bool throughReader) {
    CDecoder c(file, throughReader);
    return c.verdict(first);
}

// ---------------------------------------------------------------------------
// The worked examples of docs/xav-format.md.

const Bytes kStoredExample = {
    0x02, 0x00, 0x08, 0x00,                          // 2 frames, 8 bits per pixel, 1 plane
    0x00, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00,  // frame 1: position 0, length 14
    0x0C, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00,  //   width 12, height 3, left 2, top 1
    0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // frame 2: position 14, length 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //   nothing changed
    0x81, 0xAA,                                      // row 1: literal AA
    0x07,                                            //        skip 7
    0x44, 0xBB,                                      //        repeat 4 x BB
    0x0C,                                            // row 2: skip 12
    0x01,                                            // row 3: skip 1
    0x81, 0x11,                                      //        literal 11
    0x44, 0x22,                                      //        repeat 4 x 22
    0x81, 0x33,                                      //        literal 33
    0x05,                                            //        skip 5
};

TEST(DecoderExamples, StoredWorkedExample) {
    const Bytes zero(16, 0x00);
    const State first = stateOf(16, 4, 8, 1, {zero, zero, zero, zero});
    const State second =
        stateOf(16, 4, 8, 1,
                {zero,
                 {0x00, 0x00, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBB, 0xBB, 0xBB, 0xBB, 0x00, 0x00},
                 zero,
                 {0x00, 0x00, 0x00, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});
    for (const bool throughReader : {false, true}) {
        SCOPED_TRACE(throughReader ? "reader" : "memory");
        std::string why;
        const std::vector<State> states = decoderStates(kStoredExample, first, FrameKind::Stored, throughReader, why);
        ASSERT_EQ(why, "");
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[1].bytes, second.bytes);
        EXPECT_EQ(states[2].bytes, second.bytes);
    }
    CDecoder c(kStoredExample, false);
    xav_frame f;
    ASSERT_EQ(xav_frame_info(&c.decoder(), 1, &f), XAV_OK);
    EXPECT_EQ(f.offset, 36u);
    EXPECT_EQ(f.length, 14u);
    EXPECT_EQ(f.left_bytes, 2u);
    EXPECT_EQ(f.rect_bytes, 12u);
    EXPECT_EQ(f.top, 1u);
    ASSERT_EQ(xav_frame_info(&c.decoder(), 2, &f), XAV_OK);
    EXPECT_EQ(f.position, 14u);
    EXPECT_EQ(f.width, 0u);
    EXPECT_EQ(disagreement(kStoredExample, &first), "");
}

TEST(DecoderExamples, XorWorkedExampleBothWays) {
    Bytes file = xavHead(1, 8, 0, {{0, 10, 8, 2, 0, 0}});
    putBytes(file, {0x81, 0x01,        // row 0: literal 01 (0F ^ 0E)
                    0x07,              //        skip 7
                    0x03,              // row 1: skip 3
                    0x82, 0xFF, 0xFF,  //        literal FF FF (0F ^ F0)
                    0x02,              //        skip 2
                    0x81, 0x01});      //        literal 01
    const Bytes flat(8, 0x0F);
    const State first = stateOf(8, 2, 8, 1, {flat, flat});
    const State second =
        stateOf(8, 2, 8, 1,
                {{0x0E, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}, {0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0x0F, 0x0F, 0x0E}});
    std::string why;
    const std::vector<State> states = decoderStates(file, first, FrameKind::Xor, true, why);
    ASSERT_EQ(why, "");
    ASSERT_EQ(states.size(), 3u);  // 0, 1, back to 0
    EXPECT_EQ(states[1].bytes, second.bytes);
    EXPECT_EQ(states[2].bytes, first.bytes);
    EXPECT_EQ(disagreement(file, &first), "");
}

// ---------------------------------------------------------------------------
// Every fault, named by what is wrong, with the code and frame it gives.

struct FaultCase {
    const char* what;
    Bytes file;
    DecoderFault expected;
    State first;  // width 0: the file's structure alone
};

// 12 x 2 pixels at 8 bits: two 12-byte rows, all 5A.
const State kPicture(12, 2, 8, 1, 0x5A);

Bytes oneFrame(const Bytes& body, std::uint16_t width = 12, std::uint16_t height = 1, std::uint16_t top = 0) {
    Bytes out = xavHead(1, 8, 0, {{0, static_cast<std::uint32_t>(body.size()), width, height, 0, top}});
    putBytes(out, body);
    return out;
}

// Two frames of 12 x 1 padded to 512-byte sectors, the second's length
// given: its padding then fits or not the sectors of the first.
Bytes paddedPair(std::uint32_t secondLength) {
    Bytes out = xavHead(2, 8, 0, {{476, 512, 12, 1, 0, 0}, {988, secondLength, 12, 1, 0, 0}});
    putZeros(out, 476);
    putBytes(out, {0x4C, 0x07});  // repeat 12 x 07
    putZeros(out, 510);
    putBytes(out, {0x4C, 0x08});
    putZeros(out, secondLength - 2);
    return out;
}

std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases;
    auto add = [&](const char* what, Bytes file, int kind, unsigned frame, const State& first = State()) {
        cases.push_back(FaultCase{what, std::move(file), DecoderFault{kind, frame}, first});
    };
    add("sound file", oneFrame({0x4C, 0x07}), XAV_OK, 0, kPicture);
    add("three bytes", {0x01, 0x00, 0x08}, XAV_ERR_HEADER, 0);
    add("no bytes", {}, XAV_ERR_HEADER, 0);
    add("0 bits per pixel", {0x00, 0x00, 0x00, 0x00}, XAV_ERR_BITS, 0);
    add("16 bits per pixel", {0x00, 0x00, 0x10, 0x00}, XAV_ERR_BITS, 0);
    add("directory of 2 frames, room for 1", xavHead(2, 8, 0, {{0, 0, 0, 0, 0, 0}}), XAV_ERR_DIRECTORY, 0);
    add("directory of 65535 frames", {0xFF, 0xFF, 0x08, 0x00}, XAV_ERR_DIRECTORY, 0);
    // The largest frame count: no loop may count past it.
    add("65535 frames without change",
        xavHead(0xFFFF, 8, 0, std::vector<EntryBytes>(0xFFFF, EntryBytes{0, 0, 0, 0, 0, 0})), XAV_OK, 0, kPicture);
    {
        Bytes f = xavHead(2, 8, 0, {{0, 2, 12, 1, 0, 0}, {3, 0, 0, 0, 0, 0}});
        putBytes(f, {0x4C, 0x07});
        add("second frame one byte late", f, XAV_ERR_POSITION, 2);
    }
    {
        Bytes f = oneFrame({0x4C, 0x07});
        f[8] = 3;  // length 3
        add("length past the end", f, XAV_ERR_OUTSIDE_FILE, 1);
        f[8] = 2;
        f[4] = 0xFF, f[5] = 0xFF, f[6] = 0xFF, f[7] = 0xFF;  // position that wraps past 32 bits
        add("position that wraps", f, XAV_ERR_OUTSIDE_FILE, 1);
    }
    add("empty rectangle with a left", xavHead(1, 8, 0, {{0, 0, 0, 0, 3, 0}}), XAV_ERR_EMPTY, 1);
    add("zero width, a height", xavHead(1, 8, 0, {{0, 0, 0, 5, 0, 0}}), XAV_ERR_EMPTY, 1);
    {
        Bytes f = xavHead(1, 8, 0, {{0, 1, 0, 0, 0, 0}});
        f.push_back(0x00);
        add("empty rectangle with a byte", f, XAV_ERR_EMPTY, 1);
    }
    {
        Bytes f = oneFrame({0x4C, 0x07});
        f.push_back(0x00);
        add("a byte after the last frame", f, XAV_ERR_TRAILING, 0);
    }
    add("codes end inside the rectangle", oneFrame({0x4C, 0x07}, 12, 2), XAV_ERR_CUT_SHORT, 1);
    add("16-bit count cut", oneFrame({0x00, 0x0C}), XAV_ERR_CUT_SHORT, 1);
    add("repeat without its value", oneFrame({0x4C}), XAV_ERR_CUT_SHORT, 1);
    add("literal cut", oneFrame({0x8C, 1, 2, 3}), XAV_ERR_CUT_SHORT, 1);
    add("skip with a count of 0", oneFrame({0x00, 0x00, 0x00, 0x0C}), XAV_ERR_ZERO_COUNT, 1);
    add("repeat with a count of 0", oneFrame({0x40, 0x00, 0x00, 0x07}), XAV_ERR_ZERO_COUNT, 1);
    add("skip past the row", oneFrame({0x0D}), XAV_ERR_PAST_ROW, 1);
    add("literal past the row", oneFrame({0x0B, 0x82, 1, 2}), XAV_ERR_PAST_ROW, 1);
    add("long repeat past the row", oneFrame({0x40, 0x0D, 0x00, 0x07}), XAV_ERR_PAST_ROW, 1);
    {
        Bytes f = xavHead(1, 8, 0, {{492, 512, 12, 1, 0, 0}});
        putZeros(f, 492);
        f[30] = 1;
        putBytes(f, {0x4C, 0x07});
        putZeros(f, 510);
        add("leading byte not zero", f, XAV_ERR_PADDING, 0);
    }
    {
        Bytes f = oneFrame({0x4C, 0x07, 0x00, 0x09});
        add("byte after the codes not zero", f, XAV_ERR_PADDING, 1);
    }
    add("both frames padded to 512", paddedPair(512), XAV_OK, 0, kPicture);
    add("second frame padded to 300", paddedPair(300), XAV_ERR_ALIGNMENT, 2);
    {
        Bytes f = oneFrame({0x4C, 0x07, 0x00, 0x00});
        add("codes padded without a sector", f, XAV_ERR_ALIGNMENT, 0);
    }
    add("picture of 4 bits per pixel", oneFrame({0x4C, 0x07}), XAV_ERR_GEOMETRY, 0, State(24, 2, 4, 1));
    add("picture of two planes", oneFrame({0x4C, 0x07}), XAV_ERR_GEOMETRY, 0, State(12, 2, 8, 2));
    add("picture one byte narrower", oneFrame({0x4C, 0x07}), XAV_ERR_OUTSIDE_PICTURE, 1, State(11, 2, 8, 1));
    add("frame above the picture", oneFrame({0x4C, 0x07}, 12, 1, 2), XAV_ERR_OUTSIDE_PICTURE, 1, kPicture);
    add("skips may reach past the picture", oneFrame({0x0C}, 12, 1, 2), XAV_OK, 0, kPicture);
    {
        // A stored byte outside counts after every structural fault.
        Bytes f = xavHead(2, 8, 0, {{0, 2, 12, 1, 0, 5}, {2, 1, 12, 1, 0, 0}});
        putBytes(f, {0x4C, 0x07, 0x0D});
        add("outside the picture, then a code past the row", f, XAV_ERR_PAST_ROW, 2, kPicture);
    }
    return cases;
}

TEST(DecoderFaults, EachFaultGivesItsCodeAndFrame) {
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.what);
        const State* first = c.first.width != 0 ? &c.first : nullptr;
        EXPECT_EQ(describe(verdictOf(c.file, first, false)), describe(c.expected));
        EXPECT_EQ(describe(verdictOf(c.file, first, true)), describe(c.expected));
        EXPECT_EQ(disagreement(c.file, first), "");
        EXPECT_EQ(disagreement(c.file, &kPicture), "");
    }
}

TEST(DecoderFaults, EveryResultHasItsOwnText) {
    std::map<std::string, int> seen;
    for (int r = 0; r < XAV_ERR_COUNT; ++r) {
        const std::string text = xav_error_text(r);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(seen.count(text), 0u) << text;
        seen[text] = r;
    }
    EXPECT_EQ(std::string(xav_error_text(XAV_ERR_COUNT)), "unknown error");
    EXPECT_EQ(std::string(xav_error_text(-1)), "unknown error");
}

// A frame that fails half-way leaves what it wrote, and nothing outside.
TEST(DecoderFaults, RefusedFrameWritesNothingOutsideThePlanes) {
    // Row 0 stored, then a literal that runs past the 2-row picture.
    const Bytes file = oneFrame({0x4C, 0x07, 0x8C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x4C, 0x09}, 12, 3);
    CDecoder c(file, false);
    ASSERT_TRUE(c.opened());
    GuardedPicture picture(kPicture);
    EXPECT_EQ(xav_apply(&c.decoder(), picture.picture(), 1, XAV_STORED), XAV_ERR_OUTSIDE_PICTURE);
    EXPECT_EQ(c.decoder().error_frame, 1u);
    EXPECT_TRUE(picture.guardsIntact());
    const State after = picture.state();
    EXPECT_EQ(Bytes(after.bytes.begin(), after.bytes.begin() + 12), Bytes(12, 0x07));
    const Bytes literal = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(Bytes(after.bytes.begin() + 12, after.bytes.end()), literal);
}

// ---------------------------------------------------------------------------
// Calls that misuse the decoder are refused, never followed.

int failingRead(void*, unsigned long, unsigned char*, unsigned) { return -1; }

TEST(DecoderCalls, MisuseIsRefused) {
    const Bytes file = oneFrame({0x4C, 0x07});
    EXPECT_EQ(xav_open_memory(nullptr, file.data(), file.size()), XAV_ERR_ARGUMENT);
    xav_decoder d{};
    EXPECT_EQ(xav_open_memory(&d, nullptr, 20), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_open_reader(&d, nullptr, nullptr, 20), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_open_reader(&d, failingRead, nullptr, 20), XAV_ERR_READ);
    GuardedPicture picture(kPicture);
    // Nothing open: every later call is refused.
    EXPECT_EQ(xav_verify(&d, nullptr), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_apply(&d, picture.picture(), 1, XAV_STORED), XAV_ERR_ARGUMENT);
    Bytes bad = file;
    bad[8] = 9;  // length past the end
    EXPECT_EQ(xav_open_memory(&d, bad.data(), bad.size()), XAV_ERR_OUTSIDE_FILE);
    EXPECT_EQ(xav_apply(&d, picture.picture(), 1, XAV_STORED), XAV_ERR_ARGUMENT);

    ASSERT_EQ(xav_open_memory(&d, file.data(), file.size()), XAV_OK);
    EXPECT_EQ(d.frame_count, 1u);
    EXPECT_EQ(d.bits_per_pixel, 8u);
    EXPECT_EQ(d.planes, 1u);
    xav_frame f;
    EXPECT_EQ(xav_frame_info(&d, 0, &f), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_frame_info(&d, 2, &f), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_frame_info(&d, 1, nullptr), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_apply(&d, picture.picture(), 0, XAV_STORED), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_apply(&d, picture.picture(), 2, XAV_STORED), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_apply(&d, picture.picture(), 1, 2), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_apply(&d, nullptr, 1, XAV_STORED), XAV_ERR_ARGUMENT);
    xav_picture odd = *picture.picture();
    odd.plane = nullptr;
    EXPECT_EQ(xav_apply(&d, &odd, 1, XAV_STORED), XAV_ERR_ARGUMENT);
    EXPECT_EQ(xav_verify(&d, &odd), XAV_ERR_ARGUMENT);
    unsigned char* missing[1] = {nullptr};
    odd.plane = missing;
    EXPECT_EQ(xav_apply(&d, &odd, 1, XAV_STORED), XAV_ERR_ARGUMENT);
    odd = *picture.picture();
    odd.width = 70000;
    EXPECT_EQ(xav_apply(&d, &odd, 1, XAV_STORED), XAV_ERR_ARGUMENT);
    odd = *picture.picture();
    odd.planes = 2;
    EXPECT_EQ(xav_apply(&d, &odd, 1, XAV_STORED), XAV_ERR_GEOMETRY);
    EXPECT_TRUE(picture.guardsIntact());
    EXPECT_EQ(picture.state().bytes, kPicture.bytes);
    EXPECT_EQ(xav_apply(&d, picture.picture(), 1, XAV_STORED), XAV_OK);
    EXPECT_EQ(d.error, XAV_OK);
}

// A reader that fails part-way is reported as a failed read of the frame.
TEST(DecoderCalls, ReadFailureIsReported) {
    const Bytes file = oneFrame({0x4C, 0x07});
    struct Reader {
        const Bytes* file;
        unsigned long failFrom;
        static int read(void* user, unsigned long offset, unsigned char* buffer, unsigned count) {
            const Reader& r = *static_cast<Reader*>(user);
            if (offset + count > r.failFrom) return -1;
            std::memcpy(buffer, r.file->data() + offset, count);
            return 0;
        }
    } reader{&file, 20};
    xav_decoder d;
    ASSERT_EQ(xav_open_reader(&d, Reader::read, &reader, file.size()), XAV_OK);
    GuardedPicture picture(kPicture);
    EXPECT_EQ(xav_apply(&d, picture.picture(), 1, XAV_STORED), XAV_ERR_READ);
    EXPECT_EQ(d.error_frame, 1u);
    EXPECT_EQ(xav_verify(&d, nullptr), XAV_ERR_READ);
}

// ---------------------------------------------------------------------------
// The fuzz files against their lines in fuzz/expected_results.txt:
//   xav fault KIND FRAME                  the decoder's first fault
//   xav plays WxH BITSxPLANES stored HASH xor HASH
// on the smallest picture that holds every rectangle, all bytes 5A; each
// HASH the FNV-1a of every state's bytes in turn (XOR: forwards, then
// back). The player must refuse the same files, and give the same states.

const std::filesystem::path kFuzzDir = std::filesystem::path(FLIPR_SOURCE_DIR) / "fuzz";

Bytes contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t hashOfStates(const std::vector<State>& states) {
    Bytes all;
    for (const State& s : states) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return player::fnv1a(all);
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
    return text;
}

bool fuzzPicture(const Bytes& file, State& first) { return smallestPicture(file, 512, 256, 8, 0x5A, first); }

// What the decoder makes of a fuzz file, as its line says it.
std::string decoderLine(const Bytes& file) {
    State first;
    const bool havePicture = fuzzPicture(file, first);
    const DecoderFault verdict = verdictOf(file, havePicture ? &first : nullptr, false);
    if (verdict.kind != XAV_OK) return "xav fault " + describe(verdict);
    if (!havePicture) return "xav plays without a picture";
    std::string line = "xav plays " + std::to_string(first.width) + "x" + std::to_string(first.height) + " " +
                       std::to_string(first.bitsPerPixel) + "x" + std::to_string(first.planes);
    for (const FrameKind kind : {FrameKind::Stored, FrameKind::Xor}) {
        std::string why;
        const std::vector<State> states = decoderStates(file, first, kind, false, why);
        if (!why.empty()) return "xav fails to play: " + why;
        line += (kind == FrameKind::Xor ? " xor " : " stored ") + hex(hashOfStates(states));
    }
    return line;
}

// The same from the player, where it plays the file.
std::string playerLine(const Bytes& file) {
    State first;
    const bool havePicture = fuzzPicture(file, first);
    if (!playerFaults(file, havePicture ? &first : nullptr).empty()) return "";
    std::string line = "xav plays " + std::to_string(first.width) + "x" + std::to_string(first.height) + " " +
                       std::to_string(first.bitsPerPixel) + "x" + std::to_string(first.planes);
    for (const FrameKind kind : {FrameKind::Stored, FrameKind::Xor})
        line += (kind == FrameKind::Xor ? " xor " : " stored ") + hex(hashOfStates(playerStates(file, first, kind)));
    return line;
}

TEST(DecoderFuzzFiles, EveryXavFileGivesItsLine) {
    std::map<std::string, std::string> expected = goldenResults("xav");
    std::size_t files = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kFuzzDir / folder / "xav")) {
            if (!entry.is_regular_file()) continue;
            ++files;
            const std::string path = std::string(folder) + "/xav/" + entry.path().filename().string();
            SCOPED_TRACE(path);
            const Bytes file = contentsOf(entry.path());
            const std::string line = decoderLine(file);
            const auto found = expected.find(path);
            if (found == expected.end()) {
                ADD_FAILURE() << path << " has no line in fuzz/expected_results.txt; it reads as:\n"
                              << path << "  " << line;
                continue;
            }
            EXPECT_EQ(line, found->second);
            if (line.rfind("xav plays", 0) == 0) {
                EXPECT_EQ(playerLine(file), found->second);
            }
            State first;
            EXPECT_EQ(disagreement(file, fuzzPicture(file, first) ? &first : nullptr), "");
            expected.erase(found);
        }
    }
    EXPECT_GT(files, 0u);
    for (const auto& [path, line] : expected) ADD_FAILURE() << "no file for the line of " << path;
}

// ---------------------------------------------------------------------------
// Files that flipr builds, both kinds of frame, in plain and planar layouts.

struct Geometry {
    std::uint16_t width, height;
    std::uint8_t bpp, planes;
};

// A first picture of noise, then pictures that change a few bytes, a block,
// everything, or nothing.
std::vector<RawPicture> sequence(const Geometry& g, std::mt19937& random, int count) {
    std::vector<RawPicture> pictures;
    RawPicture p = rawPicture(g.width, g.height, g.bpp, g.planes);
    for (std::uint8_t& b : p.data) b = static_cast<std::uint8_t>(random());
    pictures.push_back(p);
    for (int i = 1; i < count; ++i) {
        switch (random() % 4) {
            case 0: break;
            case 1:
                for (int n = 0; n < 4; ++n)
                    p.data[random() % p.data.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
                break;
            case 2: {
                const std::size_t start = random() % p.data.size();
                const std::size_t length = std::min<std::size_t>(p.data.size() - start, 1 + random() % 300);
                const std::uint8_t v = static_cast<std::uint8_t>(random());
                const bool noise = random() % 2;
                for (std::size_t b = start; b < start + length; ++b)
                    p.data[b] = noise ? static_cast<std::uint8_t>(random()) : v;
                break;
            }
            default:
                for (std::uint8_t& b : p.data) b = static_cast<std::uint8_t>(random() % 3);
        }
        pictures.push_back(p);
    }
    return pictures;
}

// What xav_c_states prints for the states, from the player.
std::string expectedStatesOutput(const Bytes& file, const State& first, bool xorFrames) {
    const std::vector<State> states = playerStates(file, first, xorFrames ? FrameKind::Xor : FrameKind::Stored);
    const std::size_t frames = xorFrames ? states.size() / 2 : states.size() - 1;
    std::string text;
    for (std::size_t k = 0; k <= frames; ++k)
        text += "state " + std::to_string(k) + " " + hex(player::fnv1a(states[k].bytes)) + "\n";
    if (xorFrames)
        for (std::size_t k = frames + 1; k-- > 0;)
            text += "back " + std::to_string(k) + " " + hex(player::fnv1a(states[2 * frames - k].bytes)) + "\n";
    return text;
}

ProgramRun runStates(const ScratchDir& dir, const std::string& arguments, const std::string& input) {
    return runProgram("/bin/sh", {"-c", std::string("exec '") + XAV_C_STATES_BINARY + "' " + arguments + " < " + input},
                      dir.path());
}

class DecoderBuiltFiles : public ::testing::TestWithParam<Geometry> {};

TEST_P(DecoderBuiltFiles, StatesMatchThePlayer) {
    const Geometry g = GetParam();
    std::mt19937 random(2027u + g.bpp * 16u + g.planes + g.width);
    const std::vector<RawPicture> pictures = sequence(g, random, 10);
    ScratchDir dir;
    std::vector<std::string> names = {"out"};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        names.push_back(numberedName("f", static_cast<int>(i), ".clp"));
        dir.write(names.back(), clipFile(pictures[i]));
    }
    dir.write("first.planes", pictures[0].data);
    State first(g.width, g.height, g.bpp, g.planes);
    first.bytes = pictures[0].data;
    for (const char* options : {"", "/x", "/x /d:1", "/d:2"}) {
        SCOPED_TRACE(options);
        std::vector<std::string> args;
        std::istringstream words(options);
        for (std::string w; words >> w;) args.push_back(w);
        args.insert(args.end(), names.begin(), names.end());
        const RunResult built = runFlipr(args, dir.path());
        ASSERT_EQ(built.exitCode, 0) << built.output;
        const Bytes file = dir.read("out.xav");
        ASSERT_EQ(disagreement(file, &first), "");

        const bool xorFrames = std::string(options).find("/x") != std::string::npos;
        std::string why;
        const std::vector<State> states =
            decoderStates(file, first, xorFrames ? FrameKind::Xor : FrameKind::Stored, false, why);
        ASSERT_EQ(why, "");
        for (std::size_t k = 0; k < pictures.size(); ++k) EXPECT_EQ(states[k].bytes, pictures[k].data) << "state " << k;

        const std::string geometry = " " + std::to_string(g.width) + " " + std::to_string(g.height) + " " +
                                     std::to_string(g.bpp) + " " + std::to_string(g.planes);
        const ProgramRun run = runStates(dir, "out.xav" + geometry + (xorFrames ? " --xor" : ""), "first.planes");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, expectedStatesOutput(file, first, xorFrames));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DecoderBuiltFiles,
                         ::testing::Values(Geometry{37, 9, 8, 1}, Geometry{37, 9, 4, 1}, Geometry{37, 9, 2, 1},
                                           Geometry{37, 9, 1, 1}, Geometry{37, 9, 1, 4}, Geometry{19, 6, 2, 4},
                                           Geometry{300, 40, 8, 1}, Geometry{640, 3, 1, 4}),
                         [](const ::testing::TestParamInfo<Geometry>& info) {
                             const Geometry& g = info.param;
                             return std::to_string(g.width) + "x" + std::to_string(g.height) + "_" +
                                    std::to_string(g.bpp) + "bits_" + std::to_string(g.planes) + "planes";
                         });

// The player loop of the header's head comment, compiled as C89 as it
// stands (the notes on its right taken off) and run on a file that flipr
// builds for it: every state forwards and back is the player's.
TEST(DecoderExamples, HeadCommentLoopPlaysAFile) {
    const std::string header = sourceFileText("decoder/xav_decode.h");
    const std::size_t start = header.find("   A player loop");
    ASSERT_NE(start, std::string::npos);
    std::string loop;
    std::istringstream lines(header.substr(header.find("\n\n", start) + 2));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        const std::size_t code = line.find_first_not_of(' ');
        const std::size_t note = line.find("  ", code);
        loop += line.substr(0, note) + "\n";
    }
    ScratchDir dir;
    dir.write("example.c",
              "#include <stdio.h>\n"
              "#define XAV_DECODE_IMPLEMENTATION\n"
              "#include \"xav_decode.h\"\n"
              "static unsigned char file[1 << 20];\n"
              "static unsigned long file_size;\n"
              "static unsigned char store[4][8000];\n"
              "static void load_first_picture(unsigned char** planes) {\n"
              "    FILE* in = fopen(\"first.planes\", \"rb\");\n"
              "    unsigned p;\n"
              "    for (p = 0; p < 4; ++p) planes[p] = store[p];\n"
              "    if (in == NULL || fread(store, 1, sizeof store, in) != sizeof store) puts(\"no picture\");\n"
              "    if (in != NULL) fclose(in);\n"
              "}\n"
              "static void show(const xav_picture* pic) {\n"
              "    unsigned long hash = 0x811c9dc5ul, i;\n"
              "    unsigned p;\n"
              "    for (p = 0; p < pic->planes; ++p)\n"
              "        for (i = 0; i < xav_plane_bytes(pic->width, pic->height, pic->bits_per_pixel); ++i)\n"
              "            hash = ((hash ^ pic->plane[p][i]) * 0x01000193ul) & 0xFFFFFFFFul;\n"
              "    printf(\"%08lx\\n\", hash);\n"
              "}\n"
              "static int report(const char* text, unsigned frame) {\n"
              "    printf(\"frame %u: %s\\n\", frame, text);\n"
              "    return 1;\n"
              "}\n"
              "static int play(void) {\n" +
                  loop +
                  "    return 0;\n"
                  "}\n"
                  "int main(void) {\n"
                  "    FILE* in = fopen(\"out.xav\", \"rb\");\n"
                  "    if (in == NULL) return 2;\n"
                  "    file_size = (unsigned long)fread(file, 1, sizeof file, in);\n"
                  "    fclose(in);\n"
                  "    return play();\n"
                  "}\n");
    const std::string includes = std::string("-I") + FLIPR_SOURCE_DIR + "/decoder";
    const ProgramRun compiled =
        runProgram(C_COMPILER,
                   {"-std=c89", "-pedantic", "-Wall", "-Wextra", "-Werror", includes, "example.c", "-o", "example"},
                   dir.path());
    ASSERT_EQ(compiled.exitCode, 0) << loop << compiled.err;

    std::mt19937 random(320200u);
    const std::vector<RawPicture> pictures = sequence(Geometry{320, 200, 1, 4}, random, 6);
    std::vector<std::string> args = {"/x", "out"};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        args.push_back(numberedName("f", static_cast<int>(i), ".clp"));
        dir.write(args.back(), clipFile(pictures[i]));
    }
    ASSERT_EQ(runFlipr(args, dir.path()).exitCode, 0);
    dir.write("first.planes", pictures[0].data);
    State first(320, 200, 1, 4);
    first.bytes = pictures[0].data;
    const std::vector<State> states = playerStates(dir.read("out.xav"), first, FrameKind::Xor);
    std::string expected;
    for (std::size_t k = 1; k < states.size(); ++k) expected += hex(player::fnv1a(states[k].bytes)) + "\n";
    const ProgramRun run = runProgram(dir.path() + "/example", {}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, expected);
}

// ---------------------------------------------------------------------------
// The example program's usage, input and damaged files.

const std::string kUsage = "usage: xav_c_states FILE.xav WIDTH HEIGHT BITS PLANES [--xor] < FIRST.planes\n";

TEST(XavCStates, UsageErrors) {
    ScratchDir dir;
    dir.write("a.xav", kStoredExample);
    dir.write("first.planes", Bytes(64, 0));
    struct Case {
        const char* arguments;
        const char* problem;
    };
    const Case cases[] = {
        {"", ""},
        {"a.xav 16 4 8", ""},
        {"a.xav 16 4 8 1 --xor extra", ""},
        {"a.xav 16 4 8 1 --back", "xav_c_states: the sixth argument can only be --xor\n"},
        {"a.xav 0 4 8 1", "xav_c_states: WIDTH must be a number from 1 to 65535\n"},
        {"a.xav 16x 4 8 1", "xav_c_states: WIDTH must be a number from 1 to 65535\n"},
        {"a.xav 16 65536 8 1", "xav_c_states: HEIGHT must be a number from 1 to 65535\n"},
        {"a.xav 16 4 16 1", "xav_c_states: BITS must be a number from 1 to 15\n"},
        {"a.xav 16 4 8 -1", "xav_c_states: PLANES must be a number from 1 to 256\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = runStates(dir, c.arguments, "first.planes");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(c.problem) + kUsage);
    }
}

TEST(XavCStates, DamagedFilesAndWrongInput) {
    ScratchDir dir;
    dir.write("good.xav", kStoredExample);
    Bytes pastRow = kStoredExample;
    pastRow[38] = 0x08;  // skip 8 where 7 are left in the row
    dir.write("past-row.xav", pastRow);
    dir.write("short.xav", Bytes{0x01, 0x00});
    dir.write("first.planes", Bytes(64, 0));
    dir.write("short.planes", Bytes(63, 0));
    dir.write("long.planes", Bytes(65, 0));
    struct Case {
        const char* arguments;
        const char* input;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"past-row.xav 16 4 8 1", "first.planes", "",
         "xav_c_states: past-row.xav: frame 1: a code runs past the end of its rectangle row\n"},
        {"short.xav 16 4 8 1", "first.planes", "",
         "xav_c_states: short.xav: not an XAV file: shorter than its 4-byte header\n"},
        {"missing.xav 16 4 8 1", "first.planes", "", "xav_c_states: missing.xav: cannot open\n"},
        {"good.xav 16 4 8 1", "short.planes", "",
         "xav_c_states: standard input must hold the first picture's 64 bytes (1 x 4 rows of 16 bytes), it holds "
         "fewer\n"},
        {"good.xav 16 4 8 1", "long.planes", "",
         "xav_c_states: standard input must hold the first picture's 64 bytes (1 x 4 rows of 16 bytes), it holds "
         "more\n"},
        {"good.xav 16 4 4 2", "first.planes", "",
         "xav_c_states: good.xav: the picture's bits per pixel or planes are not the file's\n"},
        {"good.xav 8 8 8 1", "first.planes", "",
         "xav_c_states: good.xav: frame 1: a frame writes outside the picture\n"},
        {"good.xav 16 4 8 1", "first.planes", "state 0 ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = runStates(dir, c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.err[0] == 0 ? 0 : 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out.substr(0, std::string(c.out).size()), c.out);
        if (c.out[0] == 0) {
            EXPECT_EQ(run.out, "");
        }
    }
}

}  // namespace
}  // namespace flipr::test
