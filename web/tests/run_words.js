// The command words the page forms: options in the usage text's order, and
// the one word that names the pictures in the order FLIPR will read them.
//
//   node run_words.js NATIVE_FLIPR
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const run = require('../flipr_run.js');

const nativeFlipr = path.resolve(process.argv[2]);

test('names become a numbered sequence when counting gives exactly them, else a pattern', () => {
  const cases = [
    [['walk01.clp', 'walk02.clp', 'walk03.clp'], 'walk01.clp+3'],
    [['F08.gif', 'f09.GIF', 'f10.gif'], 'F08.gif+3'],          // letter case ignored, carry counts
    [['a1b9.pcx', 'a2b0.pcx'], 'a1b9.pcx+2'],
    [['f1.gif', 'f3.gif'], '*'],                                // a gap
    [['a.gif', 'b.gif'], '*'],                                  // no digits
    [['x1.gif'], '*'],
    [['f9.gif', 'f0.gif'], 'f9.gif+2'],                         // a lost carry, in FLIPR's order
    [['b.gif', 'a.gif'], null],                                 // neither order
    [['frame 1.gif', 'frame 2.gif'], '*'],                      // the command line would split them
    [['a*1.gif', 'a*2.gif'], '*'],                              // the first would read as a pattern
  ];
  for (const [names, word] of cases) assert.strictEqual(run.namesWord(names), word, names.join(' '));
});

test('options come first, in the order of the usage text', () => {
  const words = run.commandWords({ xor: true, slow: true, skip: true, sectors: 4, output: 'out', names: ['a1.gif', 'a2.gif'] });
  assert.deepStrictEqual(words, ['/s', '/x', '/d:4', '/2', 'out', 'a1.gif+2']);
  assert.deepStrictEqual(run.commandWords({ sectors: 0, output: 'o', names: ['b.gif', 'c.gif'] }), ['o', '*']);
});

test('the output name is found as the driver names it', () => {
  assert.strictEqual(run.outputName(['/x', '-d:2', 'Walk', 'a+2']), 'walk.xav');
  assert.strictEqual(run.outputName(['out.bin', '*']), 'out.bin');
  assert.strictEqual(run.outputName(['/x']), null);
});

test('the page lists names in the order the pattern gives them to FLIPR', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'flipr-order-'));
  try {
    // One picture of 1 x 1 pixel in the clip layout, under every name.
    const picture = Buffer.from([12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 7]);
    const names = ['B.clp', 'a.clp', 'a10.clp', 'a9.clp', 'A_1.clp', 'a.b.clp', 'Z1.CLP', 'a-2.clp', 'ab.clp'];
    for (const name of names) fs.writeFileSync(path.join(dir, name), picture);
    const result = spawnSync(nativeFlipr, ['out', '*'], { cwd: dir, encoding: 'latin1' });
    assert.strictEqual(result.status, 0, result.stdout);
    const read = [...result.stdout.matchAll(/^(\S+) vs (\S+)/gm)];
    const order = [read[0][1], ...read.map((m) => m[2])];
    assert.deepStrictEqual(names.slice().sort(run.compareNames).map((n) => n.toLowerCase()), order);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
