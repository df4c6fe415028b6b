#include "player/frame_codes.h"

#include <cstdint>
#include <cstring>

#include "model/xav_layout.h"

namespace flipr::player {
namespace {

// One walk over the codes for scanning and applying alike. `Visit` gets
// (plane, rectangle row, byte column within the rectangle, kind, count,
// bytes) for every repeat (one value byte) and literal (count bytes); it
// returns false to stop with its own problem. Skips need no visit.
enum class Code { Repeat, Literal };

template <class Visit>
bool walkCodes(const XavFile& xav, const XavFrame& frame, std::size_t& consumed, std::string& problem, Visit visit) {
    consumed = 0;
    if (frame.empty()) return true;
    if (!frame.inside) {
        problem = "its bytes lie outside the file";
        return false;
    }
    const std::uint8_t* body = xav.body(frame);
    const std::size_t size = frame.length;
    const std::uint32_t rowWidth = byteSpan(frame, xav.bitsPerPixel).width;
    std::size_t in = 0;
    auto fail = [&](const std::string& what) {
        problem = what;
        return false;
    };
    for (unsigned plane = 0; plane < xav.planes(); ++plane) {
        for (std::uint32_t row = 0; row < frame.height; ++row) {
            std::uint32_t x = 0;
            while (x < rowWidth) {
                const std::size_t at = in;
                if (in >= size)
                    return fail("codes end inside the rectangle (plane " + std::to_string(plane) + ", rectangle row " +
                                std::to_string(row) + ")");
                const model::CodeByte code = model::codeByte(body[in++]);
                std::uint32_t count = code.count;
                if (count == 0) {
                    if (size - in < 2)
                        return fail("a 16-bit count at byte " + std::to_string(at) + " runs past the frame");
                    count = body[in] | (body[in + 1] << 8);
                    in += 2;
                    if (count == 0) return fail("a code with a count of 0 at byte " + std::to_string(at));
                }
                if (count > rowWidth - x)
                    return fail("a code at byte " + std::to_string(at) + " runs past the end of rectangle row " +
                                std::to_string(row) + " (plane " + std::to_string(plane) + ")");
                if (code.kind == model::CodeKind::Repeat) {
                    if (in >= size) return fail("a repeat code at byte " + std::to_string(at) + " has no value byte");
                    if (!visit(plane, row, x, Code::Repeat, count, body + in)) return false;
                    in += 1;
                } else if (code.kind == model::CodeKind::Literal) {
                    if (size - in < count)
                        return fail("a literal at byte " + std::to_string(at) + " runs past the end of the frame");
                    if (!visit(plane, row, x, Code::Literal, count, body + in)) return false;
                    in += count;
                }
                x += count;
            }
        }
    }
    consumed = in;
    return true;
}

}  // namespace

bool scanFrame(const XavFile& xav, const XavFrame& frame, std::size_t& consumed, std::string& problem) {
    return walkCodes(xav, frame, consumed, problem,
                     [](unsigned, std::uint32_t, std::uint32_t, Code, std::uint32_t, const std::uint8_t*) {
                         return true;
                     });
}

namespace {

// Applies (Write) or only checks the frame on a picture of the state's
// geometry: every repeat and literal must land inside the picture's rows;
// a rectangle may reach past them where its codes only skip.
template <bool Write>
bool applyCodes(const XavFile& xav, const XavFrame& frame, const State& state, State* target, FrameKind kind,
                std::string* problem) {
    const std::size_t rowBytes = state.rowBytes();
    const std::uint32_t left = byteSpan(frame, xav.bitsPerPixel).left;
    const bool xorFrame = kind == FrameKind::Xor;
    std::size_t consumed = 0;
    std::string why;
    const bool ok =
        walkCodes(xav, frame, consumed, why,
                  [&](unsigned plane, std::uint32_t row, std::uint32_t x, Code code, std::uint32_t count,
                      const std::uint8_t* values) {
                      const std::size_t column = std::size_t{left} + x;
                      const std::size_t storedRow = std::size_t{frame.top} + row;
                      if (storedRow >= state.height || column + count > rowBytes) {
                          why = "it writes outside the picture (" +
                                (storedRow >= state.height ? "row " + std::to_string(storedRow) + " of a " +
                                                                 std::to_string(state.height) + "-row picture"
                                                           : "byte " + std::to_string(column + count - 1) + " of a " +
                                                                 std::to_string(rowBytes) + "-byte row") +
                                ")";
                          return false;
                      }
                      if constexpr (Write) {
                          std::uint8_t* out = target->row(plane, storedRow) + column;
                          if (code == Code::Repeat) {
                              if (xorFrame)
                                  for (std::uint32_t i = 0; i < count; ++i) out[i] ^= values[0];
                              else
                                  std::memset(out, values[0], count);
                          } else if (xorFrame) {
                              for (std::uint32_t i = 0; i < count; ++i) out[i] ^= values[i];
                          } else {
                              std::memcpy(out, values, count);
                          }
                      }
                      return true;
                  });
    if (!ok && problem) *problem = why;
    return ok;
}

}  // namespace

bool frameWritesInside(const XavFile& xav, const XavFrame& frame, const State& geometry, std::string& problem) {
    return applyCodes<false>(xav, frame, geometry, nullptr, FrameKind::Stored, &problem);
}

bool applyFrame(const XavFile& xav, const XavFrame& frame, State& state, FrameKind kind, std::string* problem) {
    return applyCodes<true>(xav, frame, state, &state, kind, problem);
}

}  // namespace flipr::player
