// The page in headless Chromium: opened as flipr.html#selftest it builds the
// example sequence through the same path as its Build button and prints, per
// build, the command words and the hashes of the printed bytes and the XAV
// file. Each must equal the native program's for the same command line.
// A screenshot of the page afterwards is left for a person to look at.
// The browser runs in real time (the worker does not keep virtual time).
//
//   node page_in_chromium.js CHROMIUM PAGE NATIVE_FLIPR NATIVE_MAKE_EXAMPLE SEQUENCE_WRITER SCREENSHOT
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const run = require('../flipr_run.js');
const { Browser } = require('./headless.js');

const [chromium, page, nativeFlipr, makeExample, sequenceWriter, screenshot] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'flipr-page-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

function native(args) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  const made = spawnSync(makeExample, [dir], { encoding: 'latin1' });
  assert.strictEqual(made.status, 0, made.stderr);
  const result = spawnSync(nativeFlipr, args, { cwd: dir });
  const xavPath = path.join(dir, run.outputName(args));
  return { out: run.fnv1a(result.stdout), xav: fs.existsSync(xavPath) ? run.fnv1a(fs.readFileSync(xavPath)) : 'none' };
}

test('the self-test lines equal the native program results, and the page after it', async () => {
  const browser = await Browser.open(chromium, { width: 1200, height: 900 });
  let text;
  try {
    await browser.navigate('file://' + page + '#selftest');
    text = await browser.waitFor(
      "(t => /^(done|error)/m.test(t) && t)(document.getElementById('selftest').textContent)", 60000);
    // The viewer shows the last build, held at its first picture.
    const viewer = await browser.evaluate("(d => d && d.getElementById('picture') && [d.getElementById('title')" +
      ".textContent, d.getElementById('slider').value])(document.getElementById('viewer').contentDocument)");
    assert.deepStrictEqual(viewer, ['walk.xav', '0']);
    fs.rmSync(screenshot, { force: true });
    await browser.screenshot(screenshot);
  } finally {
    await browser.close();
  }
  const lines = text.split('\n').filter((l) => l);
  assert.strictEqual(lines[lines.length - 1], 'done', 'the self-test did not finish:\n' + lines.join('\n'));
  const builds = [];
  for (let i = 0; i + 2 < lines.length; i += 3) {
    const [runLine, outLine, xavLine] = lines.slice(i, i + 3);
    assert.match(runLine, /^run /);
    const args = runLine.slice(4).split(' ');
    const expected = native(args);
    assert.strictEqual(outLine, 'out ' + expected.out, 'printed bytes of ' + runLine);
    assert.strictEqual(xavLine, 'xav ' + expected.xav, 'XAV file of ' + runLine);
    assert.notStrictEqual(expected.xav, 'none', runLine + ' wrote no XAV file');
    builds.push(args);
  }
  assert.strictEqual(builds.length * 3 + 1, lines.length, lines.join('\n'));
  assert.ok(builds.some((a) => !a.includes('/x')), 'no plain build');
  assert.ok(builds.some((a) => a.includes('/x')), 'no /x build');
  assert.ok(fs.statSync(screenshot).size > 0);
});

// A user's way through the page: pictures dropped on the page, the checks
// beside them, a build that fails with FLIPR's message and advice,
// then one that succeeds, its download and the PNG of the viewer's picture.
test('a user chooses pictures, builds, downloads and exports a frame', async () => {
  const sequences = path.join(work, 'sequences');
  const made = spawnSync(sequenceWriter, [sequences], { encoding: 'latin1' });
  assert.strictEqual(made.status, 0, made.stderr);
  const folder = (name) => fs.readdirSync(path.join(sequences, name)).sort().map((f) => path.join(sequences, name, f));
  const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
  const text = (id) => `document.getElementById('${id}').textContent`;
  const visible = (id) => `!document.getElementById('${id}').hidden`;
  const browser = await Browser.open(chromium, { width: 1200, height: 900 });
  try {
    await browser.downloadInto(downloads);
    await browser.navigate('file://' + page);

    await browser.dropFiles('#drop-zone', folder('mixed'));
    await browser.waitFor("document.querySelectorAll('#picture-list tbody tr').length === 6 && " +
      "!document.getElementById('picture-list').textContent.includes('checking')", 20000);
    const marked = await browser.evaluate("[...document.querySelectorAll('#picture-list tbody tr')]" +
      ".map((r) => r.className + ' ' + r.cells[3].textContent)");
    assert.match(marked[3], /^bad .*30x24.*flipr stops here/, marked.join('\n'));
    assert.ok(marked.every((m, i) => i === 3 || m.startsWith(' clip')), marked.join('\n'));
    await browser.evaluate("document.getElementById('build-button').click()");
    await browser.waitFor(visible('failure'), 20000);
    assert.strictEqual(await browser.evaluate(text('failure-message')), 'Invalid Picture file "m04.clp"');
    assert.match(await browser.evaluate(text('failure-advice')), /same size and colour layout/);
    assert.strictEqual(await browser.evaluate(visible('download-button')), false);
    await browser.screenshot(screenshot.replace(/\.png$/, '-failure.png'));

    // Then other pictures through the file picker.
    await browser.evaluate("document.getElementById('clear-button').click()");
    await browser.setFiles('#file-input', folder('gif'));
    await browser.waitFor("document.querySelectorAll('#picture-list tbody tr').length === 6 && " +
      "document.querySelector('#picture-list tbody td:nth-child(2)').textContent === 'g01.gif'", 20000);
    await browser.evaluate("document.getElementById('opt-xor').click()");
    assert.strictEqual(await browser.evaluate(text('command-line')), 'flipr /x g g01.gif+6');
    await browser.waitFor("!document.getElementById('build-button').disabled", 20000);
    await browser.evaluate("document.getElementById('build-button').click()");
    await browser.waitFor(visible('download-button') + " && " + visible('viewer-section') +
      " && document.getElementById('viewer').contentDocument.getElementById('picture')", 20000);
    await browser.evaluate("document.getElementById('download-button').click()");
    await browser.evaluate("document.getElementById('png-button').click()");
    const saved = (name) => fs.existsSync(path.join(downloads, name));
    for (let i = 0; i < 100 && !(saved('g.xav') && fs.readdirSync(downloads).some((n) => /^g-\d+\.png$/.test(n))); ++i) {
      await new Promise((r) => setTimeout(r, 100));
    }
    await browser.screenshot(screenshot.replace(/\.png$/, '-built.png'));
  } finally {
    await browser.close();
  }
  // The download is the native program's file; the PNG has the picture's size.
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  for (const f of folder('gif')) fs.copyFileSync(f, path.join(dir, path.basename(f)));
  assert.strictEqual(spawnSync(nativeFlipr, ['/x', 'g', 'g01.gif+6'], { cwd: dir }).status, 0);
  assert.ok(fs.readFileSync(path.join(downloads, 'g.xav')).equals(fs.readFileSync(path.join(dir, 'g.xav'))));
  const png = fs.readFileSync(path.join(downloads, fs.readdirSync(downloads).find((n) => n.endsWith('.png'))));
  assert.strictEqual(png.toString('latin1', 1, 4), 'PNG');
  assert.deepStrictEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [48, 30]);
});

// A PCX of 8 bits in `planes` planes: each plane's part of a line in turn,
// run-length encoded as PCX encodes (a byte with both top bits set goes as
// a run of one). `value(x, y, plane)` gives the bytes.
function pcxFile(width, height, planes, value) {
  const header = Buffer.alloc(128);
  header[0] = 0x0a;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  header.writeUInt16LE(width - 1, 8);
  header.writeUInt16LE(height - 1, 10);
  header[65] = planes;
  header.writeUInt16LE(width, 66);
  const data = [];
  for (let y = 0; y < height; y++) {
    for (let p = 0; p < planes; p++) {
      for (let x = 0; x < width; x++) {
        const v = value(x, y, p);
        if ((v & 0xc0) === 0xc0) data.push(0xc1);
        data.push(v);
      }
    }
  }
  return Buffer.concat([header, Buffer.from(data)]);
}

// The viewer inside flipr.html shows true-colour pictures in their colours,
// and a layout it cannot show as a message, never in false colours.
test('true colour plays in its colours; a layout without colours is named', async () => {
  const dir = fs.mkdtempSync(path.join(work, 'true-colour-'));
  const colour = (k) => (x, y, p) => [x * 15, y * 30, (x * y + 40 * k) % 256][p];
  const names = (stem) => [1, 2, 3].map((k) => path.join(dir, `${stem}${k}.pcx`));
  names('t').forEach((file, k) => fs.writeFileSync(file, pcxFile(16, 8, 3, colour(k))));
  names('d').forEach((file, k) => fs.writeFileSync(file, pcxFile(16, 8, 2, (x, y, p) => (x + y + k + p) % 200)));
  const browser = await Browser.open(chromium, { width: 1200, height: 900 });
  const viewer = "document.getElementById('viewer').contentDocument";
  try {
    await browser.navigate('file://' + page);
    await browser.setFiles('#file-input', names('t'));
    await browser.waitFor("!document.getElementById('build-button').disabled && " +
      "document.querySelectorAll('#picture-list tbody tr').length === 3", 20000);
    await browser.evaluate("document.getElementById('build-button').click()");
    await browser.waitFor(`!document.getElementById('viewer-section').hidden && ${viewer}.getElementById('picture')`,
      20000);
    const pixels = await browser.evaluate(`Array.from(${viewer}.getElementById('picture').getContext('2d')` +
      '.getImageData(0, 0, 16, 8).data)');
    const want = [];
    for (let y = 0; y < 8; y++) for (let x = 0; x < 16; x++) want.push(...[0, 1, 2].map((p) => colour(0)(x, y, p)), 255);
    assert.deepStrictEqual(pixels, want);
    assert.match(await browser.evaluate(`${viewer}.getElementById('summary').textContent`), /\(true colour\)/);

    await browser.evaluate("document.getElementById('clear-button').click()");
    await browser.setFiles('#file-input', names('d'));
    await browser.waitFor("!document.getElementById('build-button').disabled && " +
      "document.querySelector('#picture-list tbody td:nth-child(2)').textContent === 'd1.pcx'", 20000);
    await browser.evaluate("document.getElementById('build-button').click()");
    await browser.waitFor("!document.getElementById('viewer-problem').hidden", 20000);
    assert.strictEqual(await browser.evaluate("document.getElementById('viewer-problem').textContent"),
      'The animation cannot be shown: its pictures are 8 bits x 2 planes: 16-bit colour numbers, which no colour ' +
      'table can show (colour numbers of up to 8 bits can be shown, and 8 bits x 3 or 4 planes as true colour)');
  } finally {
    await browser.close();
  }
});
