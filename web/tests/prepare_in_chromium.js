// The page's preparation in headless Chromium: PNG frames, an animated GIF
// and single GIFs with tables of their own, dropped on the page, prepared
// and built there. For GIF input and for opaque 8-bit PNG the XAV file the
// page makes is the one that the native `xav prepare` and `flipr` make from
// the same files with the command lines the page shows. Screenshots of the
// page preparing PNG frames, at 1280 and 360 px, are left to look at.
//
//   node prepare_in_chromium.js CHROMIUM PAGE NATIVE_FLIPR NATIVE_XAV SEQUENCE_WRITER SCREENSHOT
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const run = require('../flipr_run.js');
const { Browser } = require('./headless.js');

const [chromium, page, nativeFlipr, nativeXav, sequenceWriter, screenshot] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'flipr-prepare-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// --- Frames whose pixels the test knows ---------------------------------------

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
// An 8-bit PNG: 3 channels (RGB) or 4 (RGBA), rows top first.
function png(width, height, channels, pixel) {
  const raw = Buffer.alloc((width * channels + 1) * height);
  for (let y = 0; y < height; ++y) {
    raw[y * (width * channels + 1)] = 0;
    for (let x = 0; x < width; ++x) {
      const value = pixel(x, y);
      for (let c = 0; c < channels; ++c) raw[y * (width * channels + 1) + 1 + x * channels + c] = value[c];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// A still photograph-like background (smooth gradients, thousands of
// colours) behind a moving sprite: frame k of n.
function spriteFrame(k, x, y, alpha) {
  const inSprite = x >= 4 + 5 * k && x < 16 + 5 * k && y >= 8 && y < 20;
  if (inSprite) return alpha ? [250, 40, 40, 255] : [250, 40, 40];
  const bg = [(x * 5 + y * 2) & 255, (y * 7 + 30) & 255, (x * y + 90) & 255];
  return alpha ? [...bg, x < 6 ? 128 : 255] : bg;
}

function writeFiles(folder, files) {
  fs.mkdirSync(folder, { recursive: true });
  return files.map(([name, bytes]) => {
    fs.writeFileSync(path.join(folder, name), bytes);
    return path.join(folder, name);
  });
}

const pngFrames = writeFiles(path.join(work, 'png'), Array.from({ length: 6 }, (_, k) =>
  ['shot' + String(k + 1).padStart(2, '0') + '.png', png(64, 40, 3, (x, y) => spriteFrame(k, x, y, false))]));
const alphaFrames = writeFiles(path.join(work, 'alpha'), Array.from({ length: 3 }, (_, k) =>
  ['clear' + (k + 1) + '.png', png(64, 40, 4, (x, y) => spriteFrame(k, x, y, true))]));

// GIFs from the sequence writer: one animated file as optimising encoders
// write them (partial images, transparency, every disposal, a local table,
// interlacing) and single pictures that each carry a table of their own.
const sequences = path.join(work, 'sequences');
const madeSequences = spawnSync(sequenceWriter, [sequences], { encoding: 'latin1' });
const inFolder = (name) => fs.readdirSync(path.join(sequences, name)).sort().map((f) => path.join(sequences, name, f));

// The words of a line the page shows, as a shell splits them (the names
// here need no quoting).
const words = (line) => line.trim().split(/\s+/);

// The native programs on copies of the files, with the page's command lines.
function nativeXavFile(inputs, prepareLine, fliprLine) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  for (const f of inputs) fs.copyFileSync(f, path.join(dir, path.basename(f)));
  const prepared = spawnSync(nativeXav, words(prepareLine).slice(1), { cwd: dir, encoding: 'latin1' });
  assert.strictEqual(prepared.status, 0, prepareLine + '\n' + prepared.stdout + prepared.stderr);
  const built = spawnSync(nativeFlipr, words(fliprLine).slice(1), { cwd: dir, encoding: 'latin1' });
  assert.strictEqual(built.status, 0, fliprLine + '\n' + built.stdout);
  const args = words(fliprLine).slice(1);
  return { xav: fs.readFileSync(path.join(dir, run.outputName(args))), summary: prepared.stdout };
}

const text = (id) => `document.getElementById('${id}').textContent`;
const visible = (id) => `!document.getElementById('${id}').hidden`;
const settled = "!document.getElementById('picture-list').textContent.includes('checking')";

// Chooses the files, sets the prepare options, builds; the page's lines
// and the XAV file it made.
async function prepareAndBuild(browser, files, options) {
  await browser.evaluate("document.getElementById('clear-button').click()");
  await browser.setFiles('#file-input', files);
  await browser.waitFor(`document.querySelectorAll('#picture-list tbody tr').length === ${files.length} && ${settled}`, 20000);
  await browser.waitFor(visible('prepare-box'), 5000);
  await browser.evaluate(`(o => {
    for (const [id, value] of Object.entries(o)) {
      const e = document.getElementById(id);
      e.value = value;
      e.dispatchEvent(new Event('input'));
    }
  })(${JSON.stringify(Object.assign({ 'opt-colours': '256', 'opt-palette': '', 'opt-dither': 'none', 'opt-background': '#000000' }, options))})`);
  await browser.waitFor("!document.getElementById('build-button').disabled", 5000);
  const last = await browser.evaluate('FliprPage.build().then((l) => l && l.result.xav && Array.from(l.result.xav))');
  assert.ok(last, 'the page built nothing: ' + await browser.evaluate(text('failure')) +
    await browser.evaluate(text('progress-text')));
  return {
    xav: Buffer.from(last),
    prepareLine: await browser.evaluate(text('prepare-line')),
    fliprLine: await browser.evaluate(text('command-line')),
    summary: await browser.evaluate(text('prepare-result')),
    reason: await browser.evaluate(text('prepare-reason')),
  };
}

test('the page prepares PNG and GIF frames as xav prepare does, byte for byte', async () => {
  const browser = await Browser.open(chromium, { width: 1280, height: 900 });
  const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
  try {
    await browser.downloadInto(downloads);
    await browser.navigate('file://' + page);
    const cases = [
      ['opaque PNG, made from the frames', pngFrames, {}, /adaptive: chosen from the [0-9,]+ colours/],
      ['opaque PNG, diffused', pngFrames, { 'opt-dither': 'diffuse', 'opt-colours': '24' }, /24 colours in one table, adaptive.*error diffusion/],
      ['opaque PNG, the ega palette, ordered', pngFrames, { 'opt-palette': 'ega', 'opt-dither': 'ordered' }, /16 colours in one table, fixed: the ega palette/],
    ];
    assert.strictEqual(madeSequences.status, 0, madeSequences.stderr);
    cases.push(['an animated GIF', inFolder('animated'), { 'opt-background': '#3366cc' }, /Prepared 6 pictures.*lossless/]);
    cases.push(['an animated GIF, 8 colours diffused', inFolder('animated'), { 'opt-colours': '8', 'opt-dither': 'diffuse' },
      /Prepared 6 pictures.*8 colours in one table, adaptive/]);
    cases.push(['GIFs with tables of their own', inFolder('tables'), {}, /Prepared 6 pictures/]);
    cases.push(['GIFs with tables of their own, the default palette', inFolder('tables'), { 'opt-palette': 'default' },
      /256 colours in one table, fixed: the default palette/]);
    // The same pictures as animated GIFs that independent optimisers write
    // (partial images, transparency, local tables), when they are installed.
    const have = (tool) => spawnSync('/bin/sh', ['-c', 'command -v ' + tool]).status === 0;
    const optimised = path.join(work, 'optimised');
    fs.mkdirSync(optimised);
    const tables = inFolder('tables').join(' ');
    for (const [tool, command] of [['gifsicle', 'gifsicle -O3 ' + tables + ' > gifsicle.gif'],
      ['convert', 'convert ' + tables + ' -layers OptimizePlus magick.gif']]) {
      if (!have(tool)) {
        console.log('# ' + tool + ' is not installed: its optimised GIF is left out');
        continue;
      }
      assert.strictEqual(spawnSync('/bin/sh', ['-c', command], { cwd: optimised }).status, 0, command);
      const file = path.join(optimised, command.slice(command.lastIndexOf(' ') + 1));
      cases.push(['the tables optimised by ' + tool, [file], {}, /Prepared 6 pictures/]);
    }
    for (const [what, files, options, summary] of cases) {
      const page = await prepareAndBuild(browser, files, options);
      assert.match(page.summary, summary, what);
      const native = nativeXavFile(files, page.prepareLine, page.fliprLine);
      assert.ok(page.xav.equals(native.xav), what + ': the page\'s XAV differs from native (' + page.prepareLine + '; ' +
        page.fliprLine + ')\n' + native.summary);
      // The summary names the tier as the native one does.
      const tier = /(lossless|fixed|adaptive)/.exec(native.summary)[1];
      assert.match(page.summary, new RegExp(tier), what);
      if (what === 'opaque PNG, made from the frames') {
        assert.match(page.reason, /6 PNG pictures, which FLIPR does not read/);
        assert.strictEqual(page.fliprLine, 'flipr shot f001.gif+6');
        await browser.evaluate("document.getElementById('download-button').click()");
        for (let i = 0; i < 50 && !fs.existsSync(path.join(downloads, 'shot.xav')); ++i) await new Promise((r) => setTimeout(r, 100));
        assert.ok(fs.readFileSync(path.join(downloads, 'shot.xav')).equals(native.xav), 'the downloaded file');
      }
    }
    // JPEG frames (made by ffmpeg from the PNG ones) are prepared too; the
    // browser's decoder may differ from libjpeg-turbo's in the last bit.
    const jpegDir = path.join(work, 'jpeg');
    fs.mkdirSync(jpegDir);
    const jpegs = pngFrames.map((f) => {
      const out = path.join(jpegDir, path.basename(f).replace(/\.png$/, '.jpg'));
      const made = spawnSync('ffmpeg', ['-loglevel', 'error', '-i', f, '-q:v', '3', out], { encoding: 'latin1' });
      assert.strictEqual(made.status, 0, made.stderr);
      return out;
    });
    const jpeg = await prepareAndBuild(browser, jpegs, {});
    assert.match(jpeg.reason, /6 JPEG pictures, which FLIPR does not read/);
    assert.match(jpeg.summary, /^Prepared 6 pictures, f001\.gif to f006\.gif: 64 × 40, 256 colours in one table, adaptive/);
    // Semi-transparent PNG frames are prepared too (their last bit is the
    // browser's), laid over the background.
    const alpha = await prepareAndBuild(browser, alphaFrames, { 'opt-background': '#ffffff' });
    assert.match(alpha.summary, /^Prepared 3 pictures/);
    assert.match(alpha.prepareLine, / --background ffffff$/);
  } finally {
    await browser.close();
  }
});

test('frames of another size are refused, naming the file', async () => {
  const odd = writeFiles(path.join(work, 'odd'), [['a1.png', png(8, 8, 3, () => [1, 2, 3])],
    ['a2.png', png(9, 8, 3, () => [1, 2, 3])]]);
  const browser = await Browser.open(chromium, { width: 1280, height: 900 });
  try {
    await browser.navigate('file://' + page);
    await browser.setFiles('#file-input', odd);
    await browser.waitFor("!document.getElementById('build-button').disabled && " + settled, 20000);
    await browser.evaluate('FliprPage.build()');
    assert.strictEqual(await browser.evaluate(text('failure-message')),
      'a2.png: 9x8, the first frame (a1.png) is 8x8: frames must share one size; nothing was prepared');
    assert.strictEqual(await browser.evaluate(visible('download-button')), false);
  } finally {
    await browser.close();
  }
});

test('screenshots of the page preparing PNG frames, 1280 and 360 px wide', async () => {
  for (const width of [1280, 360]) {
    const browser = await Browser.open(chromium, { width, height: 900 });
    try {
      await browser.navigate('file://' + page);
      await prepareAndBuild(browser, pngFrames, { 'opt-dither': 'ordered' });
      await browser.waitFor("(d => d && d.getElementById('picture'))(document.getElementById('viewer').contentDocument)", 20000);
      await new Promise((r) => setTimeout(r, 300));
      await browser.screenshot(screenshot.replace(/\.png$/, '-' + width + '.png'));
      const sideways = await browser.evaluate('document.documentElement.scrollWidth - window.innerWidth');
      assert.ok(sideways <= 0, `at ${width} px the page is ${sideways} px wider than the window`);
    } finally {
      await browser.close();
    }
  }
});
