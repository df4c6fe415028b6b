// The web's XAV decoder: reads an XAV file without trusting any field, plays
// its frames onto a picture state, forwards and (for XOR files) backwards,
// and turns a state into an index image (or, for true colour, an RGBA
// image). No user interface: the same file
// runs in a page (as a classic script, `XavPlayer` on the global object), in
// a Worker (importScripts) and in node (require).
//
// The file, all numbers little-endian:
//
//   offset 0                 frameCount (2)  bitsPerPixel (1)  lastPlane (1)
//   offset 4                 frameCount directory entries of 16 bytes:
//                              filePos (4)  length (4)  width (2)  height (2)
//                              left (2)  top (2)
//   offset 4 + 16*frameCount frame data: leading zero bytes, then the frames
//                            back to back; frame k starts at that offset +
//                            filePos and occupies `length` bytes (its codes,
//                            then zero bytes up to a sector multiple)
//
// A frame changes one rectangle (pixels across, stored rows down) in every
// plane. Its codes cover each rectangle row exactly, plane 0 first:
//
//   00 lo hi        skip lo|hi<<8 bytes      01..3F        skip 1..63
//   40 lo hi v      repeat v, lo|hi<<8 times 41..7F v      repeat v, 1..63 times
//   80 lo hi bytes  literal of lo|hi<<8      81..FF bytes  literal of 1..127
//
// A stored frame writes its bytes over the state; an XOR frame XORs them in,
// so the same frame also turns the newer state back into the older one.
//
// A state holds the planes as the frames address them: plane 0, plane 1, ...,
// each `height` rows of rowBytes = ceil(width * bitsPerPixel / 8) bytes, rows
// in stored order (row 0 is the bottom line of the picture).
(function (root, factory) {
  // model.js, which comes before this script, holds the layout's numbers.
  const api = factory(root.FliprModel);
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.XavPlayer = api;
})(typeof globalThis !== 'undefined' ? globalThis : this, function (model) {
  'use strict';

  const HEADER_BYTES = model.xavHeaderBytes;
  const ENTRY_BYTES = model.xavEntryBytes;
  const REPEAT = model.repeatByte;
  const LITERAL = model.literalByte;
  // A picture reader may pass a header's bit depth of up to 15 through.
  const MAX_BITS_PER_PIXEL = model.maxBitsPerPixel;

  class XavError extends Error {
    constructor(message) {
      super(message);
      this.name = 'XavError';
    }
  }

  function u16(bytes, at) {
    return bytes[at] | (bytes[at + 1] << 8);
  }

  function u32(bytes, at) {
    return (u16(bytes, at) + u16(bytes, at + 2) * 65536);
  }

  function allZero(bytes, from, to) {
    for (let i = from; i < to; i++) if (bytes[i] !== 0) return false;
    return true;
  }

  // "1 byte", "2 bytes".
  function bytesText(count) {
    return count === 1 ? '1 byte' : `${count} bytes`;
  }

  function rowBytesOf(width, bitsPerPixel) {
    return Math.floor((width * bitsPerPixel + 7) / 8);
  }

  // Reads the header and directory. Throws XavError naming what is wrong;
  // every frame is checked to lie inside the file, right after the one
  // before it, and the file to end with the last one. Bodies are checked
  // when they are played (Animation plays all of them on opening).
  function parseXav(input) {
    const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
    const size = bytes.length;
    if (size < HEADER_BYTES) throw new XavError(`not an XAV file: ${size} bytes, shorter than the 4-byte header`);
    const frameCount = u16(bytes, 0);
    const bitsPerPixel = bytes[2];
    const planes = bytes[3] + 1;
    if (bitsPerPixel < 1 || bitsPerPixel > MAX_BITS_PER_PIXEL) {
      throw new XavError(`not an XAV file: ${bitsPerPixel} bits per pixel (1 to ${MAX_BITS_PER_PIXEL} expected)`);
    }
    const dataStart = HEADER_BYTES + ENTRY_BYTES * frameCount;
    if (size < dataStart) {
      throw new XavError(`truncated: the directory of ${frameCount} frames needs ${dataStart} bytes, the file has ${size}`);
    }
    const frames = [];
    let expected = 0;
    for (let k = 0; k < frameCount; k++) {
      const at = HEADER_BYTES + ENTRY_BYTES * k;
      const frame = {
        index: k + 1,
        filePos: u32(bytes, at),
        length: u32(bytes, at + 4),
        width: u16(bytes, at + 8),
        height: u16(bytes, at + 10),
        left: u16(bytes, at + 12),
        top: u16(bytes, at + 14),
        offset: 0,
      };
      const name = `frame ${k + 1}`;
      if (k === 0) {
        if (dataStart + frame.filePos > size) throw new XavError(`${name} starts beyond the end of the file`);
        if (!allZero(bytes, dataStart, dataStart + frame.filePos)) {
          throw new XavError('the bytes before frame 1 are not alignment (not all zero)');
        }
      } else if (frame.filePos !== expected) {
        throw new XavError(`${name} is at position ${frame.filePos}, not right after frame ${k} (${expected})`);
      }
      frame.offset = dataStart + frame.filePos;
      if (frame.offset + frame.length > size) {
        throw new XavError(`truncated: ${name} ends at byte ${frame.offset + frame.length}, the file has ${size}`);
      }
      const empty = frame.width === 0 || frame.height === 0;
      if (empty && (frame.width | frame.height | frame.left | frame.top) !== 0) {
        throw new XavError(`${name} has an empty rectangle that is not all zero ` +
          `(${frame.width} x ${frame.height} at ${frame.left},${frame.top})`);
      }
      if (empty && frame.length !== 0) throw new XavError(`${name} changes nothing but holds ${bytesText(frame.length)}`);
      expected = frame.filePos + frame.length;
      frames.push(frame);
    }
    if (frameCount === 0) {
      // Nothing but alignment may follow an empty directory.
      if (!allZero(bytes, dataStart, size)) throw new XavError('the bytes after an empty directory are not all zero');
    } else if (dataStart + expected < size) {
      const extra = size - dataStart - expected;
      throw new XavError(`${bytesText(extra)} ${extra === 1 ? 'follows' : 'follow'} the last frame`);
    }
    return { bytes, fileSize: size, frameCount, bitsPerPixel, planes, dataStart, frames };
  }

  // Byte geometry of a frame's rectangle within a picture `width` pixels wide.
  function frameGeometry(xav, frame, width) {
    const bpp = xav.bitsPerPixel;
    return {
      rowBytes: rowBytesOf(width, bpp),
      rectBytes: rowBytesOf(frame.width, bpp),
      leftBytes: rowBytesOf(frame.left, bpp),
    };
  }

  // Not a closure over the decoder's position: a captured variable would
  // live outside a register in the hot loop.
  function bodyError(frame, why, at) {
    return new XavError(`frame ${frame.index}: ${why} (at byte ${at} of the file)`);
  }

  function outsideError(frame, storedRow, column, height, rowBytes) {
    const where = storedRow >= height ? `row ${storedRow} of a ${height}-row picture` : `byte ${column} of a ${rowBytes}-byte row`;
    return new XavError(`frame ${frame.index}: it writes outside the picture (${where})`);
  }

  // Plays one frame (index from 0) onto `state`, storing or XORing its bytes.
  // Returns the number of code bytes read. Throws XavError on codes that run
  // past a row or the frame, on a zero count, on a byte that would land
  // outside the picture and on non-zero bytes after the codes; the state is
  // then partly changed (Animation plays every frame on opening, so playback
  // never meets such a frame). A rectangle may reach past the picture where
  // its codes only skip, as the builder's do when pixels end inside a byte.
  function applyFrame(xav, frameIndex, state, width, height, xor) {
    const frame = xav.frames[frameIndex];
    if (frame.width === 0) return 0;
    const bytes = xav.bytes;
    const g = frameGeometry(xav, frame, width);
    const rowBytes = g.rowBytes;
    const rectBytes = g.rectBytes;
    const planeBytes = rowBytes * height;
    const rows = frame.height;
    const end = frame.offset + frame.length;
    let p = frame.offset;
    for (let plane = 0; plane < xav.planes; plane++) {
      let rowStart = plane * planeBytes + frame.top * rowBytes + g.leftBytes;
      for (let r = 0; r < rows; r++, rowStart += rowBytes) {
        let at = rowStart;
        const rowEnd = rowStart + rectBytes;
        // Writes must end within the picture's row, and its rows.
        const storedRow = frame.top + r;
        const rowBase = rowStart - g.leftBytes;
        const writeEnd = storedRow < height ? rowBase + rowBytes : -1;
        while (at < rowEnd) {
          if (p >= end) throw bodyError(frame, 'the codes end inside a row', p);
          const code = bytes[p++];
          if (code === LITERAL + 1 && !xor) {
            // A one-byte literal, the commonest code of scattered changes.
            if (p >= end) throw bodyError(frame, 'a literal runs past the frame', p);
            if (at >= writeEnd) throw outsideError(frame, storedRow, at - rowBase, height, rowBytes);
            state[at++] = bytes[p++];
            continue;
          }
          if (code < REPEAT && code !== 0) {
            // A short skip, the commonest code: its bytes stay as they are.
            at += code;
            if (at > rowEnd) throw bodyError(frame, 'a code runs past the end of its row', p);
            continue;
          }
          // The top two bits tell the kind, the rest the count; a count of 0
          // means a 16-bit count follows.
          let count = code >= LITERAL ? code - LITERAL : code >= REPEAT ? code - REPEAT : code;
          if (count === 0) {
            if (p + 2 > end) throw bodyError(frame, 'a 16-bit count runs past the frame', p);
            count = bytes[p] | (bytes[p + 1] << 8);
            p += 2;
            if (count === 0) throw bodyError(frame, 'a code with a count of 0', p);
          }
          const stop = at + count;
          if (stop > rowEnd) throw bodyError(frame, 'a code runs past the end of its row', p);
          if (code >= REPEAT && stop > writeEnd) throw outsideError(frame, storedRow, stop - 1 - rowBase, height, rowBytes);
          if (code >= LITERAL) {
            if (p + count > end) throw bodyError(frame, 'a literal runs past the frame', p);
            if (xor) {
              while (at < stop) state[at++] ^= bytes[p++];
            } else if (count > 16) {
              state.set(bytes.subarray(p, p + count), at);
              p += count;
            } else {
              while (at < stop) state[at++] = bytes[p++];
            }
          } else if (code >= REPEAT) {
            if (p >= end) throw bodyError(frame, 'a repeat has no value byte', p);
            const v = bytes[p++];
            if (xor) {
              while (at < stop) state[at++] ^= v;
            } else if (count > 16) {
              state.fill(v, at, stop);
            } else {
              while (at < stop) state[at++] = v;
            }
          }
          at = stop; // skips leave their bytes as they are
        }
      }
    }
    if (!allZero(bytes, p, end)) throw bodyError(frame, 'bytes after the codes are not alignment (not all zero)', p);
    return p - frame.offset;
  }

  // The state as an index image: one byte per pixel, top line first, the
  // colour number with plane p giving bits p*bpp ... p*bpp+bpp-1. Layouts of
  // more than 8 bits keep the colour number's low 8 bits.
  function indexImage(state, width, height, bitsPerPixel, planes, out) {
    const image = out || new Uint8Array(width * height);
    const rowBytes = rowBytesOf(width, bitsPerPixel);
    const planeBytes = rowBytes * height;
    if (bitsPerPixel === 8 && planes === 1) {
      for (let y = 0; y < height; y++) {
        const row = (height - 1 - y) * rowBytes;
        image.set(state.subarray(row, row + width), y * width);
      }
      return image;
    }
    image.fill(0);
    const mask = (1 << bitsPerPixel) - 1;
    for (let plane = 0; plane < planes; plane++) {
      const shift = plane * bitsPerPixel;
      if (shift >= 8) break;
      for (let y = 0; y < height; y++) {
        const row = plane * planeBytes + (height - 1 - y) * rowBytes;
        const rowEnd = row + rowBytes;
        let o = y * width;
        if (8 % bitsPerPixel === 0) {
          // Whole pixels in every byte: take each byte's pixels from the top bits down.
          const perByte = 8 / bitsPerPixel;
          for (let b = row, x = 0; x < width; b++) {
            const v = state[b];
            for (let k = perByte - 1; k >= 0 && x < width; k--, x++) image[o++] |= ((v >> (k * bitsPerPixel)) & mask) << shift;
          }
        } else {
          // Pixels may straddle bytes (up to three): read the row as a stream of bits.
          for (let x = 0, bit = 0; x < width; x++, bit += bitsPerPixel) {
            const b = row + (bit >> 3);
            const window = (state[b] << 16) | (b + 1 < rowEnd ? state[b + 1] << 8 : 0) | (b + 2 < rowEnd ? state[b + 2] : 0);
            image[o++] |= ((window >> (24 - bitsPerPixel - (bit & 7))) & mask) << shift;
          }
        }
      }
    }
    return image;
  }

  // What a layout's pixels are: 'numbered' (up to 8 bits, colour numbers into
  // the table), 'true-colour' (8 bits x 3 or 4 planes: red, green, blue and a
  // fourth plane that is not shown) or 'unshowable' (any other layout above
  // 8 bits, which no table can show).
  function colourLayout(bitsPerPixel, planes) {
    if (bitsPerPixel * planes <= 8) return 'numbered';
    if (bitsPerPixel === 8 && (planes === 3 || planes === 4)) return 'true-colour';
    return 'unshowable';
  }

  // The words the companion uses for a layout it cannot show.
  function unshowableText(bitsPerPixel, planes) {
    return `its pictures are ${bitsPerPixel} bit${bitsPerPixel === 1 ? '' : 's'} x ${planes} ` +
      `plane${planes === 1 ? '' : 's'}: ${bitsPerPixel * planes}-bit colour numbers, which no colour table can ` +
      'show (colour numbers of up to 8 bits can be shown, and 8 bits x 3 or 4 planes as true colour)';
  }

  // A true-colour state as RGBA bytes (opaque), top line first: plane 0 is
  // red, plane 1 green, plane 2 blue.
  function rgbaImage(state, width, height, out) {
    const image = out || new Uint8ClampedArray(width * height * 4);
    const planeBytes = width * height;
    for (let y = 0; y < height; y++) {
      const row = (height - 1 - y) * width;
      let o = y * width * 4;
      for (let x = 0; x < width; x++, o += 4) {
        image[o] = state[row + x];
        image[o + 1] = state[planeBytes + row + x];
        image[o + 2] = state[2 * planeBytes + row + x];
        image[o + 3] = 255;
      }
    }
    return image;
  }

  // FNV-1a, 32 bits.
  function fnv1a(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  }

  function hex8(n) {
    return (n >>> 0).toString(16).padStart(8, '0');
  }

  // An opened animation: the file, the first picture's state, and a current
  // state that moves to any frame. States are numbered 0 (the first picture)
  // to frameCount; state K is made by directory frame K (from 1). A copy of
  // every `keepEvery`-th state is kept, so a stored file can step backwards
  // by replaying from the nearest kept state; an XOR file steps backwards
  // through its frames.
  class Animation {
    constructor(options) {
      const xav = options.xav || parseXav(options.xavBytes);
      const { width, height } = options;
      const bitsPerPixel = options.bitsPerPixel ?? xav.bitsPerPixel;
      const planes = options.planes ?? xav.planes;
      if (bitsPerPixel !== xav.bitsPerPixel || planes !== xav.planes) {
        throw new XavError(`the file's frames have ${xav.bitsPerPixel} bits x ${xav.planes} planes, ` +
          `the first picture ${bitsPerPixel} x ${planes}`);
      }
      if (!(width > 0 && height > 0)) throw new XavError(`the first picture has no pixels (${width} x ${height})`);
      const stateBytes = rowBytesOf(width, bitsPerPixel) * height * planes;
      const first = options.firstPlanes;
      if (!first || first.length !== stateBytes) {
        throw new XavError(`the first picture holds ${first ? first.length : 0} bytes, ${stateBytes} expected`);
      }
      this.xav = xav;
      this.width = width;
      this.height = height;
      this.bitsPerPixel = bitsPerPixel;
      this.planes = planes;
      this.xor = !!options.xorFrames;
      this.frameCount = xav.frameCount;
      this.state = Uint8Array.from(first);
      this.current = 0;
      this.framesApplied = 0;
      const budget = options.keepBytes ?? 64 * 1024 * 1024;
      this.keepEvery = Math.max(options.keepEvery ?? 8, Math.ceil(((this.frameCount + 1) * stateBytes) / budget));
      this.kept = new Map([[0, Uint8Array.from(first)]]);
      // One pass over the whole file checks every body before anything is
      // shown, fills the kept states and tells each frame's code bytes from
      // its alignment.
      this.codeBytes = [];
      for (let k = 0; k < this.frameCount; k++) {
        this.codeBytes.push(this._apply(k));
        if ((k + 1) % this.keepEvery === 0) this.kept.set(k + 1, Uint8Array.from(this.state));
      }
      this.current = this.frameCount;
      this.seek(0);
    }

    // Plays frame `frameIndex` onto the current state: forwards, or for an
    // XOR file also backwards (the same bytes undo themselves).
    _apply(frameIndex) {
      this.framesApplied++;
      return applyFrame(this.xav, frameIndex, this.state, this.width, this.height, this.xor);
    }

    // The directory entry that made state k, or null for state 0.
    frameFor(k) {
      return k > 0 && k <= this.frameCount ? this.xav.frames[k - 1] : null;
    }

    // Moves the current state to `target` the cheapest way: onwards from
    // here, from a kept state, or (XOR files) backwards through frames.
    seek(target) {
      const t = Math.max(0, Math.min(this.frameCount, Math.trunc(target)));
      const here = this.current;
      let bestCost = t >= here ? t - here : this.xor ? here - t : Infinity;
      let bestKept = -1;
      for (const k of this.kept.keys()) {
        const cost = k <= t ? t - k + 1 : this.xor ? k - t + 1 : Infinity;
        if (cost < bestCost) {
          bestCost = cost;
          bestKept = k;
        }
      }
      if (bestKept >= 0) {
        this.state.set(this.kept.get(bestKept));
        this.current = bestKept;
      }
      while (this.current < t) this._apply(this.current++);
      while (this.current > t) this._apply(--this.current); // XOR files only: a stored file never starts above t
      return this.current;
    }

    indexImage(out) {
      return indexImage(this.state, this.width, this.height, this.bitsPerPixel, this.planes, out);
    }

    // The current state's colours as RGBA bytes, for true-colour layouts.
    rgbaImage(out) {
      return rgbaImage(this.state, this.width, this.height, out);
    }
  }

  // The page's self-test, kept here so every page that embeds the decoder
  // reports the same lines: `frame K HASH` for every state played forwards,
  // for an XOR file `back K HASH` for every state played backwards from the
  // last, then `done`. Plays from a fresh copy of the first picture, without
  // kept states. `now` is a clock in milliseconds; `frameMs` gets the time
  // each forward frame took to decode.
  function selfTest(options, now) {
    const xav = options.xav || parseXav(options.xavBytes);
    const anim = new Animation({ ...options, xav });
    const { width, height, bitsPerPixel, planes } = anim;
    const state = Uint8Array.from(options.firstPlanes);
    const image = new Uint8Array(width * height);
    const hash = () => hex8(fnv1a(indexImage(state, width, height, bitsPerPixel, planes, image)));
    const lines = [`frame 0 ${hash()}`];
    const frameMs = [];
    for (let k = 0; k < xav.frameCount; k++) {
      const start = now();
      applyFrame(xav, k, state, width, height, anim.xor);
      frameMs.push(now() - start);
      lines.push(`frame ${k + 1} ${hash()}`);
    }
    if (anim.xor) {
      for (let k = xav.frameCount - 1; k >= 0; k--) {
        applyFrame(xav, k, state, width, height, true);
        lines.push(`back ${k} ${hash()}`);
      }
    }
    lines.push('done');
    return { lines, frameMs };
  }

  return {
    XavError, parseXav, frameGeometry, applyFrame, indexImage, colourLayout, unshowableText, rgbaImage, fnv1a, hex8,
    rowBytesOf, Animation, selfTest,
  };
});
