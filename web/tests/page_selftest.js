// The page in headless Chromium: opened as flipr.html#selftest it builds the
// example sequence through the same path as its Build button and prints, per
// build, the command words and the hashes of the printed bytes and the XAV
// file. Each must equal the native program's for the same command line.
// A screenshot of the page afterwards is left for a person to look at.
// The browser runs in real time (the worker does not keep virtual time).
//
//   node page_selftest.js CHROMIUM PAGE NATIVE_FLIPR NATIVE_MAKE_EXAMPLE SCREENSHOT
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const run = require('../flipr_run.js');
const { Browser } = require('./headless.js');

const [chromium, page, nativeFlipr, makeExample, screenshot] = process.argv.slice(2).map((p) => path.resolve(p));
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
