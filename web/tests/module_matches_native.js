// The browser module against the native program built from the same
// sources: for every picture format, option and failure, the same exit code,
// the same printed bytes and the same XAV file, byte for byte.
//
// The player library's checks and the viewer page made in the module equal
// the native library's too.
//
//   node module_matches_native.js MODULE_JS NATIVE_FLIPR SEQUENCE_WRITER PAGE_DATA
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const run = require('../flipr_run.js');
const { explainFailure } = require('../failures.js');

const [modulePath, nativeFlipr, sequenceWriter, nativePageData] = process.argv.slice(2).map((p) => path.resolve(p));
const createModule = require(modulePath);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'flipr-web-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
const sequences = path.join(work, 'sequences');
const made = spawnSync(sequenceWriter, [sequences], { encoding: 'latin1' });
assert.strictEqual(made.status, 0, made.stderr);

const folderFiles = (folder) => fs.readdirSync(path.join(sequences, folder)).sort()
  .map((name) => ({ name, bytes: fs.readFileSync(path.join(sequences, folder, name)) }));

function folderWith(files) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  for (const f of files) fs.writeFileSync(path.join(dir, f.name), f.bytes);
  return dir;
}

// The native program in a fresh folder holding the same files.
function runNative(files, args) {
  const dir = folderWith(files);
  const result = spawnSync(nativeFlipr, args, { cwd: dir });
  const wanted = run.outputName(args);
  const xavPath = wanted && path.join(dir, wanted);
  const xav = xavPath && fs.existsSync(xavPath) && !files.some((f) => f.name === wanted)
    ? fs.readFileSync(xavPath) : null;
  return { exitCode: result.status, printed: result.stdout, xav };
}

async function expectSame(files, args) {
  const lines = [];
  const web = await run.runFlipr(createModule, { files, args, onLine: (l) => lines.push(l) });
  const native = runNative(files, args);
  const text = (b) => Buffer.from(b).toString('latin1');
  assert.strictEqual(text(web.printed), text(native.printed), 'printed bytes of ' + args.join(' '));
  assert.strictEqual(web.exitCode, native.exitCode, 'exit code of ' + args.join(' '));
  assert.deepStrictEqual(web.xav && Buffer.from(web.xav), native.xav, 'XAV file of ' + args.join(' '));
  // The lines streamed as they came make up everything printed.
  assert.strictEqual(lines.map(text).join(''), text(web.printed));
  return web;
}

const optionSets = [[], ['/x'], ['/s'], ['/d:2'], ['/2'], ['/s', '/x', '/d:1', '/2'], ['-X', '/D:3']];

test('every picture format with every option, named by pattern and by sequence', async (t) => {
  const folders = ['example', 'clip', 'gif', 'pcx16', 'pcx256', 'pic', 'bsave'];
  for (const folder of folders) {
    const files = folderFiles(folder);
    for (const options of optionSets) {
      await t.test(`${folder} ${options.join(' ')}`, async () => {
        const web = await expectSame(files, [...options, 'anim', '*']);
        assert.strictEqual(web.exitCode, 0, Buffer.from(web.printed).toString('latin1'));
        assert.ok(web.xav !== null);
      });
    }
    await t.test(`${folder} as a numbered sequence`, async () => {
      const word = run.namesWord(files.map((f) => f.name));
      assert.match(word, /\+\d+$/);
      await expectSame(files, ['Anim.XAV', word]);
    });
  }
});

test('names with spaces and capitals, handed over by the pattern', async () => {
  const files = folderFiles('gif').map((f, i) => ({ name: `Frame ${String(i + 1).padStart(2, '0')}.GIF`, bytes: f.bytes }));
  const word = run.namesWord(files.map((f) => f.name));
  assert.strictEqual(word, '*');
  const web = await expectSame(files, ['/x', 'Spaced', word]);
  assert.strictEqual(web.exitCode, 0);
  assert.match(Buffer.from(web.printed).toString('latin1'), /^frame 01\.gif vs frame 02\.gif /m);
});

test('failures print and end as natively, each with its advice', async (t) => {
  const example = folderFiles('example');
  // Many pictures of one pixel, named short or long.
  const tiny = (count, stem) => Array.from({ length: count }, (_, i) => ({
    name: stem + String(i).padStart(4, '0') + '.clp', bytes: Buffer.from([12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 7]) }));
  const cases = [
    ['usage without names', example, [], /^FLIPR {2}- XAV data generator$/],
    ['usage for an unknown option', example, ['/q', 'walk', '*'], /^FLIPR {2}- XAV data generator$/],
    ['a picture of another size', folderFiles('mixed'), ['anim', '*'], /^Invalid Picture file "m04.clp"$/],
    ['a damaged picture', folderFiles('damaged'), ['/x', 'anim', '*'], /^Invalid Picture file "d03.gif"$/],
    ['a missing picture', example, ['walk', 'walk01.clp', 'nothere.clp'], /^Invalid Picture file "nothere.clp"$/],
    ['more than thirty words', example, ['walk', ...Array(30).fill('walk01.clp')], /^Too many arguments$/],
    ['a pattern that matches nothing', example, ['walk', '*.gif'], /^FLIPR {2}- XAV data generator$/],
    ['pictures too large for memory', folderFiles('large'), ['big', '*'], /^External Memory allocation overflow, \d+k requested, {2}\d+k free$/],
    ['more names than fit', tiny(1500, 'a-rather-long-picture-name-'), ['many', '*'], /^ABORT:- TO MANY PARAMETERS!$/],
    ['more frames than the directory holds', tiny(800, 'f'), ['many', '*'], /^Internal Memory allocation overflow, /],
    ['an output that is a picture', example, ['WALK01.CLP', '*'], /^Output file "walk01.clp" is the picture "walk01.clp" of this run; /],
    ['an output name too long', example, ['o'.repeat(62), '*'], /^Error Writing to disk$/],
  ];
  for (const [name, files, args, message] of cases) {
    await t.test(name, async () => {
      const web = await expectSame(files, args);
      assert.notStrictEqual(web.exitCode, 0);
      const failure = explainFailure(Buffer.from(web.printed).toString('latin1'), web.exitCode);
      assert.ok(failure.known, name);
      assert.match(failure.message, message);
      assert.ok(failure.advice.length > 0);
    });
  }
  await t.test('the large pictures build in slow mode', async () => {
    assert.strictEqual((await expectSame(folderFiles('large'), ['/s', 'big', '*'])).exitCode, 0);
  });
});

test('each run starts from a fresh machine', async () => {
  // A failed run leaves nothing behind for the next one in the same page.
  const example = folderFiles('example');
  await expectSame(folderFiles('mixed'), ['anim', '*']);
  await expectSame(example, ['/s', '/x', 'walk', '*']);
  await expectSame(example, ['walk', '*']);
});

test('the example sequence made in the module equals the native one', async () => {
  const made = await run.makeExample(createModule);
  const native = folderFiles('example');
  assert.deepStrictEqual(made.map((f) => f.name), native.map((f) => f.name));
  made.forEach((f, i) => assert.ok(Buffer.from(f.bytes).equals(native[i].bytes), f.name));
});

test('the pictures\' checks in the module equal the native library\'s', async (t) => {
  for (const folder of ['example', 'clip', 'gif', 'pcx16', 'pcx256', 'pic', 'bsave', 'mixed', 'damaged']) {
    for (const words of [['*'], ['/2', '*']]) {
      await t.test(`${folder} ${words.join(' ')}`, async () => {
        const files = folderFiles(folder);
        const web = await run.checkPictures(createModule, { files, words });
        const native = spawnSync(nativePageData, ['checks', words.join(' ')], { cwd: folderWith(files), encoding: 'utf8' });
        assert.strictEqual(native.status, 0, native.stderr);
        assert.deepStrictEqual(web, JSON.parse(native.stdout));
        assert.strictEqual(web.pictures.length, words.includes('/2') ? 1 + Math.floor((files.length - 1) / 2) : files.length);
      });
    }
  }
  // What the page shows beside the pictures of the failing folders.
  const mixed = await run.checkPictures(createModule, { files: folderFiles('mixed'), words: ['*'] });
  assert.ok(mixed.flags.some((f) => f.startsWith('m04.clp: 30x24') && f.includes('flipr stops here')), mixed.flags.join('\n'));
  const damaged = await run.checkPictures(createModule, { files: folderFiles('damaged'), words: ['*'] });
  assert.deepStrictEqual(damaged.pictures.map((p) => p.readable), [true, true, false, true, true, true]);
});

test('the viewer page of a result equals the native one', async (t) => {
  for (const folder of ['example', 'gif', 'pcx16', 'pcx256', 'pic', 'bsave']) {
    for (const xor of [false, true]) {
      await t.test(`${folder}${xor ? ' /x' : ''}`, async () => {
        const files = folderFiles(folder);
        const args = [...(xor ? ['/x'] : []), 'anim', '*'];
        const built = await run.runFlipr(createModule, { files, args });
        assert.strictEqual(built.exitCode, 0);
        const page = await run.viewerPage(createModule,
          { files, xavName: built.xavName, xav: built.xav, firstPicture: files[0].name, xorFrames: xor });
        const dir = folderWith(files);
        assert.strictEqual(spawnSync(nativeFlipr, args, { cwd: dir }).status, 0);
        const native = spawnSync(nativePageData, ['viewer', 'anim.xav', files[0].name, xor ? '1' : '0', 'view.html'],
          { cwd: dir, encoding: 'utf8' });
        assert.strictEqual(native.status, 0, native.stderr);
        assert.strictEqual(page, fs.readFileSync(path.join(dir, 'view.html'), 'utf8'));
        assert.ok(page.includes(`"xorFrames":${xor}`));
      });
    }
  }
});
