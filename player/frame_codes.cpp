#include "player/frame_codes.h"

#include <array>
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

// The same walk without the messages, tight enough for every frame of a
// long file: for a frame whose rectangle lies inside the picture no code
// needs a check of its own. Mark sets picture[v] for every value v stored. It stops at the first fault having written
// what the codes before it write, exactly as walkCodes does; the full walk then names the fault.
enum class Fast { Scan, Store, Xor, Mark };

// Most codes cover a few bytes: copies of up to 16 are two overlapping
// word moves, not a call.
inline void copyBytes(std::uint8_t* out, const std::uint8_t* in, std::uint32_t n) {
    if (n > 16) {
        std::memcpy(out, in, n);
    } else if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else {
        out[0] = in[0];
        out[n / 2] = in[n / 2];
        out[n - 1] = in[n - 1];
    }
}

inline void fillBytes(std::uint8_t* out, std::uint8_t value, std::uint32_t n) {
    if (n > 16) {
        std::memset(out, value, n);
        return;
    }
    std::uint8_t spread[16];
    std::memset(spread, value, sizeof spread);
    copyBytes(out, spread, n);
}

template <Fast Mode>
bool fastWalk(const XavFile& xav, const XavFrame& frame, std::size_t& consumed, std::uint8_t* picture,
              std::size_t rowBytes, std::size_t planeBytes) {
    consumed = 0;
    if (frame.empty()) return true;
    if (!frame.inside) return false;
    const std::uint8_t* body = xav.body(frame);
    const std::size_t size = frame.length;
    const ByteSpan span = byteSpan(frame, xav.bitsPerPixel);
    const std::uint32_t rowWidth = span.width;
    std::size_t in = 0;
    for (unsigned plane = 0; plane < xav.planes(); ++plane) {
        for (std::uint32_t row = 0; row < frame.height; ++row) {
            std::uint8_t* out = nullptr;
            if constexpr (Mode == Fast::Store || Mode == Fast::Xor)
                out = picture + plane * planeBytes + (std::size_t{frame.top} + row) * rowBytes + span.left;
            std::uint32_t x = 0;
            while (x < rowWidth) {
                if (in >= size) return false;
                const std::uint8_t code = body[in++];
                std::uint32_t count = code & (code & 0x80 ? 0x7Fu : 0x3Fu);
                if (count == 0) {
                    if (size - in < 2) return false;
                    count = body[in] | (body[in + 1] << 8);
                    in += 2;
                    if (count == 0) return false;
                }
                if (count > rowWidth - x) return false;
                if ((code & 0xC0) == 0x40) {
                    if (in >= size) return false;
                    if constexpr (Mode == Fast::Store) fillBytes(out + x, body[in], count);
                    if constexpr (Mode == Fast::Xor)
                        for (std::uint32_t i = 0; i < count; ++i) out[x + i] ^= body[in];
                    if constexpr (Mode == Fast::Mark) picture[body[in]] = 1;
                    in += 1;
                } else if (code & 0x80) {
                    if (size - in < count) return false;
                    if constexpr (Mode == Fast::Store) copyBytes(out + x, body + in, count);
                    if constexpr (Mode == Fast::Xor)
                        for (std::uint32_t i = 0; i < count; ++i) out[x + i] ^= body[in + i];
                    if constexpr (Mode == Fast::Mark)
                        for (std::uint32_t i = 0; i < count; ++i) picture[body[in + i]] = 1;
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

bool scanFrame(const XavFile& xav, const XavFrame& frame, std::size_t& consumed, std::string& problem,
               std::array<std::uint8_t, 256>* storedValues) {
    if (storedValues ? fastWalk<Fast::Mark>(xav, frame, consumed, storedValues->data(), 0, 0)
                     : fastWalk<Fast::Scan>(xav, frame, consumed, nullptr, 0, 0))
        return true;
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

bool frameInsidePicture(const XavFile& xav, const XavFrame& frame, const State& geometry) {
    const ByteSpan span = byteSpan(frame, xav.bitsPerPixel);
    return std::size_t{frame.top} + frame.height <= geometry.height &&
           std::size_t{span.left} + span.width <= geometry.rowBytes();
}

bool markStoredValues(const XavFile& xav, const XavFrame& frame, std::array<std::uint8_t, 256>& seen) {
    std::size_t consumed = 0;
    return fastWalk<Fast::Mark>(xav, frame, consumed, seen.data(), 0, 0);
}

bool frameWritesInside(const XavFile& xav, const XavFrame& frame, const State& geometry, std::string& problem) {
    std::size_t consumed = 0;
    if (frameInsidePicture(xav, frame, geometry) && fastWalk<Fast::Scan>(xav, frame, consumed, nullptr, 0, 0))
        return true;
    return applyCodes<false>(xav, frame, geometry, nullptr, FrameKind::Stored, &problem);
}

bool applyFrame(const XavFile& xav, const XavFrame& frame, State& state, FrameKind kind, std::string* problem) {
    if (state.planes == xav.planes() && state.bytes.size() >= state.planeBytes() * state.planes &&
        frameInsidePicture(xav, frame, state)) {
        std::size_t consumed = 0;
        const bool ok =
            kind == FrameKind::Xor
                ? fastWalk<Fast::Xor>(xav, frame, consumed, state.bytes.data(), state.rowBytes(), state.planeBytes())
                : fastWalk<Fast::Store>(xav, frame, consumed, state.bytes.data(), state.rowBytes(), state.planeBytes());
        if (ok) return true;
        // The state holds what the codes before the fault wrote; the walk
        // that does not write names the fault.
        if (problem) applyCodes<false>(xav, frame, state, nullptr, kind, problem);
        return false;
    }
    return applyCodes<true>(xav, frame, state, &state, kind, problem);
}

}  // namespace flipr::player
