// A viewer page at one window width, over the DevTools pipe: nothing may
// scroll sideways, "fit" fits the picture to the width, the control rows
// wrap inside the window, the play buttons' labels follow their state, and
// the controls work from the keyboard alone. Prints "ok WHAT" or
// "FAIL WHAT: why" lines, then "finished"; leaves a screenshot.
//
//   node layout_check.js CHROMIUM PAGE WIDTH SCREENSHOT
'use strict';
const path = require('node:path');
const { Browser } = require(path.join(__dirname, '../../web/tests/headless.js'));

const [chromium, page, widthText, screenshot] = process.argv.slice(2);
const width = Number(widthText);

async function main() {
  const browser = await Browser.open(chromium, { width, height: 800 });
  const log = (line) => process.stdout.write(line + '\n');
  const check = (what, problem) => log(problem ? `FAIL ${what}: ${problem}` : `ok ${what}`);
  const value = (expression) => browser.evaluate(expression);
  const key = async (k, code, keyCode, shift = false) => {
    for (const type of ['keyDown', 'keyUp']) {
      await browser.send('Input.dispatchKeyEvent', {
        type, key: k, code, windowsVirtualKeyCode: keyCode, modifiers: shift ? 8 : 0,
        text: type === 'keyDown' ? { ' ': ' ', Enter: '\r' }[k] : undefined,
      });
    }
  };
  const focused = () => value("document.activeElement && (document.activeElement.id || document.activeElement.tagName)");
  try {
    await browser.navigate('file://' + page + '#frame=0');
    await browser.waitFor("document.getElementById('picture').style.width !== ''", 10000);

    const sideways = await value('document.documentElement.scrollWidth - window.innerWidth');
    check('nothing scrolls sideways', sideways > 0 ? `the page is ${sideways} px wider than the window` : '');
    const fit = await value(`(() => {
      const c = document.getElementById('picture').getBoundingClientRect();
      const area = document.getElementById('stage-area').getBoundingClientRect();
      return { left: c.left, right: c.right, areaLeft: area.left, areaRight: area.right, width: c.width };
    })()`);
    check('fit keeps the picture inside its area',
      fit.left < fit.areaLeft - 0.5 || fit.right > fit.areaRight + 0.5 ? JSON.stringify(fit) : '');
    const outside = await value(`[...document.querySelectorAll('#controls button, #controls label, #controls input, #controls select')]
      .filter((e) => { const r = e.getBoundingClientRect(); return r.right > window.innerWidth + 0.5 || r.left < -0.5; })
      .map((e) => e.id || e.textContent.trim())`);
    check('every control is inside the window', outside.length ? outside.join(', ') : '');

    // The play button's label says what a press does.
    await value("document.getElementById('delay').value = '5000'; document.getElementById('delay').dispatchEvent(new Event('change'))");
    const labels = () => value("['play', 'play-back'].map((id) => document.getElementById(id).getAttribute('aria-label')).join('/')");
    const before = await labels();
    await value("document.getElementById('play').click()");
    const playing = await labels();
    await value("document.getElementById('play').click()");
    await value("document.getElementById('play-back').click()");
    const back = await labels();
    await value("document.getElementById('play-back').click()");
    const after = await labels();
    check('the play labels follow the state',
      [before, playing, back, after].join(' ') === 'Play/Play backwards Pause/Play backwards Play/Pause Play/Play backwards'
        ? '' : [before, playing, back, after].join(' '));

    // The keyboard alone: Tab reaches the controls in order, Enter and
    // space press the focused button, the arrows move the slider.
    await value("document.activeElement && document.activeElement.blur(); document.getElementById('first').click()");
    const order = [];
    for (let i = 0; i < 12; ++i) {
      await key('Tab', 'Tab', 9);
      order.push(await focused());
    }
    const wanted = ['step', 'play-back', 'play', 'last', 'slider', 'delay', 'mode', 'zoom', 'show-changed'];
    const reached = wanted.filter((id) => order.includes(id));
    check('Tab reaches the controls', reached.length === wanted.length ? '' : 'reached ' + order.join(', '));
    const position = () => value("document.getElementById('slider').value");
    await value("document.getElementById('last').focus()");
    await key(' ', 'Space', 32);
    const afterSpace = await position();
    const playingAfterSpace = await value("document.getElementById('play').classList.contains('active')");
    const count = await value("document.getElementById('slider').max");
    check('space presses the focused button',
      afterSpace === count && !playingAfterSpace ? '' : `at ${afterSpace} of ${count}, playing ${playingAfterSpace}`);
    await value("document.getElementById('first').focus()");
    await key('Enter', 'Enter', 13);
    check('Enter presses the focused button', (await position()) === '0' ? '' : 'at ' + (await position()));
    await value("document.getElementById('slider').focus()");
    await key('ArrowRight', 'ArrowRight', 39);
    check('the right arrow on the slider steps once', (await position()) === '1' ? '' : 'at ' + (await position()));
    await value("document.getElementById('play').focus()");
    await key('Enter', 'Enter', 13);
    const label = await value("document.getElementById('play').getAttribute('aria-label')");
    await key('Enter', 'Enter', 13);
    check('Enter on play plays and pauses', label === 'Pause' &&
      !(await value("document.getElementById('play').classList.contains('active')")) ? '' : 'label ' + label);
    const ring = await value("(b => b.matches(':focus-visible') ? getComputedStyle(b).outlineStyle : 'none')" +
      "(document.getElementById('play'))");
    check('the focused button shows a ring', ring !== 'none' ? '' : 'outline ' + ring);
    await browser.screenshot(screenshot);
  } finally {
    await browser.close();
  }
  log('finished');
}

main().catch((error) => {
  process.stdout.write(`FAIL ${error.message}\nfinished\n`);
});
