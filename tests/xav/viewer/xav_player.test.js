// The web's XAV decoder (xav/viewer/xav_player.js) in node: the worked
// examples as annotated bytes, index images of every layout, damaged files,
// seeking, and the animations flipr builds (VIEWER_CASES, made by
// make_viewer_cases) against the hashes of their pictures.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const X = require('../../../xav/viewer/xav_player.js');

// An XAV file: the header, a directory laid out from the frames (each
// { rect: [width, height, left, top], body: [...], align: zero bytes after
// the body }), `leading` zero bytes before the first frame.
function xavFile({ bpp = 8, lastPlane = 0, frames, leading = 0 }) {
  const out = [frames.length & 0xff, frames.length >> 8, bpp, lastPlane];
  const le = (v, n) => Array.from({ length: n }, (_, i) => Math.floor(v / 256 ** i) & 0xff);
  let pos = leading;
  const data = new Array(leading).fill(0);
  for (const f of frames) {
    const length = f.body.length + (f.align || 0);
    out.push(...le(pos, 4), ...le(length, 4), ...f.rect.flatMap((v) => le(v, 2)));
    data.push(...f.body, ...new Array(f.align || 0).fill(0));
    pos += length;
  }
  return Uint8Array.from([...out, ...data]);
}

const rowsOf = (state, rowBytes) => Array.from({ length: state.length / rowBytes }, (_, r) => [...state.subarray(r * rowBytes, (r + 1) * rowBytes)]);

test('the worked example: 12 x 2 pixels over a picture of zeros', () => {
  const file = xavFile({
    frames: [{
      rect: [12, 2, 0, 0],
      body: [
        0x81, 0xaa, //        row 0: literal AA
        0x0a, //                     skip 10
        0x81, 0xbb, //               literal BB
        0x01, //              row 1: skip 1
        0x81, 0x11, //               literal 11 (the 22s follow a pending byte)
        0x44, 0x22, //               repeat 4 x 22
        0x81, 0x33, //               literal 33
        0x03, //                     skip 3
        0x81, 0x44, //               literal 44
        0x01, //                     skip 1 (the row's trailing skip)
      ],
    }],
  });
  const xav = X.parseXav(file);
  const state = new Uint8Array(24);
  assert.equal(X.applyFrame(xav, 0, state, 12, 2, false), 16);
  assert.deepEqual(rowsOf(state, 12), [
    [0xaa, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xbb],
    [0, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0, 0, 0, 0x44, 0],
  ]);
});

test('the worked XOR example turns the old picture into the new one and back', () => {
  const file = xavFile({
    frames: [{
      rect: [12, 2, 0, 0],
      body: [
        0x81, 0x01, //        row 0: literal 01 (0F -> 0E)
        0x0b, //                     skip 11
        0x03, //              row 1: skip 3
        0x82, 0xff, 0xff, //         literal FF FF (0F -> F0, twice)
        0x06, //                     skip 6
        0x81, 0x01, //               literal 01 (0F -> 0E)
      ],
    }],
  });
  const xav = X.parseXav(file);
  const state = new Uint8Array(24).fill(0x0f);
  X.applyFrame(xav, 0, state, 12, 2, true);
  const f = 0x0f;
  assert.deepEqual(rowsOf(state, 12), [
    [0x0e, f, f, f, f, f, f, f, f, f, f, f],
    [f, f, f, 0xf0, 0xf0, f, f, f, f, f, f, 0x0e],
  ]);
  X.applyFrame(xav, 0, state, 12, 2, true);
  assert.deepEqual([...state], new Array(24).fill(0x0f));
});

test('16-bit counts of skips, repeats and literals in a 300-byte row', () => {
  const literal = Array.from({ length: 130 }, (_, i) => (i * 7 + 1) & 0xff);
  const file = xavFile({
    frames: [
      {
        rect: [300, 1, 0, 0],
        body: [
          0x80, 0x82, 0x00, ...literal, // literal of 130
          0x40, 0x44, 0x00, 0x5a, //       repeat 68 x 5A
          0x00, 0x66, 0x00, //             skip 102
        ],
      },
      {
        rect: [300, 1, 0, 0],
        body: [
          0x00, 0x2a, 0x01, //             skip 298
          0x82, 0x01, 0x02, //             literal 01 02
        ],
        align: 3,
      },
    ],
  });
  const xav = X.parseXav(file);
  const state = new Uint8Array(300).fill(0xee);
  X.applyFrame(xav, 0, state, 300, 1, false);
  assert.deepEqual([...state], [...literal, ...new Array(68).fill(0x5a), ...new Array(102).fill(0xee)]);
  X.applyFrame(xav, 1, state, 300, 1, false);
  assert.deepEqual([...state.subarray(296)], [0xee, 0xee, 0x01, 0x02]);
});

test('a rectangle inside the picture touches only its own bytes in every plane', () => {
  // 2 bits per pixel, 16 x 3, two planes: the rectangle is pixels 4-11 of
  // stored rows 1-2, bytes 1-2 of those rows.
  const file = xavFile({
    bpp: 2,
    lastPlane: 1,
    frames: [{
      rect: [8, 2, 4, 1],
      body: [
        0x82, 0x11, 0x22, // plane 0, row 1: literal
        0x42, 0x33, //       plane 0, row 2: repeat 2 x 33
        0x02, //             plane 1, row 1: skip 2
        0x01, 0x81, 0x44, // plane 1, row 2: skip 1, literal 44
      ],
    }],
  });
  const state = new Uint8Array(2 * 3 * 4).fill(0xff);
  X.applyFrame(X.parseXav(file), 0, state, 16, 3, false);
  assert.deepEqual(rowsOf(state, 4), [
    [0xff, 0xff, 0xff, 0xff], [0xff, 0x11, 0x22, 0xff], [0xff, 0x33, 0x33, 0xff],
    [0xff, 0xff, 0xff, 0xff], [0xff, 0xff, 0xff, 0xff], [0xff, 0xff, 0x44, 0xff],
  ]);
});

test('index images: top line first, planes combined, leftmost pixel in the high bits', () => {
  const cases = [
    { what: '8 bits, rows bottom-up', bpp: 8, planes: 1, w: 2, h: 2, state: [1, 2, 3, 4], want: [3, 4, 1, 2] },
    { what: '1 bit x 2 planes', bpp: 1, planes: 2, w: 8, h: 1, state: [0b10100000, 0b11000000], want: [3, 2, 1, 0, 0, 0, 0, 0] },
    { what: '2 bits, a part byte', bpp: 2, planes: 1, w: 5, h: 1, state: [0b00011011, 0b11000000], want: [0, 1, 2, 3, 3] },
    { what: '4 bits x 2 planes', bpp: 4, planes: 2, w: 3, h: 1, state: [0x12, 0x30, 0xab, 0xc0], want: [0xa1, 0xb2, 0xc3] },
    { what: '1 bit x 4 planes, 2 rows', bpp: 1, planes: 4, w: 2, h: 2,
      state: [0x80, 0x40, 0x00, 0xc0, 0xc0, 0x00, 0x40, 0x80], want: [0b1010, 0b0011, 0b0101, 0b1100] },
    { what: '3 bits straddle bytes', bpp: 3, planes: 1, w: 3, h: 1, state: [0b10111001, 0b10000000], want: [5, 6, 3] },
    { what: '12 bits straddle three bytes', bpp: 12, planes: 1, w: 2, h: 1, state: [0xab, 0xcd, 0xef], want: [0xbc, 0xef] },
    { what: '1 bit x 9 planes keeps the low 8 bits', bpp: 1, planes: 9, w: 1, h: 1,
      state: [0x80, 0, 0, 0, 0, 0, 0, 0x80, 0x80], want: [0x81] },
  ];
  for (const c of cases) {
    assert.deepEqual([...X.indexImage(Uint8Array.from(c.state), c.w, c.h, c.bpp, c.planes)], c.want, c.what);
  }
});

test('colour layouts: up to 8 bits numbered, 8 bits x 3 or 4 planes true colour, the rest unshowable', () => {
  const cases = [
    [1, 1, 'numbered'], [1, 8, 'numbered'], [4, 2, 'numbered'], [8, 1, 'numbered'],
    [8, 3, 'true-colour'], [8, 4, 'true-colour'],
    [8, 2, 'unshowable'], [8, 5, 'unshowable'], [4, 4, 'unshowable'], [1, 9, 'unshowable'], [12, 1, 'unshowable'],
  ];
  for (const [bpp, planes, want] of cases) assert.equal(X.colourLayout(bpp, planes), want, `${bpp} x ${planes}`);
  assert.equal(X.unshowableText(1, 9), 'its pictures are 1 bit x 9 planes: 9-bit colour numbers, which no colour ' +
    'table can show (colour numbers of up to 8 bits can be shown, and 8 bits x 3 or 4 planes as true colour)');
});

test('true colour: planes red, green, blue, rows bottom-up, a fourth plane not shown', () => {
  // 2 x 2 pixels; plane 3 holds bytes that must not reach the image.
  const state = Uint8Array.from([
    1, 2, 3, 4, // red: bottom row, then top row
    10, 20, 30, 40, // green
    100, 110, 120, 130, // blue
    9, 9, 9, 9, // the fourth plane
  ]);
  const want = [3, 30, 120, 255, 4, 40, 130, 255, 1, 10, 100, 255, 2, 20, 110, 255];
  assert.deepEqual([...X.rgbaImage(state, 2, 2)], want);
  const anim = new X.Animation({ xavBytes: Uint8Array.from(xavFile({ bpp: 8, lastPlane: 3, frames: [] })),
    width: 2, height: 2, bitsPerPixel: 8, planes: 4, firstPlanes: state });
  assert.deepEqual([...anim.rgbaImage(new Uint8ClampedArray(16))], want);
});

test('as a classic script (a page or a Worker) the decoder is XavPlayer on the global object', () => {
  const vm = require('node:vm');
  const source = fs.readFileSync(require.resolve('../../../xav/viewer/xav_player.js'), 'utf8');
  const context = vm.createContext({});
  vm.runInContext(source, context);
  assert.equal(typeof context.XavPlayer.Animation, 'function');
  assert.equal(context.XavPlayer.hex8(context.XavPlayer.fnv1a(new Uint8Array(0))), '811c9dc5');
});

test('FNV-1a 32-bit', () => {
  const bytes = (s) => new TextEncoder().encode(s);
  assert.equal(X.hex8(X.fnv1a(bytes(''))), '811c9dc5');
  assert.equal(X.hex8(X.fnv1a(bytes('a'))), 'e40c292c');
  assert.equal(X.hex8(X.fnv1a(bytes('foobar'))), 'bf9cf968');
});

// A good file for a 4 x 2 picture at 8 bits: frame 1 sets a byte of stored
// row 0, frame 2 changes nothing, frame 3 a byte of row 1; 512-byte sectors.
function goodFile() {
  return xavFile({
    leading: 4,
    frames: [
      { rect: [1, 1, 2, 0], body: [0x81, 0x07], align: 2 },
      { rect: [0, 0, 0, 0], body: [] },
      { rect: [2, 1, 0, 1], body: [0x42, 0x09] },
    ],
  });
}
const DIR = 4; // the directory starts at byte 4, entries 16 bytes
const entry = (k, field) => DIR + 16 * k + { filePos: 0, length: 4, width: 8, height: 10, left: 12, top: 14 }[field];
const open = (bytes) => new X.Animation({ xavBytes: bytes, width: 4, height: 2, firstPlanes: new Uint8Array(8) });

test('damaged files are refused, each with its own message', () => {
  const damages = [
    ['shorter than the header', (b) => b.subarray(0, 3), /shorter than the 4-byte header/],
    ['0 bits per pixel', (b) => { b[2] = 0; return b; }, /0 bits per pixel \(1 to 15 expected\)/],
    ['16 bits per pixel', (b) => { b[2] = 16; return b; }, /16 bits per pixel/],
    ['directory cut short', (b) => b.subarray(0, 40), /directory of 3 frames needs 52 bytes/],
    ['frame count too large', (b) => { b[0] = 200; return b; }, /directory of 200 frames/],
    ['first frame beyond the file', (b) => { b[entry(0, 'filePos')] = 0xff; return b; }, /frame 1 starts beyond/],
    ['leading bytes not zero', (b) => { b[DIR + 48 + 1] = 1; return b; }, /before frame 1 are not alignment/],
    ['gap between frames', (b) => { b[entry(2, 'filePos')] += 1; return b; }, /frame 3 is at position 9, not right after frame 2 \(8\)/],
    ['last frame past the end', (b) => { b[entry(2, 'length')] += 1; return b; }, /truncated: frame 3 ends at byte 63, the file has 62/],
    ['bytes after the last frame', (b) => Uint8Array.from([...b, 0]), /1 byte follows the last frame/],
    ['empty rectangle with bytes', (b) => { b[entry(1, 'length')] = 1; b[entry(2, 'filePos')] += 1; return Uint8Array.from([...b, 0]); }, /frame 2 changes nothing but holds 1 byte$/],
    ['one side of a rectangle 0', (b) => { b[entry(1, 'width')] = 1; return b; }, /frame 2 has an empty rectangle that is not all zero \(1 x 0 at 0,0\)/],
    ['an empty rectangle with a corner', (b) => { b[entry(1, 'top')] = 3; return b; }, /frame 2 has an empty rectangle that is not all zero \(0 x 0 at 0,3\)/],
    ['no frames, then bytes', () => Uint8Array.from([0, 0, 8, 0, 0, 0, 1]), /the bytes after an empty directory are not all zero/],
    ['a literal right of the picture', (b) => { b[entry(0, 'left')] = 4; return b; }, /frame 1: it writes outside the picture \(byte 4 of a 4-byte row\)/],
    ['a repeat below the picture', (b) => { b[entry(2, 'top')] = 2; return b; }, /frame 3: it writes outside the picture \(row 2 of a 2-row picture\)/],
    ['codes end inside a row', (b) => { b[entry(2, 'width')] = 3; return b; }, /frame 3: the codes end inside a row/],
    ['a code past its row', (b) => { b[b.length - 2] = 0x43; return b; }, /frame 3: a code runs past the end of its row/],
    ['a skip past its row', (b) => { b[b.length - 2] = 0x03; return b; }, /frame 3: a code runs past the end of its row/],
    ['a count of 0', (b) => { b[entry(2, 'length')] = 3; return Uint8Array.from([...b.subarray(0, b.length - 2), 0x00, 0x00, 0x00]); }, /frame 3: a code with a count of 0/],
    ['16-bit count cut off', (b) => { b[b.length - 2] = 0x00; return b; }, /frame 3: a 16-bit count runs past the frame/],
    ['literal past the frame', (b) => { b[b.length - 2] = 0x82; return b; }, /frame 3: a literal runs past the frame/],
    ['a one-byte literal without its byte', (b) => { b[entry(2, 'length')] -= 1; b[b.length - 2] = 0x81; return b.subarray(0, b.length - 1); }, /frame 3: a literal runs past the frame/],
    ['repeat without its value', (b) => { b[entry(2, 'length')] -= 1; return b.subarray(0, b.length - 1); }, /frame 3: a repeat has no value byte/],
    ['alignment not zero', (b) => { b[DIR + 48 + 4 + 3] = 5; return b; }, /frame 1: bytes after the codes are not alignment/],
  ];
  assert.deepEqual(open(goodFile()).codeBytes, [2, 0, 2], 'code bytes, without the alignment');
  for (const [what, damage, message] of damages) {
    assert.throws(() => open(damage(goodFile())), (e) => e instanceof X.XavError && message.test(e.message), what);
  }
});

test('a file of no frames, with or without alignment, shows the first picture', () => {
  for (const bytes of [[0, 0, 8, 0], [0, 0, 8, 0, 0, 0, 0, 0]]) {
    const anim = open(Uint8Array.from(bytes));
    assert.equal(anim.frameCount, 0);
    assert.equal(anim.seek(5), 0);
  }
});

test('a rectangle may reach past the picture where its codes only skip', () => {
  // 8 bytes wide and 3 rows deep over a 4 x 2 picture.
  const skipping = xavFile({
    frames: [{
      rect: [8, 3, 0, 0],
      body: [
        0x81, 0x05, 0x07, // row 0: literal 05, skip 7 (4 of them past the row's end)
        0x08, //             row 1: skip 8
        0x08, //             row 2 (past the picture's rows): skip 8
      ],
    }],
  });
  const anim = open(skipping);
  anim.seek(1);
  assert.deepEqual([...anim.state], [5, 0, 0, 0, 0, 0, 0, 0]);
  const writing = xavFile({ frames: [{ rect: [8, 1, 0, 0], body: [0x45, 0x01, 0x03] }] });
  assert.throws(() => open(writing), /frame 1: it writes outside the picture \(byte 4 of a 4-byte row\)/);
});

test('the picture must match the file', () => {
  const xavBytes = goodFile();
  const bad = [
    [{ bitsPerPixel: 4 }, /frames have 8 bits x 1 planes, the first picture 4 x 1/],
    [{ planes: 2 }, /the first picture 8 x 2/],
    [{ firstPlanes: new Uint8Array(7) }, /holds 7 bytes, 8 expected/],
    [{ width: 0 }, /has no pixels/],
  ];
  for (const [change, message] of bad) {
    assert.throws(() => new X.Animation({ xavBytes, width: 4, height: 2, firstPlanes: new Uint8Array(8), ...change }), message);
  }
});

// Ten frames over one row of 10 bytes: frame k writes (or XORs) k+1 into
// byte k, which holds 0 before.
function countingFile() {
  const frames = [];
  for (let k = 0; k < 10; k++) frames.push({ rect: [1, 1, k, 0], body: [0x81, k + 1] });
  return xavFile({ frames });
}
const stateAfter = (k) => Array.from({ length: 10 }, (_, i) => (i < k ? i + 1 : 0));

test('seeking gives the same state from anywhere, the cheap way', () => {
  for (const xor of [false, true]) {
    const anim = new X.Animation({ xavBytes: countingFile(), width: 10, height: 1, firstPlanes: new Uint8Array(10), xorFrames: xor, keepEvery: 4 });
    for (let from = 0; from <= 10; from++) {
      for (let to = 0; to <= 10; to++) {
        anim.seek(from);
        const before = anim.framesApplied;
        assert.equal(anim.seek(to), to);
        assert.deepEqual([...anim.state], stateAfter(to), `${xor ? 'XOR' : 'stored'} ${from} -> ${to}`);
        const applied = anim.framesApplied - before;
        if (to === from - 1) assert.equal(applied, xor ? 1 : (to % 4), `one step back from ${from}`);
        if (to === from + 1) assert.equal(applied, 1);
      }
    }
    assert.equal(anim.seek(99), 10);
    assert.equal(anim.seek(-3), 0);
  }
});

test('the self-test plays forwards and, for XOR files, backwards', () => {
  const firstPlanes = new Uint8Array(10);
  const hash = (k) => X.hex8(X.fnv1a(Uint8Array.from(stateAfter(k))));
  const stored = X.selfTest({ xavBytes: countingFile(), width: 10, height: 1, firstPlanes }, () => 0);
  assert.deepEqual(stored.lines, [...Array.from({ length: 11 }, (_, k) => `frame ${k} ${hash(k)}`), 'done']);
  assert.equal(stored.frameMs.length, 10);
  const xor = X.selfTest({ xavBytes: countingFile(), width: 10, height: 1, firstPlanes, xorFrames: true }, () => 0);
  assert.deepEqual(xor.lines.slice(11), [...Array.from({ length: 10 }, (_, i) => `back ${9 - i} ${hash(9 - i)}`), 'done']);
});

test('animations flipr builds play to their pictures', (t) => {
  const dir = process.env.VIEWER_CASES;
  if (!dir) {
    t.skip('VIEWER_CASES is not set: run through ctest, which builds the cases first');
    return;
  }
  const cases = JSON.parse(fs.readFileSync(path.join(dir, 'cases.json'), 'utf8'));
  assert.ok(cases.length > 0);
  for (const c of cases) {
    const options = {
      xavBytes: fs.readFileSync(path.join(dir, `${c.name}.xav`)),
      firstPlanes: fs.readFileSync(path.join(dir, `${c.name}.first`)),
      width: c.width, height: c.height, bitsPerPixel: c.bitsPerPixel, planes: c.planes, xorFrames: c.xorFrames,
    };
    assert.deepEqual(X.selfTest(options, () => 0).lines, c.lines, c.name);
    // Every state again, visited out of order through kept states.
    const anim = new X.Animation({ ...options, keepEvery: 2 });
    const forward = c.lines.filter((l) => l.startsWith('frame '));
    for (const k of [...forward.keys()].reverse().concat([2, 0, forward.length - 1, 1])) {
      anim.seek(k);
      assert.equal(`frame ${k} ${X.hex8(X.fnv1a(anim.indexImage()))}`, forward[k], `${c.name} state ${k}`);
    }
  }
});

test('damaged copies of flipr\'s files are refused with an XavError or played, never anything else', (t) => {
  const dir = process.env.VIEWER_CASES;
  if (!dir) {
    t.skip('VIEWER_CASES is not set: run through ctest, which builds the cases first');
    return;
  }
  let seed = 1;
  const random = (n) => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed % n;
  };
  for (const c of JSON.parse(fs.readFileSync(path.join(dir, 'cases.json'), 'utf8'))) {
    const good = new Uint8Array(fs.readFileSync(path.join(dir, `${c.name}.xav`)));
    const firstPlanes = fs.readFileSync(path.join(dir, `${c.name}.first`));
    for (let round = 0; round < 300; round++) {
      let bytes = Uint8Array.from(good);
      // A few bytes changed (often in the header and directory), or the file cut.
      if (round % 5 === 4) bytes = bytes.subarray(0, random(bytes.length));
      else {
        for (let n = 1 + random(4); n > 0; n--) {
          const at = random(3) === 0 ? random(Math.min(bytes.length, 4 + 16 * 6)) : random(bytes.length);
          bytes[at] = random(256);
        }
      }
      try {
        const anim = new X.Animation({ xavBytes: bytes, firstPlanes, width: c.width, height: c.height, xorFrames: c.xorFrames });
        anim.seek(anim.frameCount);
        anim.seek(0);
        anim.indexImage();
      } catch (e) {
        assert.ok(e instanceof X.XavError, `${c.name} round ${round}: ${e.stack}`);
      }
    }
  }
});

