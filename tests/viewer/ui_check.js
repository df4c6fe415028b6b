// Drives a viewer page as a user would, for the page tests: the test inserts
// this script (after `uiExpected`, the hash of every state's index image) at
// the end of a copy of the page and reads the lines it writes into
// <pre id="uicheck">: "ok WHAT" or "FAIL WHAT: why", then "finished".
(function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const out = document.createElement('pre');
  out.id = 'uicheck';
  document.body.appendChild(out);
  const log = (line) => { out.textContent += line + '\n'; };
  const expected = window.uiExpected;
  const last = expected.length - 1;

  // The colour number of every pixel the canvas shows, mapped back through
  // the page's colour table, hashed like the self-test.
  const data = JSON.parse($('xav-data').textContent);
  const rgb = Uint8Array.from(atob(data.palette), (c) => c.charCodeAt(0));
  const byColour = new Map();
  for (let i = 0; i * 3 < rgb.length; i++) byColour.set((rgb[i * 3] << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2], i);
  function shownHash() {
    const canvas = $('picture');
    const px = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const index = new Uint8Array(canvas.width * canvas.height);
    for (let i = 0; i < index.length; i++) index[i] = byColour.get((px[i * 4] << 16) | (px[i * 4 + 1] << 8) | px[i * 4 + 2]) ?? 255;
    return XavPlayer.hex8(XavPlayer.fnv1a(index));
  }
  function expectState(what, k) {
    const problems = [];
    if (shownHash() !== expected[k]) problems.push(`the canvas does not show state ${k}`);
    if ($('slider').value !== String(k)) problems.push(`the slider is at ${$('slider').value}, not ${k}`);
    if (!$('position').textContent.endsWith(` ${k} of ${last}`)) problems.push(`position reads "${$('position').textContent}"`);
    log(problems.length ? `FAIL ${what}: ${problems.join('; ')}` : `ok ${what}`);
  }
  const key = (k) => document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  const click = (id) => $(id).click();
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Waits until the condition holds, on a loaded machine too; fails after 10 s.
  async function until(what, condition) {
    for (const start = Date.now(); !condition(); await wait(5)) {
      if (Date.now() - start > 10000) throw new Error(`timed out waiting: ${what}`);
    }
  }
  const playing = () => $('play').classList.contains('active') || $('play-back').classList.contains('active');

  async function run() {
    expectState('opens at the first picture', 0);
    click('step'); expectState('step on', 1);
    key('ArrowRight'); expectState('right arrow', 2);
    click('step-back'); expectState('step back', 1);
    click('last'); expectState('last', last);
    key('ArrowLeft'); expectState('left arrow from the last', last - 1);
    key('Home'); expectState('Home', 0);
    key('End'); expectState('End', last);
    click('first'); expectState('first', 0);
    const slider = $('slider');
    slider.value = '3';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    expectState('slider', 3);

    const bars = $('sizes').getBoundingClientRect();
    const barWidth = Number($('sizes').dataset.barWidth);
    $('sizes').dispatchEvent(new MouseEvent('click', { clientX: bars.left + barWidth * 1.5, clientY: bars.top + 5, bubbles: true }));
    expectState('click on the second bar', 2);
    $('directory').tBodies[0].rows[3].click();
    expectState('click on the fourth directory row', 4);
    if (!$('directory').tBodies[0].rows[3].classList.contains('current')) log('FAIL the current row is not marked');

    const box = $('changed');
    const frame = XavPlayer.parseXav(Uint8Array.from(atob(data.xav), (c) => c.charCodeAt(0))).frames[3];
    const scale = parseFloat($('picture').style.width) / data.width;
    const wantTop = (data.height - frame.top - frame.height) * scale;
    if (box.hidden || Math.abs(parseFloat(box.style.top) - wantTop) > 0.01 || Math.abs(parseFloat(box.style.left) - frame.left * scale) > 0.01) {
      log(`FAIL changed rectangle: shown ${!box.hidden} at ${box.style.left},${box.style.top}, expected ${frame.left * scale}px,${wantTop}px`);
    } else log('ok changed rectangle');
    $('show-changed').click();
    log(box.hidden ? 'ok changed rectangle hidden' : 'FAIL changed rectangle stays when switched off');

    // Playing: record every state shown.
    const seen = [];
    new MutationObserver(() => seen.push(Number(slider.value))).observe($('position'), { childList: true, characterData: true, subtree: true });
    $('delay').value = '20';
    $('delay').dispatchEvent(new Event('change'));
    $('mode').value = 'once';
    click('first');
    await wait(0);
    seen.length = 0;
    key(' ');
    await until('playing to the end', () => !playing());
    expectState('play to the end and stop', last);
    if ($('play').classList.contains('active')) log('FAIL still playing after the end');
    log(seen.join(',') === Array.from({ length: last }, (_, i) => i + 1).join(',') ? 'ok played every state in order' : `FAIL played ${seen}`);

    await wait(0);
    seen.length = 0;
    click('play-back');
    await until('playing back to the start', () => !playing());
    expectState('play backwards to the start', 0);
    log(seen.join(',') === Array.from({ length: last }, (_, i) => last - 1 - i).join(',') ? 'ok played backwards in order' : `FAIL played back ${seen}`);
    click('play-back');
    expectState('playing backwards again from the start begins at the end', last);
    click('play-back');

    $('mode').value = 'pingpong';
    $('mode').dispatchEvent(new Event('change'));
    click('first');
    await wait(0);
    seen.length = 0;
    const want = [];
    for (let k = 1; k <= last; k++) want.push(k);
    for (let k = last - 1; k >= 0; k--) want.push(k);
    want.push(1);
    click('play');
    await until('ping-pong there and back', () => seen.length >= want.length);
    key(' ');
    log(seen.slice(0, want.length).join(',') === want.join(',') ? 'ok ping-pong' : `FAIL ping-pong played ${seen}`);
    const after = seen.length;
    await wait(100);
    log(seen.length === after ? 'ok space pauses' : 'FAIL space did not pause');

    $('mode').value = 'loop';
    click('last');
    await wait(0);
    seen.length = 0;
    click('play');
    await until('looping past the end', () => seen.length >= 2);
    click('play');
    log(seen[0] === 0 && seen[1] === 1 ? 'ok loop wraps to the first picture' : `FAIL loop played ${seen}`);
    log('finished');
  }
  run().catch((e) => log(`FAIL ${e.message}\nfinished`));
})();
