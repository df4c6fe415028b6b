// The page: pictures in, options, Build in the worker, the printed lines,
// failures with advice (failures.js), Download, the viewer. FliprRun
// (flipr_run.js) forms the command words; the worker runs FLIPR itself.
// Pictures that FLIPR does not take as they are (PNG, JPEG, animated GIFs,
// differing colour tables) are prepared first in the worker, as `xav
// prepare` prepares them, and the build reads the prepared pictures.
/* global FliprModel, FliprRun, FliprFailures */
(function () {
  'use strict';
  const $ = (id) => document.getElementById(id);

  // The longest name FLIPR takes, default extension included.
  const kNameMax = FliprModel.maxNameChars;

  const state = {
    pictures: [],       // { name, bytes }, in run order
    outputEdited: false,
    building: false,
    last: null,         // { args, result, settings } of the last build
    checks: null,       // the player library's report on the listed pictures
    checksFailed: '',
    viewer: null,       // a promise of the viewer frame shown for the last build
    prepared: null,     // { choice, pictures, options } of the last preparation
    serial: 0,          // counts the changes of the list
    probes: new WeakMap(), // PNG and JPEG pictures: { width, height } or { error } from the browser's decoder
  };

  // The prepared pictures' names: f001.gif, f002.gif, ...
  const kPreparedStem = 'f';

  // --- The worker -----------------------------------------------------------

  let worker = null;
  let nextId = 1;
  const pending = new Map();

  function startWorker() {
    const source = $('flipr-worker-source').textContent;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    worker = new Worker(url);
    worker.onmessage = (event) => {
      const message = event.data;
      const request = pending.get(message.id);
      if (!request) return;
      if (message.type === 'line' || message.type === 'progress') {
        if (request.onLine) request.onLine(message.type === 'line' ? message.bytes : message.text);
        return;
      }
      pending.delete(message.id);
      if (message.type === 'done') request.resolve(message.result);
      else request.reject(new Error(message.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      const error = new Error(event.message || 'the worker stopped');
      for (const request of pending.values()) request.reject(error);
      pending.clear();
      worker = null;
    };
  }

  function ask(message, onLine) {
    if (worker === null) startWorker();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, onLine });
      worker.postMessage(Object.assign({ id }, message));
    });
  }

  // --- Pictures -------------------------------------------------------------

  // Problems of a name that FLIPR could not take as it is; each blocks Build.
  // (Spaces and pattern characters are no problem: the command line names
  // such pictures by a pattern, which hands each name over whole.)
  function nameProblems(name, index) {
    const problems = [];
    if (!name.includes('.')) problems.push('has no extension: FLIPR would look for "' + name + '.pic". Rename it with its extension.');
    if (name.length > kNameMax) problems.push('is longer than ' + kNameMax + ' characters. Rename it shorter.');
    const folded = name.toLowerCase();
    if (state.pictures.some((p, i) => i !== index && p.name.toLowerCase() === folded)) {
      problems.push('differs from another name only in letter case; FLIPR ignores case and would read one of them twice. Remove one.');
    }
    return problems;
  }

  function noteAboutFiles(notes) {
    const box = $('picture-notes');
    box.hidden = notes.length === 0;
    box.textContent = notes.join(' ');
  }

  // Adds files given as { name, bytes }; a name already listed is replaced.
  function addFiles(files) {
    const notes = [];
    const hidden = [];
    const built = [];
    for (const file of files) {
      const name = file.name.replace(/^.*[\\/]/, '');
      if (name.startsWith('.')) { hidden.push(name); continue; }
      // An earlier build kept in the same folder is no picture.
      if (/\.xav$/i.test(name)) { built.push(name); continue; }
      const at = state.pictures.findIndex((p) => p.name === name);
      if (at >= 0) {
        state.pictures[at] = { name, bytes: file.bytes };
        notes.push('"' + name + '" was listed already and has been replaced.');
      } else {
        state.pictures.push({ name, bytes: file.bytes });
      }
    }
    if (hidden.length) notes.push('Left out (hidden files, which FLIPR never reads): ' + hidden.join(', ') + '.');
    if (built.length) notes.push('Left out (XAV files, which FLIPR builds and does not read): ' + built.join(', ') + '.');
    state.pictures.sort((a, b) => FliprRun.compareNames(a.name, b.name));
    noteAboutFiles(notes);
    picturesChanged();
  }

  function removePicture(index) {
    state.pictures.splice(index, 1);
    noteAboutFiles([]);
    picturesChanged();
  }

  function clearPictures() {
    state.pictures = [];
    noteAboutFiles([]);
    picturesChanged();
  }

  // "walk01.clp" gives "walk": the first name without extension and counter.
  function defaultOutputName() {
    if (state.pictures.length === 0) return 'anim';
    const stem = state.pictures[0].name.replace(/\.[^.]*$/, '').replace(/[-_ ]*[0-9]+$/, '');
    return /^[A-Za-z0-9_][A-Za-z0-9_-]*$/.test(stem) ? stem : 'anim';
  }

  async function readFileList(fileList) {
    const files = [];
    for (const file of fileList) files.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    return files;
  }

  // Files and folders of a drop, folders read through to their files. What
  // the drop holds must be taken before the first wait: the browser empties
  // it once the event is over.
  async function readDrop(dataTransfer) {
    const plain = Array.from(dataTransfer.files || []);
    const entries = [];
    for (const item of dataTransfer.items || []) {
      const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      if (entry) entries.push(entry);
    }
    if (!entries.some((entry) => entry.isDirectory)) return readFileList(plain);
    const files = [];
    const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));
    const readAll = (reader) => new Promise((resolve, reject) => {
      const all = [];
      const next = () => reader.readEntries((batch) => {
        if (batch.length === 0) resolve(all);
        else { all.push(...batch); next(); }
      }, reject);
      next();
    });
    const walk = async (entry) => {
      if (entry.isFile) {
        const file = await fileOf(entry);
        files.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
      } else if (entry.isDirectory) {
        for (const child of await readAll(entry.createReader())) await walk(child);
      }
    };
    for (const entry of entries) await walk(entry);
    return files;
  }

  // What the checks and the name say of one listed picture: its lines, each
  // 'ok', 'hint', 'warn' or 'bad', the row's colour, and whether the build
  // could not read it.
  function pictureStatus(picture, index) {
    if (preparing()) return preparedStatus(picture);
    const lines = [];
    const problems = nameProblems(picture.name, index);
    for (const problem of problems) lines.push(['bad', 'The name ' + problem]);
    let unreadable = false;
    let warned = false;
    const found = checksOf(picture);
    if (state.checksFailed) {
      lines.push(['warn', 'not checked']);
      warned = true;
    } else if (found === null) {
      lines.push(['hint', 'checking…']);
    } else {
      const { listing, flags, opened } = found;
      if (listing === null) lines.push(['hint', $('opt-skip').checked ? 'not used: /2 skips it' : 'not read']);
      else if (!listing.readable) {
        unreadable = true;
        // A kind of picture FLIPR does not read says what to do about it.
        lines.push(['bad', listing.note || listing.error]);
      } else {
        lines.push(['ok', listing.format + ' · ' + listing.width + ' × ' + listing.height + ' · ' + listing.bitsPerPixel +
          (listing.bitsPerPixel === 1 ? ' bit × ' : ' bits × ') + listing.planes + (listing.planes === 1 ? ' plane' : ' planes')]);
        if (listing.note) {
          lines.push(['warn', listing.note]);
          warned = true;
        }
      }
      for (const flag of flags) {
        const text = flag.slice(flag.toLowerCase().startsWith(opened.toLowerCase() + ': ') ? opened.length + 2 : 0);
        if (listing && !listing.readable && text === listing.error) continue;  // said once, above
        if (serious.test(flag)) {
          unreadable = true;
          lines.push(['bad', text]);
        } else {
          lines.push(['warn', text]);
          warned = true;
        }
      }
    }
    const row = problems.length || unreadable ? 'bad' : warned ? 'warn' : '';
    return { lines, row, unreadable };
  }

  // The same when the pictures are prepared first: only what keeps the
  // preparation from reading a picture counts, since FLIPR reads the
  // prepared ones (names, tables and sizes of its own).
  function preparedStatus(picture) {
    const kind = FliprRun.pictureKind(picture.bytes);
    if (kind === 'png' || kind === 'jpeg') {
      const probe = state.probes.get(picture);
      const label = kind.toUpperCase();
      if (probe === undefined) return { lines: [['hint', 'checking…']], row: '', unreadable: false };
      if (probe.error !== undefined) {
        return { lines: [['bad', 'The browser cannot decode this ' + label + ' picture: it is damaged or cut short.']], row: 'bad', unreadable: true };
      }
      return { lines: [['ok', label + ' · ' + probe.width + ' × ' + probe.height], ['hint', 'prepared before the build']], row: '', unreadable: false };
    }
    const found = checksOf(picture);
    if (state.checksFailed) return { lines: [['warn', 'not checked']], row: 'warn', unreadable: false };
    if (found === null) return { lines: [['hint', 'checking…']], row: '', unreadable: false };
    const { listing } = found;
    if (listing === null) return { lines: [['hint', 'not checked']], row: '', unreadable: false };
    if (!listing.readable) return { lines: [['bad', listing.note || listing.error]], row: 'bad', unreadable: true };
    const lines = [['ok', listing.format + ' · ' + listing.width + ' × ' + listing.height]];
    const images = imageCount(picture);
    lines.push(['hint', images > 1 ? images + ' images, each prepared as a picture of its own' : 'prepared before the build']);
    return { lines, row: '', unreadable: false };
  }

  function renderPictures() {
    const body = $('picture-list').querySelector('tbody');
    body.textContent = '';
    state.pictures.forEach((picture, index) => {
      const row = document.createElement('tr');
      const status = pictureStatus(picture, index);
      row.className = status.row;
      const cells = [String(index + 1), picture.name, picture.bytes.length.toLocaleString('en')];
      for (const text of cells) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.appendChild(cell);
      }
      const checks = document.createElement('td');
      checks.className = 'checks';
      for (const [kind, line] of status.lines) {
        const span = document.createElement('span');
        span.className = kind;
        span.textContent = line;
        checks.appendChild(span);
      }
      row.appendChild(checks);
      const remove = document.createElement('td');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Remove';
      button.setAttribute('aria-label', 'Remove ' + picture.name);
      button.addEventListener('click', () => removePicture(index));
      remove.appendChild(button);
      row.appendChild(remove);
      body.appendChild(row);
    });
    $('picture-list-box').hidden = state.pictures.length === 0;
    renderGeneralChecks();
    optionsChanged();
  }

  // The offer beside a disabled Build: the pictures the build could not read go.
  function removeUnreadable() {
    const unreadable = new Set(state.pictures.filter((p, i) => pictureStatus(p, i).unreadable));
    if (unreadable.size === 0) return;
    const names = [...unreadable].map((p) => p.name);
    state.pictures = state.pictures.filter((p) => !unreadable.has(p));
    noteAboutFiles(['Removed (FLIPR cannot read them): ' + names.join(', ') + '.']);
    picturesChanged();
  }

  // --- Preparing ----------------------------------------------------------------

  // Images of a GIF, as its check says ("x.gif holds 30 images; ..."); 1
  // for every other picture.
  function imageCount(picture) {
    const found = checksOf(picture);
    const note = found && found.listing ? found.listing.note : '';
    const held = /^.* holds ([0-9]+) images;/.exec(note || '');
    return held ? Number(held[1]) : 1;
  }

  // What makes the listed pictures need a preparation: PNG and JPEG
  // pictures, animated GIFs, pictures with another colour table than the
  // first; null when FLIPR takes them as they are.
  let needsKnown = { serial: -1, checks: null, needs: null };
  function prepareNeeds() {
    if (needsKnown.serial === state.serial && needsKnown.checks === state.checks) return needsKnown.needs;
    needsKnown = { serial: state.serial, checks: state.checks, needs: findNeeds() };
    return needsKnown.needs;
  }
  function findNeeds() {
    const foreign = {};
    let animated = 0;
    for (const picture of state.pictures) {
      const kind = FliprRun.pictureKind(picture.bytes);
      if (kind === 'png' || kind === 'jpeg') foreign[kind] = (foreign[kind] || 0) + 1;
      else if (kind === 'gif' && imageCount(picture) > 1) ++animated;
    }
    const tables = state.checks !== null && state.checks.tableNote !== '';
    if (!foreign.png && !foreign.jpeg && !animated && !tables) return null;
    return { foreign, animated, tables };
  }

  function preparing() { return prepareNeeds() !== null; }

  function prepareOptions() {
    const palette = $('opt-palette').value;
    return {
      colours: palette ? 0 : Number($('opt-colours').value),
      palette,
      dither: $('opt-dither').value,
      background: parseInt($('opt-background').value.slice(1), 16) || 0,
    };
  }

  const count = (n, one, many) => n + ' ' + (n === 1 ? one : many);

  // The frames the preparation will give: one per picture, each image of
  // an animated GIF.
  function expectedFrames() {
    return state.pictures.reduce((n, p) => n + imageCount(p), 0);
  }

  function renderPrepare() {
    const needs = prepareNeeds();
    $('prepare-box').hidden = needs === null;
    if (needs === null) return;
    const reasons = [];
    for (const kind of ['png', 'jpeg']) {
      const n = needs.foreign[kind] || 0;
      if (n) reasons.push(count(n, kind.toUpperCase() + ' picture', kind.toUpperCase() + ' pictures') + ', which FLIPR does not read');
    }
    if (needs.animated) reasons.push(count(needs.animated, 'animated GIF', 'animated GIFs') + ', of which FLIPR reads only the first image');
    if (needs.tables) reasons.push('pictures with another colour table than the first, which FLIPR would play with the first one\'s colours');
    $('prepare-reason').textContent = 'The list holds ' + reasons.join('; ') +
      '. Build prepares them first, as xav prepare does: every frame becomes a GIF picture, all with one colour table.';
    const options = prepareOptions();
    $('opt-colours').disabled = options.palette !== '';
    const frames = state.prepared ? state.prepared.pictures.length : expectedFrames();
    const digits = Math.max(3, String(frames).length);
    $('prepare-line').textContent = 'xav ' + FliprRun.prepareWords(state.pictures.map((p) => p.name), options,
      kPreparedStem + '%0' + digits + 'd.gif').map(FliprRun.shellWord).join(' ');
  }

  // The names the build reads: the prepared pictures' when the pictures
  // need preparing (those of the last preparation, else the ones it will
  // give), else the listed ones.
  function buildNames() {
    if (!preparing()) return state.pictures.map((p) => p.name);
    if (state.prepared) return state.prepared.pictures.map((p) => p.name);
    return FliprRun.preparedNames(expectedFrames(), kPreparedStem);
  }

  // What the preparation made, as xav prepare's summary says it.
  function preparedSummary(prepared) {
    const { choice, pictures, options } = prepared;
    const tiers = {
      lossless: 'lossless: every pixel keeps its own colour',
      fixed: 'fixed: the ' + options.palette + ' palette, each pixel its nearest colour',
      adaptive: 'adaptive: chosen from the ' + choice.shown.toLocaleString('en') + ' colours the frames show',
    };
    const dithering = { none: 'no dithering', ordered: 'ordered dithering', diffuse: 'error diffusion on changed pixels' };
    return 'Prepared ' + count(pictures.length, 'picture', 'pictures') + ', ' + pictures[0].name +
      (pictures.length > 1 ? ' to ' + pictures[pictures.length - 1].name : '') + ': ' + choice.width + ' × ' + choice.height +
      ', ' + choice.colours + ' colours in one table, ' + tiers[choice.tier] +
      (choice.tier === 'lossless' ? '' : ', ' + dithering[options.dither]) + '.';
  }

  // Runs the preparation in the worker; the prepared pictures, or null
  // after saying what went wrong.
  async function prepare() {
    const options = prepareOptions();
    $('prepare-result').hidden = true;
    const result = await ask({ type: 'prepare', files: state.pictures, options, stem: kPreparedStem }, (line) => {
      $('progress-text').textContent = 'Preparing: ' + line + '…';
    });
    if (result.error) {
      $('progress-text').textContent = 'The pictures could not be prepared.';
      $('failure-message').textContent = result.error;
      $('failure-advice').textContent = /must share one size/.test(result.error)
        ? 'Give every picture the size of the first (xav prepare --size WxH brings them all to one), or remove the odd one.'
        : 'Replace or remove that picture, then build again.';
      $('failure').hidden = false;
      return null;
    }
    state.prepared = { choice: result.choice, pictures: result.pictures, options };
    $('prepare-result').textContent = preparedSummary(state.prepared);
    $('prepare-result').hidden = false;
    renderPrepare();
    return result.pictures;
  }

  // --- Options and the command line -----------------------------------------

  function settings() {
    return {
      xor: $('opt-xor').checked,
      slow: $('opt-slow').checked,
      skip: $('opt-skip').checked,
      sectors: Number($('opt-sectors').value) || 0,
      output: $('output-name').value.trim(),
      names: buildNames(),
    };
  }

  function setOptions(options) {
    const skipWas = $('opt-skip').checked;
    $('opt-xor').checked = !!options.xor;
    $('opt-slow').checked = !!options.slow;
    $('opt-skip').checked = !!options.skip;
    $('opt-sectors').value = String(options.sectors || 0);
    if (options.output !== undefined) {
      $('output-name').value = options.output;
      state.outputEdited = true;
    }
    optionsChanged();
    if (skipWas !== $('opt-skip').checked) refreshChecks();
  }

  // What keeps the settings from making a sound command line, or null.
  function optionProblem(s) {
    const sectors = $('opt-sectors').value.trim();
    if (!/^[0-9]*$/.test(sectors) || Number(sectors) > 32767) return 'The sector count must be a whole number from 0 to 32767.';
    if (s.output === '') return 'Give the output file a name.';
    if (!/^[A-Za-z0-9_][A-Za-z0-9_.-]*$/.test(s.output)) {
      return 'Use letters, digits, "_", "-" and "." in the output name (no spaces or folders), starting with a letter or digit.';
    }
    const full = s.output.includes('.') ? s.output : s.output + FliprModel.outputExtension;
    if (full.length > kNameMax) return 'The output name is longer than ' + kNameMax + ' characters.';
    if (s.names.concat(state.pictures.map((p) => p.name)).some((n) => n.toLowerCase() === full.toLowerCase())) {
      return 'The output name "' + full + '" is the name of a picture; choose another.';
    }
    if (preparing() && !$('opt-palette').value) {
      const colours = $('opt-colours').value.trim();
      if (!/^[0-9]+$/.test(colours) || Number(colours) < 1 || Number(colours) > 256) return 'The colours must be a whole number from 1 to 256.';
    }
    return null;
  }

  function buildBlocker(s) {
    if (preparing()) {
      if (expectedFrames() < 2) return 'Add at least two pictures, or an animated GIF.';
      const unreadable = state.pictures.filter((p) => preparedStatus(p).unreadable).length;
      if (unreadable) return (unreadable === 1 ? 'One picture marked in red cannot be read: replace it, or remove it.'
        : unreadable + ' pictures marked in red cannot be read: replace them, or remove them.');
      return optionProblem(s);
    }
    if (state.pictures.length < 2) return 'Add at least two pictures.';
    if (state.pictures.some((p, i) => nameProblems(p.name, i).length)) return 'Rename or remove the pictures marked in red.';
    const unreadable = state.pictures.filter((p, i) => pictureStatus(p, i).unreadable).length;
    if (unreadable) {
      return (unreadable === 1 ? 'One picture marked in red cannot be read' : unreadable + ' pictures marked in red cannot be read') +
        ' by FLIPR: replace ' + (unreadable === 1 ? 'it' : 'them') + ', or remove ' + (unreadable === 1 ? 'it.' : 'them.');
    }
    if (s.skip && state.pictures.length < 3) return 'Skipping every other picture needs at least three pictures.';
    return optionProblem(s);
  }

  function optionsChanged() {
    const s = settings();
    const problem = optionProblem(s);
    $('option-problem').hidden = problem === null;
    $('option-problem').textContent = problem || '';
    $('command-line').textContent = 'flipr ' + FliprRun.commandWords(s).join(' ');
    renderPrepare();
    const blocker = buildBlocker(s);
    $('build-blocker').textContent = blocker || '';
    $('build-blocker').hidden = blocker === null;
    $('build-button').disabled = state.building || blocker !== null;
    const unreadable = state.pictures.some((p, i) => pictureStatus(p, i).unreadable);
    $('remove-unreadable').hidden = !unreadable || state.building;
  }

  function picturesChanged() {
    ++state.serial;
    state.prepared = null;
    $('prepare-result').hidden = true;
    if (!state.outputEdited) $('output-name').value = defaultOutputName();
    renderPictures();
    optionsChanged();
    refreshChecks();
    refreshProbes();
  }

  // The browser's decoder tries each PNG and JPEG picture once, so that a
  // damaged one is marked before the build.
  async function refreshProbes() {
    const unknown = state.pictures.filter((p) => ['png', 'jpeg'].includes(FliprRun.pictureKind(p.bytes)) && !state.probes.has(p));
    if (unknown.length === 0) return;
    let found;
    try {
      found = await ask({ type: 'probe', files: unknown });
    } catch (error) {
      found = unknown.map(() => ({ error: error.message }));
    }
    unknown.forEach((p, i) => state.probes.set(p, found[i]));
    renderPictures();
  }

  // --- The pictures' checks ---------------------------------------------------

  // The player library, in the worker, reads every picture the build would
  // read, as the build would, and says what would make it fail or look
  // wrong. The answer to an older list is dropped.
  let checkSerial = 0;
  async function refreshChecks() {
    const serial = ++checkSerial;
    state.checks = null;
    state.checksFailed = '';
    const s = settings();
    const word = FliprRun.namesWord(s.names);
    if (state.pictures.length === 0 || word === null) {
      renderPictures();
      return;
    }
    const words = s.skip ? ['/2', word] : [word];
    try {
      const report = await ask({ type: 'checks', files: state.pictures, words });
      if (serial !== checkSerial) return;
      state.checks = report;
    } catch (error) {
      if (serial !== checkSerial) return;
      state.checksFailed = error.message;
    }
    renderPictures();
  }

  const serious = /flipr stops here|not a valid|no such file|not a picture|too large|not enough memory|refuses|cannot open/;

  // The checks of one listed picture: its listing and the problems that name it.
  function checksOf(picture) {
    const report = state.checks;
    if (report === null) return null;
    // The checks name a picture as the build opens it: ".pic" added to a
    // name without a dot.
    const opened = picture.name.includes('.') ? picture.name : picture.name + FliprModel.pictureExtension;
    const folded = opened.toLowerCase();
    const listing = report.pictures.find((p) => p.name.toLowerCase() === folded) || null;
    const flags = report.flags.filter((f) => {
      const lower = f.toLowerCase();
      return lower.startsWith(folded + ': ') || lower.startsWith(folded + ' comes before ');
    });
    return { listing, flags, opened };
  }

  // The report's problems that name no one picture, and its memory estimate.
  function renderGeneralChecks() {
    const box = $('general-checks');
    box.textContent = '';
    const report = state.checks;
    const lines = [];
    if (state.checksFailed) lines.push(['bad', 'The pictures could not be checked: ' + state.checksFailed]);
    // Prepared pictures get a table, names and a layout of their own: what
    // FLIPR would meet in the listed ones is no longer the question.
    if (report !== null && preparing()) {
      if (report.tableNote) lines.push(['hint', report.tableNote]);
    } else if (report !== null) {
      const named = new Set();
      for (const p of state.pictures) for (const f of checksOf(p).flags) named.add(f);
      for (const f of report.flags) {
        if (named.has(f) || /^two pictures and a frame need/.test(f)) continue;
        lines.push([serious.test(f) ? 'bad' : 'warn', f]);
      }
      if (report.tableNote) lines.push(['warn', report.tableNote]);
      if (report.memoryNeeded > 0) {
        // Rounded as xav pictures rounds them: what is needed up, what is free down.
        const kb = (n, round) => round(n / 1024).toLocaleString('en') + ' KB';
        const memory = 'Memory: two pictures and a frame need about ' + kb(report.memoryNeeded, Math.ceil) +
          ' of the ' + kb(report.memoryFree, Math.floor) + ' the modelled machine has free.';
        if (report.fitsWithoutSlowMode) lines.push(['ok', memory]);
        else if ($('opt-slow').checked) lines.push(['ok', memory + ' Slow mode (/s) is on, which needs less.']);
        else lines.push(['warn', memory + ' Turn on slow mode (/s).']);
      }
    }
    for (const [kind, line] of lines) {
      const p = document.createElement('p');
      p.className = kind;
      p.textContent = line;
      box.appendChild(p);
    }
    box.hidden = lines.length === 0;
  }

  // --- Build ----------------------------------------------------------------

  const decoder = new TextDecoder('utf-8');
  const text = (bytes) => decoder.decode(bytes);

  // As the driver counts: "/2" uses the 1st, 2nd, 4th, 6th, ... picture.
  function frameCount(s) {
    const pictures = s.names.length;
    return s.skip ? Math.floor((pictures - 1) / 2) : pictures - 1;
  }

  function showPrinted(content) {
    const box = $('printed');
    box.hidden = false;
    box.textContent = content.replace(/\r/g, '');
    box.scrollTop = box.scrollHeight;
  }

  async function build() {
    state.building = true;
    optionsChanged();
    $('failure').hidden = true;
    $('download-button').hidden = true;
    $('progress').hidden = false;
    $('progress').removeAttribute('value');
    $('progress-text').hidden = false;
    try {
      let files = state.pictures;
      if (preparing()) {
        $('printed').hidden = true;
        $('progress-text').textContent = 'Preparing the pictures…';
        files = await prepare();
        if (files === null) return null;
      }
      return await buildFiles(files);
    } catch (error) {
      $('progress-text').textContent = 'The build could not run: ' + error.message;
      throw error;
    } finally {
      state.building = false;
      optionsChanged();
    }
  }

  async function buildFiles(files) {
    const s = settings();
    const args = FliprRun.commandWords(s);
    const frames = frameCount(s);
    $('progress').max = Math.max(frames, 1);
    $('progress').value = 0;
    $('progress-text').textContent = 'Building ' + frames + ' frames…';
    let printed = '';
    let done = 0;
    // Lines come faster than a screen refreshes: show them once per frame.
    let shown = true;
    let pendingFrame = 0;
    const render = () => {
      shown = true;
      pendingFrame = 0;
      $('progress').value = done;
      $('progress-text').textContent = 'Frame ' + done + ' of ' + frames;
      showPrinted('$ flipr ' + args.join(' ') + '\n' + printed);
    };
    render();
    const result = await ask({ type: 'build', files, args }, (bytes) => {
      const line = text(bytes);
      printed += line;
      if (/^\S+ vs \S+/.test(line)) ++done;
      if (shown) {
        shown = false;
        pendingFrame = requestAnimationFrame(render);
      }
    });
    cancelAnimationFrame(pendingFrame);
    render();
    state.last = { args, result, settings: s, files };
    if (result.exitCode === 0 && result.xav) {
      $('progress').value = $('progress').max;
      $('progress-text').textContent = 'Built ' + result.xavName + ': ' + frames + ' frames, ' +
        result.xav.length.toLocaleString('en') + ' bytes.';
      $('download-button').textContent = 'Download ' + result.xavName;
      $('download-button').hidden = false;
      showViewer(state.last);
    } else {
      const failure = FliprFailures.explainFailure(text(result.printed), result.exitCode);
      $('progress-text').textContent = 'The build failed (exit code ' + result.exitCode + ').';
      $('failure-message').textContent = failure.message;
      $('failure-advice').textContent = failure.advice;
      $('failure').hidden = false;
    }
    return state.last;
  }

  function saveBlob(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  function download() {
    if (!state.last || !state.last.result.xav) return;
    saveBlob(new Blob([state.last.result.xav], { type: 'application/octet-stream' }), state.last.result.xavName);
  }

  // --- The viewer -------------------------------------------------------------

  // The companion's viewer page for the result, made in the worker by the
  // player library and the viewer's page writer, shown in a frame. The frame
  // shares this page's origin, so the PNG export can read its picture.
  function showViewer(last) {
    const { result, settings: s, files } = last;
    state.viewer = (async () => {
      $('viewer-problem').hidden = true;
      const page = await ask({
        type: 'viewer', files, xavName: result.xavName, xav: result.xav,
        firstPicture: s.names[0], xorFrames: s.xor,
      });
      const frame = $('viewer');
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      frame.srcdoc = page;
      $('viewer-section').hidden = false;
      await loaded;
      const fit = () => { frame.style.height = frame.contentDocument.documentElement.scrollHeight + 'px'; };
      fit();
      new ResizeObserver(fit).observe(frame.contentDocument.body);
      return frame;
    })();
    state.viewer.catch((error) => {
      $('viewer-problem').textContent = 'The animation cannot be shown: ' + error.message;
      $('viewer-problem').hidden = false;
    });
    return state.viewer;
  }

  // The viewer's picture as it stands, one pixel per picture pixel.
  function exportPng() {
    const frame = $('viewer');
    const doc = frame.contentDocument;
    const canvas = doc && doc.getElementById('picture');
    if (!canvas || !state.last) return;
    const position = doc.getElementById('slider') ? doc.getElementById('slider').value : '0';
    const stem = state.last.result.xavName.replace(/\.[^.]*$/, '');
    canvas.toBlob((blob) => saveBlob(blob, stem + '-' + position + '.png'), 'image/png');
  }

  // --- Self-test ------------------------------------------------------------

  // Makes the example sequence in the module and builds it plainly and with
  // /x through the same path as the Build button, writing for each build its
  // command words and the hashes of what was printed and written.
  async function selfTest() {
    const out = $('selftest');
    out.hidden = false;
    const say = (line) => { out.textContent += line + '\n'; };
    try {
      const example = await ask({ type: 'example' });
      clearPictures();
      addFiles(example);
      for (const xor of [true, false]) {
        setOptions({ xor, output: 'walk' });
        const { args, result } = await build();
        say('run ' + args.join(' '));
        say('out ' + FliprRun.fnv1a(result.printed));
        say('xav ' + (result.xav ? FliprRun.fnv1a(result.xav) : 'none'));
      }
      // The viewer on the last result, held at its first picture.
      const frame = await state.viewer;
      const doc = frame.contentDocument;
      if (doc.getElementById('play').classList.contains('active')) doc.getElementById('play').click();
      doc.getElementById('first').click();
      say('done');
    } catch (error) {
      say('error ' + error.message);
    }
  }

  // --- Wiring ---------------------------------------------------------------

  function wire() {
    const zone = $('drop-zone');
    zone.addEventListener('dragover', (event) => { event.preventDefault(); zone.classList.add('over'); });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', async (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      try {
        addFiles(await readDrop(event.dataTransfer));
      } catch (error) {
        noteAboutFiles(['The dropped files could not be read (' + error.message + '). Try "Choose pictures…".']);
      }
    });
    // A drop beside the zone must not make the browser leave the page.
    window.addEventListener('dragover', (event) => event.preventDefault());
    window.addEventListener('drop', (event) => event.preventDefault());
    for (const id of ['file-input', 'folder-input']) {
      // The hidden inputs' labels are the buttons: Enter and space press them.
      $(id).parentElement.addEventListener('keydown', (event) => {
        if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
        event.preventDefault();
        $(id).click();
      });
      $(id).addEventListener('change', async (event) => {
        try {
          addFiles(await readFileList(event.target.files));
        } catch (error) {
          noteAboutFiles(['The chosen files could not be read (' + error.message + ').']);
        }
        event.target.value = '';
      });
    }
    $('clear-button').addEventListener('click', clearPictures);
    $('remove-unreadable').addEventListener('click', removeUnreadable);
    for (const id of ['opt-xor', 'opt-slow', 'opt-skip', 'opt-sectors']) $(id).addEventListener('input', optionsChanged);
    // Other prepare options make other pictures: the last ones are no more.
    for (const id of ['opt-colours', 'opt-palette', 'opt-dither', 'opt-background']) {
      $(id).addEventListener('input', () => {
        state.prepared = null;
        $('prepare-result').hidden = true;
        optionsChanged();
      });
    }
    $('opt-skip').addEventListener('input', refreshChecks);
    $('opt-slow').addEventListener('input', renderGeneralChecks);
    $('output-name').addEventListener('input', () => { state.outputEdited = true; optionsChanged(); });
    $('build-button').addEventListener('click', () => { build().catch(() => {}); });
    $('download-button').addEventListener('click', download);
    $('png-button').addEventListener('click', exportPng);
    picturesChanged();
    if (location.hash === '#selftest') selfTest();
  }

  window.FliprPage = { addFiles, clearPictures, removeUnreadable, setOptions, build, selfTest, ask, exportPng, prepare };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
