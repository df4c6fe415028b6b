// The viewer page: shows an XAV animation embedded in the page (the file,
// the first picture's planes and the colour table, in the `xav-data`
// element) with the decoder of xav_player.js, and offers playback controls,
// a chart of frame sizes and the directory.
//
// Address fragments: `#selftest` plays the whole file at once and writes one
// line per state into the `selftest` element (see XavPlayer.selfTest);
// `#frame=K` opens paused at state K. Otherwise the animation starts playing.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);

  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  function readData() {
    const data = JSON.parse($('xav-data').textContent);
    return {
      xavBytes: fromBase64(data.xav),
      firstPlanes: fromBase64(data.first),
      palette: fromBase64(data.palette),
      width: data.width,
      height: data.height,
      bitsPerPixel: data.bitsPerPixel,
      planes: data.planes,
      xorFrames: data.xorFrames,
      delayMs: data.delayMs,
    };
  }

  function showError(message) {
    const box = $('error');
    box.textContent = `This animation cannot be shown: ${message}`;
    box.hidden = false;
    for (const el of document.querySelectorAll('#controls button, #controls input, #controls select')) el.disabled = true;
  }

  function runSelfTest(input) {
    const out = $('selftest');
    out.hidden = false;
    try {
      const result = XavPlayer.selfTest(input, () => performance.now());
      out.textContent = result.lines.join('\n');
      const ms = result.frameMs;
      const mean = ms.length ? ms.reduce((a, b) => a + b, 0) / ms.length : 0;
      const max = ms.length ? Math.max(...ms) : 0;
      out.dataset.frameMsMean = mean.toFixed(3);
      out.dataset.frameMsMax = max.toFixed(3);
      const timing = $('selftest-timing');
      timing.textContent = `decoding one frame: mean ${mean.toFixed(3)} ms, slowest ${max.toFixed(3)} ms (${ms.length} frames)`;
      timing.hidden = false;
    } catch (e) {
      out.textContent = `error: ${e.message}`;
    }
  }

  const fmt = (n) => n.toLocaleString('en-US');

  class Viewer {
    constructor(input) {
      this.input = input;
      // A layout that no table can show is refused: the page never shows
      // false colours.
      const colours = XavPlayer.colourLayout(input.bitsPerPixel, input.planes);
      if (colours === 'unshowable') throw new XavPlayer.XavError(XavPlayer.unshowableText(input.bitsPerPixel, input.planes));
      this.trueColour = colours === 'true-colour';
      this.anim = new XavPlayer.Animation(input);
      this.frames = this.anim.xav.frames;
      this.count = this.anim.frameCount;
      this.image = new Uint8Array(input.width * input.height);
      this.palette32 = this.makePalette(input.palette);
      this.timer = 0;
      this.direction = 0; // 1 playing forwards, -1 backwards, 0 paused
      this.bounce = 1; // ping-pong's current heading
      this.scale = 1;

      const canvas = $('picture');
      canvas.width = input.width;
      canvas.height = input.height;
      this.context = canvas.getContext('2d');
      this.pixels = this.context.createImageData(input.width, input.height);
      this.pixels32 = new Uint32Array(this.pixels.data.buffer);

      this.describe();
      this.buildDirectory();
      this.wire();
      this.layout();
      this.show();
    }

    // Colour numbers to canvas pixels (RGBA bytes in memory order); numbers
    // beyond the table are black.
    makePalette(rgb) {
      const table = new Uint32Array(256);
      const view = new DataView(table.buffer);
      for (let i = 0; i < 256; i++) {
        const r = rgb[i * 3] ?? 0, g = rgb[i * 3 + 1] ?? 0, b = rgb[i * 3 + 2] ?? 0;
        view.setUint8(i * 4, r);
        view.setUint8(i * 4 + 1, g);
        view.setUint8(i * 4 + 2, b);
        view.setUint8(i * 4 + 3, 255);
      }
      return table;
    }

    describe() {
      const a = this.anim, xav = a.xav;
      const bodies = this.frames.reduce((s, f) => s + f.length, 0);
      $('summary').textContent = [
        `${a.width} × ${a.height} pixels`,
        `${a.bitsPerPixel} bit${a.bitsPerPixel > 1 ? 's' : ''} × ${a.planes} plane${a.planes > 1 ? 's' : ''}` +
          (this.trueColour ? (a.planes === 4 ? ' (true colour, the 4th plane not shown)' : ' (true colour)') : ''),
        `${fmt(this.count)} frame${this.count === 1 ? '' : 's'}`,
        a.xor ? 'XOR frames' : 'stored frames',
        `${fmt(xav.fileSize)} bytes (${fmt(bodies)} in frames)`,
      ].join(' · ');
      const slider = $('slider');
      slider.max = String(this.count);
      $('delay').value = String(this.input.delayMs || 100);
    }

    // The rectangle as the picture shows it: x, y from the top-left, clipped
    // to the picture (a rectangle of whole bytes may reach past the last pixel).
    shownRect(frame) {
      if (!frame || frame.width === 0) return null;
      const a = this.anim;
      const y = a.height - frame.top - frame.height;
      return { x: frame.left, y, w: Math.min(frame.width, a.width - frame.left), h: frame.height };
    }

    buildDirectory() {
      const body = $('directory').tBodies[0];
      const rows = [];
      for (const f of this.frames) {
        const tr = document.createElement('tr');
        const r = this.shownRect(f);
        const codes = this.anim.codeBytes[f.index - 1];
        const cells = [f.index, r ? r.x : 0, r ? r.y : 0, f.width, f.height, fmt(codes), fmt(f.length - codes),
          fmt(f.length), fmt(f.filePos), fmt(f.offset)];
        for (const c of cells) {
          const td = document.createElement('td');
          td.textContent = String(c);
          tr.appendChild(td);
        }
        if (!r) {
          tr.classList.add('empty');
          tr.title = 'the pictures match: nothing changes';
        }
        tr.addEventListener('click', () => this.go(f.index));
        rows.push(tr);
      }
      body.append(...rows);
      this.rows = rows;
    }

    wire() {
      $('first').addEventListener('click', () => this.go(0));
      $('last').addEventListener('click', () => this.go(this.count));
      $('step').addEventListener('click', () => this.go(this.anim.current + 1));
      $('step-back').addEventListener('click', () => this.go(this.anim.current - 1));
      $('play').addEventListener('click', () => this.toggle(1));
      $('play-back').addEventListener('click', () => this.toggle(-1));
      $('slider').addEventListener('input', (e) => this.go(Number(e.target.value)));
      $('delay').addEventListener('change', () => this.restartTimer());
      $('mode').addEventListener('change', () => { this.bounce = this.direction || 1; });
      $('zoom').addEventListener('change', () => this.layout());
      $('show-changed').addEventListener('change', () => this.showChanged());
      window.addEventListener('resize', () => this.layout());

      const sizes = $('sizes');
      sizes.addEventListener('click', (e) => { const k = this.barAt(e); if (k) this.go(k); });
      sizes.addEventListener('mousemove', (e) => this.describeBar(this.barAt(e)));
      sizes.addEventListener('mouseleave', () => this.describeBar(0));

      document.addEventListener('keydown', (e) => {
        if (e.altKey || e.ctrlKey || e.metaKey) return;
        const t = e.target;
        if (t && (t.tagName === 'SELECT' || (t.tagName === 'INPUT' && t.type === 'number'))) return;
        // Space on a focused button or box presses it, as everywhere else.
        if (e.key === ' ' && t && (t.tagName === 'BUTTON' || (t.tagName === 'INPUT' && t.type === 'checkbox'))) return;
        const actions = {
          ' ': () => this.toggle(this.direction || 1),
          ArrowRight: () => this.go(this.anim.current + 1),
          ArrowLeft: () => this.go(this.anim.current - 1),
          Home: () => this.go(0),
          End: () => this.go(this.count),
        };
        const action = actions[e.key];
        if (!action) return;
        e.preventDefault();
        action();
      });
    }

    // Fit: the largest whole number of screen pixels per picture pixel that
    // fits the window, and a picture wider than the window shrunk to its
    // width; else the chosen zoom, which scrolls inside its own area.
    layout() {
      const a = this.anim;
      const dpr = window.devicePixelRatio || 1;
      const zoom = $('zoom').value;
      let scale;
      let cssPerPixel;
      if (zoom === 'fit') {
        const area = $('stage-area');
        const availW = Math.max(area.clientWidth - 16, 1) * dpr;
        const availH = Math.max(window.innerHeight * 0.62, 120) * dpr;
        scale = Math.floor(Math.min(availW / a.width, availH / a.height));
        if (scale >= 1) cssPerPixel = scale / dpr;
        else {
          scale = 1;
          cssPerPixel = Math.min(availW / a.width, 1) / dpr;
        }
      } else {
        scale = Math.max(1, Math.round(Number(zoom) * dpr));
        cssPerPixel = scale / dpr;
      }
      this.scale = scale;
      this.cssPerPixel = cssPerPixel;
      const canvas = $('picture');
      canvas.style.width = `${a.width * this.cssPerPixel}px`;
      canvas.style.height = `${a.height * this.cssPerPixel}px`;
      this.showChanged();
      this.drawSizes();
    }

    go(k) {
      if (this.count === 0) return;
      this.anim.seek(k);
      this.show();
    }

    show() {
      const a = this.anim;
      if (this.trueColour) {
        a.rgbaImage(this.pixels.data);
      } else {
        a.indexImage(this.image);
        const out = this.pixels32, pal = this.palette32, img = this.image;
        for (let i = 0; i < img.length; i++) out[i] = pal[img[i]];
      }
      this.context.putImageData(this.pixels, 0, 0);

      const k = a.current;
      $('slider').value = String(k);
      $('position').textContent = k === 0 ? `first picture · 0 of ${this.count}` : `frame ${k} of ${this.count}`;
      const frame = a.frameFor(k);
      const rect = this.shownRect(frame);
      let info;
      if (k === 0) info = 'The first picture, before any frame.';
      else if (!rect) info = `Frame ${k}: the pictures match, nothing changes (0 bytes).`;
      else {
        const codes = a.codeBytes[k - 1];
        const alignment = frame.length > codes ? ` + ${fmt(frame.length - codes)} of alignment` : '';
        info = `Frame ${k} changes ${frame.width} × ${frame.height} pixels at (${rect.x}, ${rect.y}): ${fmt(codes)} bytes of codes${alignment}.`;
      }
      $('frame-info').textContent = info;
      this.showChanged();
      this.markRow(k);
      this.drawSizes();
      $('step-back').disabled = k === 0;
      $('first').disabled = k === 0;
      $('step').disabled = k === this.count;
      $('last').disabled = k === this.count;
    }

    showChanged() {
      const box = $('changed');
      const rect = this.shownRect(this.anim.frameFor(this.anim.current));
      if (!rect || !$('show-changed').checked) {
        box.hidden = true;
        return;
      }
      const s = this.cssPerPixel;
      box.style.left = `${rect.x * s}px`;
      box.style.top = `${rect.y * s}px`;
      box.style.width = `${rect.w * s}px`;
      box.style.height = `${rect.h * s}px`;
      box.hidden = false;
    }

    markRow(k) {
      if (this.currentRow) this.currentRow.classList.remove('current');
      this.currentRow = k > 0 ? this.rows[k - 1] : null;
      if (!this.currentRow) return;
      this.currentRow.classList.add('current');
      const scroller = $('directory-scroll');
      const row = this.currentRow;
      if (row.offsetTop < scroller.scrollTop + 24 || row.offsetTop + row.offsetHeight > scroller.scrollTop + scroller.clientHeight) {
        scroller.scrollTop = row.offsetTop - scroller.clientHeight / 2;
      }
    }

    // --- Playing -------------------------------------------------------------

    toggle(direction) {
      if (this.direction === direction) {
        this.pause();
        return;
      }
      if (this.count === 0) return;
      // Playing on from the end it would stop at starts again from the other end.
      const k = this.anim.current;
      if ($('mode').value === 'once' && k === (direction > 0 ? this.count : 0)) this.go(direction > 0 ? 0 : this.count);
      this.direction = direction;
      this.bounce = direction;
      this.markPlaying();
      this.restartTimer();
    }

    pause() {
      this.direction = 0;
      clearTimeout(this.timer);
      this.timer = 0;
      this.markPlaying();
    }

    // The play buttons show, and say to a screen reader, what a press does.
    markPlaying() {
      const forwards = this.direction === 1, backwards = this.direction === -1;
      $('play').classList.toggle('active', forwards);
      $('play-back').classList.toggle('active', backwards);
      $('play').setAttribute('aria-label', forwards ? 'Pause' : 'Play');
      $('play-back').setAttribute('aria-label', backwards ? 'Pause' : 'Play backwards');
    }

    restartTimer() {
      clearTimeout(this.timer);
      if (!this.direction) return;
      const delay = Math.max(10, Number($('delay').value) || 100);
      this.timer = setTimeout(() => { this.tick(); this.restartTimer(); }, delay);
    }

    tick() {
      const mode = $('mode').value;
      const k = this.anim.current;
      const heading = mode === 'pingpong' ? this.bounce : this.direction;
      let next = k + heading;
      if (next < 0 || next > this.count) {
        if (mode === 'once') {
          this.pause();
          return;
        }
        if (mode === 'pingpong') {
          this.bounce = -heading;
          next = k - heading;
        } else {
          next = heading > 0 ? 0 : this.count;
        }
      }
      this.go(next);
    }

    // --- Frame sizes chart -----------------------------------------------------

    drawSizes() {
      const canvas = $('sizes');
      const dpr = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(canvas.clientWidth * dpr));
      const h = Math.round(120 * dpr);
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      const g = canvas.getContext('2d');
      const style = getComputedStyle(document.documentElement);
      g.clearRect(0, 0, w, h);
      const n = this.count;
      if (n === 0) return;
      const largest = Math.max(1, ...this.frames.map((f) => f.length));
      // Bars share the width, but no wider than 40 pixels, so a short
      // animation does not look like a few huge blocks.
      const barW = Math.min(w / n, 40 * dpr);
      canvas.dataset.barWidth = String(barW / dpr);
      const gap = barW > 4 ? 1 : 0;
      const accent = style.getPropertyValue('--accent').trim() || '#0a66c2';
      const current = style.getPropertyValue('--current').trim() || '#e8590c';
      const muted = style.getPropertyValue('--muted').trim() || '#888';
      const padding = style.getPropertyValue('--padding').trim() || '#ccc';
      const height = (bytes) => (bytes / largest) * (h - 2 * dpr);
      for (let i = 0; i < n; i++) {
        const f = this.frames[i];
        const x = i * barW, bw = Math.max(1, barW - gap);
        if (!f.length) {
          g.fillStyle = muted;
          g.fillRect(x, h - 3 * dpr, bw, 3 * dpr);
          continue;
        }
        // The frame's codes, and above them its alignment bytes.
        const codesH = Math.max(2 * dpr, height(this.anim.codeBytes[i]));
        const totalH = Math.max(codesH, height(f.length));
        g.fillStyle = padding;
        g.fillRect(x, h - totalH, bw, totalH - codesH);
        g.fillStyle = i + 1 === this.anim.current ? current : accent;
        g.fillRect(x, h - codesH, bw, codesH);
      }
    }

    barAt(event) {
      const canvas = $('sizes');
      const box = canvas.getBoundingClientRect();
      if (this.count === 0 || box.width === 0) return 0;
      const k = Math.floor((event.clientX - box.left) / Number(canvas.dataset.barWidth)) + 1;
      return k >= 1 && k <= this.count ? k : 0;
    }

    describeBar(k) {
      const f = k ? this.frames[k - 1] : null;
      const r = this.shownRect(f);
      const codes = k ? this.anim.codeBytes[k - 1] : 0;
      const alignment = f && f.length > codes ? ` + ${fmt(f.length - codes)} alignment` : '';
      const aligned = this.frames.some((x, i) => x.length > this.anim.codeBytes[i]);
      $('sizes-info').textContent = !f ? `largest frame ${fmt(Math.max(0, ...this.frames.map((x) => x.length)))} bytes` +
          (aligned ? '; light: alignment bytes after the codes' : '')
        : r ? `frame ${k}: ${fmt(codes)} bytes of codes${alignment}, ${f.width} × ${f.height} at ${r.x},${r.y}`
          : `frame ${k}: the pictures match (0 bytes)`;
    }
  }

  let input;
  try {
    input = readData();
  } catch (e) {
    showError(`the page's data is damaged (${e.message})`);
    return;
  }
  if (location.hash === '#selftest') runSelfTest(input);
  let viewer;
  try {
    viewer = new Viewer(input);
  } catch (e) {
    showError(e.message);
    return;
  }
  viewer.describeBar(0);
  const start = /^#frame=(\d+)$/.exec(location.hash);
  if (start) viewer.go(Number(start[1]));
  else if (location.hash !== '#selftest' && viewer.count > 0) viewer.toggle(1);
})();
