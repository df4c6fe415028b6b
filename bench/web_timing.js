// Times FLIPR on one picture sequence three ways: the native program (a
// whole process), the browser module in node (one run on a fresh instance,
// as the page's worker makes it: the code compiled once, each run a new
// instance with its own memory) and the page in headless Chromium (Build
// through its worker, from the request to the finished result). Runs are
// interleaved and the medians compared; the goals: the module within 1.6 x
// the native run, the page within 3 x. A table row each, with its goal.
//
//   node web_timing.js NATIVE_FLIPR MODULE_JS PAGE CHROMIUM DIRECTORY ROUNDS
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
// The constants the page's scripts take from the build's model.js.
require(process.env.FLIPR_MODEL_JS);
const run = require('../web/flipr_run.js');
const { Browser } = require('../web/tests/headless.js');

async function main() {
  const [nativeFlipr, modulePath, page, chromium, directory] = process.argv.slice(2, 7).map((p) => path.resolve(p));
  const rounds = Number(process.argv[7] || 9);
  const createModule = require(modulePath);
  // As web/worker.js does: the embedded code compiled once, instantiated
  // afresh for every run.
  let compiled = null;
  const moduleOptions = {
    instantiateWasm(imports, receiveInstance) {
      if (compiled === null) {
        const found = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(createModule.toString());
        if (!found) throw new Error('the module carries no embedded WebAssembly');
        compiled = WebAssembly.compile(Buffer.from(found[1], 'base64'));
      }
      compiled.then((code) => WebAssembly.instantiate(code, imports)).then((instance) => receiveInstance(instance));
      return {};
    },
  };
  const names = fs.readdirSync(directory).filter((n) => !n.endsWith('.xav')).sort(run.compareNames);
  const files = names.map((name) => ({ name, bytes: fs.readFileSync(path.join(directory, name)) }));
  const args = run.commandWords({ output: 'anim', names });

  const browser = await Browser.open(chromium);
  await browser.navigate('file://' + page);
  // The pictures go into the page as a user's drop would put them.
  await browser.evaluate(`FliprPage.addFiles(${JSON.stringify(files.map((f) => ({ name: f.name, b64: f.bytes.toString('base64') })))}
    .map((f) => ({ name: f.name, bytes: Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0)) })))`);
  await browser.evaluate("FliprPage.setOptions({ output: 'anim' })");
  const pageBuild = `(async () => { const t = performance.now(); const r = await FliprPage.build();
    return { ms: performance.now() - t, worker: r.result.milliseconds, exit: r.result.exitCode, xav: r.result.xav.length, args: r.args.join(' ') }; })()`;

  const native = [], node = [], chrome = [], worker = [];
  let check = null;
  for (let i = 0; i < rounds + 1; ++i) {
    let t = process.hrtime.bigint();
    const n = spawnSync(nativeFlipr, args, { cwd: directory });
    const nativeMs = Number(process.hrtime.bigint() - t) / 1e6;
    if (n.status !== 0) throw new Error('the native run failed: ' + n.stdout);

    t = process.hrtime.bigint();
    const w = await run.runFlipr(createModule, { files, args, moduleOptions });
    const nodeMs = Number(process.hrtime.bigint() - t) / 1e6;
    if (w.exitCode !== 0 || !Buffer.from(w.printed).equals(n.stdout)) throw new Error('the module run differs');

    const c = await browser.evaluate(pageBuild);
    if (c.exit !== 0 || c.args !== args.join(' ')) throw new Error('the page build differs: ' + JSON.stringify(c));
    check = c;
    if (i === 0) continue;  // the first round warms every cache
    native.push(nativeMs); node.push(nodeMs); chrome.push(c.ms); worker.push(c.worker);
  }
  await browser.close();

  const median = (v) => { const s = v.slice().sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
  const [a, b, c] = [median(native), median(node), median(chrome)];
  const row = (name, ms, goal, note) =>
    console.log(`| ${name} | ${ms.toFixed(1)} ms | ${a.toFixed(1)} ms | ${(ms / a).toFixed(2)}× | ≤ ${goal}× | ${ms <= goal * a ? 'met' : 'not met'} |${note}`);
  console.log(`${files.length} pictures, command: flipr ${args.join(' ')}; XAV ${check.xav} bytes; ${rounds} interleaved rounds, medians`);
  console.log('');
  console.log('| case | time | native process | ratio | goal | |');
  console.log('|---|---|---|---|---|---|');
  row('module in node, a fresh instance a run', b, 1.6, '');
  row('page in Chromium, Build through its worker', c, 3, ` ${median(worker).toFixed(1)} ms of it in the worker`);
}

main().catch((error) => { console.error(error.message); process.exit(1); });
