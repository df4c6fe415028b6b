// The XAV file as the modelled program lays it out: one home for its sizes
// and its code table, for the encoder, the player, the output check and
// (through the generated model.js) the page.
//
//   offset 0                 header: frameCount (2), bitsPerPixel (1), lastPlane (1)
//   offset 4                 frameCount directory entries of 16 bytes: filePos (4,
//                            from the end of the directory), length (4, codes
//                            plus alignment), width, height, left, top (2 each)
//   offset 4 + 16*frameCount frame data: leading alignment, then each frame's
//                            codes followed by its alignment
//
// Every word is little-endian. A frame's codes, by their first byte:
//   0x00 n16      skip n bytes          0x01-0x3F      skip 1-63
//   0x40 n16 v    repeat v n times      0x41-0x7F v    repeat v 1-63 times
//   0x80 n16 ...  n literal bytes       0x81-0xFF ...  1-127 literal bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace flipr::model {

constexpr std::size_t kXavHeaderBytes = 4;
constexpr std::size_t kXavEntryBytes = 16;

// The header's bit depth: any that a picture reader can give one plane.
constexpr unsigned kMaxBitsPerPixel = 15;

// Frames are aligned to a whole number of these.
constexpr std::uint32_t kSectorBytes = 512;

enum class CodeKind : std::uint8_t { Skip, Repeat, Literal };

// One row of the code table: the first byte of the wide form (a 16-bit count
// follows it), and the short forms after it up to `shortMax`, whose first
// byte is the wide one plus the count.
struct CodeForm {
    CodeKind kind;
    std::uint8_t wideByte;
    std::uint8_t shortMax;
    std::uint8_t valueBytes;  // after the count: 1 for a repeat, 0 otherwise (a literal has its count)
};

// clang-format off
constexpr CodeForm kCodeForms[] = {
    {CodeKind::Skip,    0x00, 63,  0},
    {CodeKind::Repeat,  0x40, 63,  1},
    {CodeKind::Literal, 0x80, 127, 0},
};
// clang-format on

constexpr const CodeForm& codeForm(CodeKind kind) { return kCodeForms[static_cast<unsigned>(kind)]; }

constexpr std::uint8_t kSkipByte = codeForm(CodeKind::Skip).wideByte;
constexpr std::uint8_t kRepeatByte = codeForm(CodeKind::Repeat).wideByte;
constexpr std::uint8_t kLiteralByte = codeForm(CodeKind::Literal).wideByte;
constexpr std::uint32_t kShortSkipMax = codeForm(CodeKind::Skip).shortMax;
constexpr std::uint32_t kShortRepeatMax = codeForm(CodeKind::Repeat).shortMax;
constexpr std::uint32_t kShortLiteralMax = codeForm(CodeKind::Literal).shortMax;

// What a code's first byte says: its kind, and its count, 0 when a 16-bit
// count follows.
struct CodeByte {
    CodeKind kind;
    std::uint8_t count;
};

constexpr CodeByte codeByte(std::uint8_t first) {
    if (first >= kLiteralByte) return {CodeKind::Literal, static_cast<std::uint8_t>(first - kLiteralByte)};
    if (first >= kRepeatByte) return {CodeKind::Repeat, static_cast<std::uint8_t>(first - kRepeatByte)};
    return {CodeKind::Skip, first};
}

static_assert(codeByte(0x3F).kind == CodeKind::Skip && codeByte(0x3F).count == kShortSkipMax);
static_assert(codeByte(0x7F).kind == CodeKind::Repeat && codeByte(0x7F).count == kShortRepeatMax);
static_assert(codeByte(0xFF).kind == CodeKind::Literal && codeByte(0xFF).count == kShortLiteralMax);

// The directory's placement fields of one frame.
struct FramePlace {
    std::uint32_t filePos;
    std::uint32_t length;
};

// Whether a directory tiles its file: every frame starts where the one
// before it ends, and the last one ends where the file ends. This is what
// makes a file an XAV file for the output check; the player's check
// (`xav check`) says in addition what is wrong with one that is not.
bool directoryTilesFile(const FramePlace* frames, std::size_t frameCount, std::uint64_t fileBytes);

}  // namespace flipr::model
