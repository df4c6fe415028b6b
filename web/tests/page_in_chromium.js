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
    // A red row keeps Build off and offers to take the picture away.
    assert.strictEqual(await browser.evaluate("document.getElementById('build-button').disabled"), true);
    assert.strictEqual(await browser.evaluate(visible('remove-unreadable')), true);
    assert.match(await browser.evaluate(text('build-blocker')), /^One picture marked in red cannot be read by FLIPR/);
    await browser.screenshot(screenshot.replace(/\.png$/, '-blocked.png'));
    // Built all the same (as a script may), FLIPR's message is explained.
    await browser.evaluate('FliprPage.build().catch(() => {})');
    await browser.waitFor(visible('failure'), 20000);
    assert.strictEqual(await browser.evaluate(text('failure-message')), 'Invalid Picture file "m04.clp"');
    assert.match(await browser.evaluate(text('failure-advice')), /same size and colour layout/);
    assert.strictEqual(await browser.evaluate(visible('download-button')), false);
    await browser.screenshot(screenshot.replace(/\.png$/, '-failure.png'));
    await browser.evaluate("document.getElementById('remove-unreadable').click()");
    await browser.waitFor("document.querySelectorAll('#picture-list tbody tr').length === 5 && " +
      "!document.getElementById('picture-list').textContent.includes('checking')", 20000);
    assert.strictEqual(await browser.evaluate("document.querySelectorAll('#picture-list tr.bad').length"), 0);
    assert.strictEqual(await browser.evaluate("document.getElementById('build-button').disabled"), false);
    assert.strictEqual(await browser.evaluate(visible('remove-unreadable')), false);
    assert.match(await browser.evaluate(text('picture-notes')), /^Removed \(FLIPR cannot read them\): m04\.clp\.$/);

    // A picture cut short says so once in its row.
    await browser.evaluate("document.getElementById('clear-button').click()");
    await browser.dropFiles('#drop-zone', folder('damaged'));
    await browser.waitFor("document.querySelectorAll('#picture-list tbody tr.bad').length === 1 && " +
      "!document.getElementById('picture-list').textContent.includes('checking')", 20000);
    const damaged = await browser.evaluate("[...document.querySelector('#picture-list tr.bad').cells[3].children]" +
      ".map((span) => span.textContent)");
    assert.strictEqual(damaged.length, 1, damaged.join(' | '));

    // Then other pictures through the file picker, from a folder that holds
    // an earlier build and a picture of another kind.
    await browser.evaluate("document.getElementById('clear-button').click()");
    const kept = fs.mkdtempSync(path.join(work, 'kept-'));
    for (const f of folder('gif')) fs.copyFileSync(f, path.join(kept, path.basename(f)));
    fs.writeFileSync(path.join(kept, 'g.xav'), Buffer.from([1, 0, 8, 0]));
    fs.writeFileSync(path.join(kept, 'g99.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]));
    await browser.setFiles('#file-input', fs.readdirSync(kept).sort().map((f) => path.join(kept, f)));
    await browser.waitFor("document.querySelectorAll('#picture-list tbody tr').length === 7 && " +
      "!document.getElementById('picture-list').textContent.includes('checking')", 20000);
    assert.strictEqual(await browser.evaluate(text('picture-notes')),
      'Left out (XAV files, which FLIPR builds and does not read): g.xav.');
    // A PNG picture is prepared before the build; this one is damaged, which
    // the browser's decoder finds at once.
    await browser.waitFor("document.querySelectorAll('#picture-list tr.bad').length === 1", 20000);
    assert.deepStrictEqual(await browser.evaluate("[...document.querySelectorAll('#picture-list tr.bad')]" +
      ".map((r) => r.cells[1].textContent + ': ' + r.cells[3].textContent)"),
    ['g99.png: The browser cannot decode this PNG picture: it is damaged or cut short.']);
    assert.strictEqual(await browser.evaluate(visible('prepare-box')), true);
    await browser.evaluate("document.getElementById('remove-unreadable').click()");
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

// The page's policy: nothing it does, nor anything put into it, reaches the
// network. A server on a loopback port counts what arrives; the page, a
// worker started from it and the viewer frame try every kind of request.
// Building and playing (the self-test above) work under the same policy.
test('nothing reaches a server from the page, its worker or its viewer', async () => {
  const http = require('node:http');
  let arrived = 0;
  const server = http.createServer((request, response) => { ++arrived; response.end('x'); });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = 'http://127.0.0.1:' + server.address().port + '/';
  // The counter counts: a request from here arrives.
  await new Promise((resolve) => http.get(url, (r) => r.resume().on('end', resolve)));
  assert.strictEqual(arrived, 1);
  arrived = 0;

  // Every way a page can ask for something, in the window `w`.
  const attempts = (w) => `((w, url) => {
    const d = w.document;
    w.__blocked = w.__blocked || 0;
    d.addEventListener('securitypolicyviolation', () => { w.__blocked++; });
    w.fetch(url + 'fetch').catch(() => {});
    const x = new w.XMLHttpRequest(); x.open('GET', url + 'xhr'); try { x.send(); } catch (e) {}
    new w.Image().src = url + 'image';
    const s = d.createElement('script'); s.src = url + 'script'; d.body.appendChild(s);
    const l = d.createElement('link'); l.rel = 'stylesheet'; l.href = url + 'style'; d.head.appendChild(l);
    const st = d.createElement('style'); st.textContent = '@import "' + url + 'import"; body { background: url(' + url + 'bg) }';
    d.head.appendChild(st);
    const f = d.createElement('iframe'); f.src = url + 'frame'; d.body.appendChild(f);
    try { w.navigator.sendBeacon(url + 'beacon', 'x'); } catch (e) {}
    try { new w.EventSource(url + 'events'); } catch (e) {}
    try { new w.WebSocket(url.replace('http', 'ws') + 'socket'); } catch (e) {}
    const worker = new w.Worker(w.URL.createObjectURL(new w.Blob(
      ["fetch('" + url + "worker').catch(() => {}); try { importScripts('" + url + "imported'); } catch (e) {}"],
      { type: 'text/javascript' })));
    return true;
  })`;
  const sequences = path.join(work, 'sequences-csp');
  assert.strictEqual(spawnSync(sequenceWriter, [sequences]).status, 0);
  const gifs = fs.readdirSync(path.join(sequences, 'gif')).sort().map((f) => path.join(sequences, 'gif', f));
  const browser = await Browser.open(chromium, { width: 1200, height: 900 });
  try {
    await browser.navigate('file://' + page);
    await browser.evaluate(attempts('window') + '(window, ' + JSON.stringify(url) + ')');
    // Build and play, then the same from inside the viewer frame.
    await browser.setFiles('#file-input', gifs);
    await browser.waitFor("!document.getElementById('build-button').disabled && " +
      "!document.getElementById('picture-list').textContent.includes('checking')", 20000);
    await browser.evaluate("document.getElementById('build-button').click()");
    await browser.waitFor("(d => d && d.getElementById('picture'))(document.getElementById('viewer').contentDocument)", 20000);
    await browser.evaluate("(w => { w.document.getElementById('last').click(); return w.document.getElementById('slider').value; })" +
      "(document.getElementById('viewer').contentWindow)");
    await browser.evaluate(attempts('frame') + "(document.getElementById('viewer').contentWindow, " + JSON.stringify(url) + ')');
    await new Promise((r) => setTimeout(r, 1500));
    assert.strictEqual(arrived, 0, arrived + ' requests reached the server');
    const blocked = await browser.evaluate("window.__blocked + document.getElementById('viewer').contentWindow.__blocked");
    assert.ok(blocked >= 10, 'the policy reported only ' + blocked + ' blocked requests');
    const policy = await browser.evaluate("document.querySelector('meta[http-equiv=Content-Security-Policy]').content");
    assert.match(policy, /default-src 'none'/);
  } finally {
    await browser.close();
    server.close();
  }
  assert.strictEqual(arrived, 0, arrived + ' requests reached the server');
});

// The page as a phone and a desktop show it, with a build and its viewer:
// nothing scrolls sideways, and the pictures can be chosen from the keyboard. The screenshots are left for a person to look at.
test('the page fits 360 and 1280 px wide windows', async () => {
  const sequences = path.join(work, 'sequences-widths');
  assert.strictEqual(spawnSync(sequenceWriter, [sequences]).status, 0);
  const gifs = fs.readdirSync(path.join(sequences, 'gif')).sort().map((f) => path.join(sequences, 'gif', f));
  for (const width of [360, 1280]) {
    const browser = await Browser.open(chromium, { width, height: 900 });
    try {
      await browser.navigate('file://' + page);
      // From the keyboard alone: the first Tab reaches "Choose pictures…",
      // and Enter opens the file chooser.
      await browser.send('Page.setInterceptFileChooserDialog', { enabled: true });
      const chooser = new Promise((resolve) => {
        browser.listeners.push((m) => { if (m.method === 'Page.fileChooserOpened') resolve(true); });
        setTimeout(() => resolve(false), 5000);
      });
      for (const type of ['keyDown', 'keyUp']) {
        await browser.send('Input.dispatchKeyEvent', { type, key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
      }
      assert.strictEqual(await browser.evaluate('document.activeElement.textContent'), 'Choose pictures…');
      await browser.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
      await browser.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
      assert.strictEqual(await chooser, true, 'Enter on "Choose pictures…" opened no file chooser');
      await browser.send('Page.setInterceptFileChooserDialog', { enabled: false });
      await browser.setFiles('#file-input', gifs);
      await browser.waitFor("!document.getElementById('build-button').disabled && " +
        "!document.getElementById('picture-list').textContent.includes('checking')", 20000);
      await browser.evaluate("document.getElementById('build-button').click()");
      await browser.waitFor("(d => d && d.getElementById('picture'))(document.getElementById('viewer').contentDocument)", 20000);
      await new Promise((r) => setTimeout(r, 300));
      const sideways = await browser.evaluate('document.documentElement.scrollWidth - window.innerWidth');
      assert.ok(sideways <= 0, `at ${width} px the page is ${sideways} px wider than the window`);
      const inner = await browser.evaluate("(d => d.documentElement.scrollWidth - d.documentElement.clientWidth)" +
        "(document.getElementById('viewer').contentDocument)");
      assert.ok(inner <= 0, `at ${width} px the viewer is ${inner} px wider than its frame`);
      await browser.screenshot(screenshot.replace(/\.png$/, '-' + width + '.png'));
    } finally {
      await browser.close();
    }
  }
});
