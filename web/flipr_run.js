// Running FLIPR in the browser module: the command words a page forms from
// its settings, one run on a fresh module instance, and the FNV-1a hash the
// self-test prints. Plain functions without UI, shared by the page's worker
// and the node tests.
(function (root, factory) {
  // model.js, loaded before this script, holds the command line's rules.
  if (typeof module === 'object' && module.exports) module.exports = factory(globalThis.FliprModel);
  else root.FliprRun = factory(root.FliprModel);
})(typeof self !== 'undefined' ? self : this, function (model) {
  'use strict';

  // Every run works in this folder of the module's in-memory file system.
  const RUN_DIR = '/run';

  // FNV-1a, 32 bits, as eight lower-case hex digits.
  function fnv1a(bytes) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) {
      hash ^= bytes[i];
      hash = Math.imul(hash, 0x01000193) >>> 0;
    }
    return hash.toString(16).padStart(8, '0');
  }

  const lower = (c) => (c >= 65 && c <= 90 ? c + 32 : c);

  // The order in which a "*" pattern hands the names to FLIPR: compared
  // lower-cased byte by byte, a shorter name first, equal ones in byte order.
  function compareNames(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; ++i) {
      const x = lower(a.charCodeAt(i)), y = lower(b.charCodeAt(i));
      if (x !== y) return x - y;
    }
    if (a.length !== b.length) return a.length - b.length;
    return a < b ? -1 : a > b ? 1 : 0;
  }

  // FLIPR counts the digits of a numbered sequence up in place: every digit
  // of the name counts, a 9 carries into the digit before it.
  function incrementName(name) {
    const chars = name.split('');
    for (let i = chars.length - 1; i >= 0; --i) {
      const c = chars[i];
      if (c < '0' || c > '9') continue;
      if (c === '9') { chars[i] = '0'; continue; }
      chars[i] = String.fromCharCode(c.charCodeAt(0) + 1);
      break;
    }
    return chars.join('');
  }

  // The one word that stands for all the names, as a user would type it:
  // "first+N" when counting the first name's digits up gives exactly the
  // list, else "*", which takes every file of the run folder (the folder
  // holds the listed pictures and nothing else) in name order. The pattern
  // hands FLIPR each name whole, so it also serves names with spaces, which
  // the command line would split, or with "*" and "?". A list in neither
  // order cannot be given as one word: null then.
  function namesWord(names) {
    if (names.length === 0) return null;
    let current = names[0].toLowerCase();
    let sequence = names.length > 1 && /[0-9]/.test(current) && !names.some((n) => /[ \t*?]/.test(n));
    for (let i = 1; sequence && i < names.length; ++i) {
      current = incrementName(current);
      sequence = current === names[i].toLowerCase();
    }
    if (sequence) return names[0] + '+' + names.length;
    const sorted = names.slice().sort(compareNames);
    return sorted.every((n, i) => n === names[i]) ? '*' : null;
  }

  // The words after the program's name for the page's settings: the options
  // in the order of the usage text, the output name, the pictures.
  function commandWords(settings) {
    const words = [];
    if (settings.slow) words.push('/s');
    if (settings.xor) words.push('/x');
    if (settings.sectors) words.push('/d:' + settings.sectors);
    if (settings.skip) words.push('/2');
    words.push(settings.output);
    const names = namesWord(settings.names);
    if (names !== null) words.push(names);
    return words;
  }

  // The output file as the driver names it: the first word that is not an
  // option, lower-cased as the start-up does, ".xav" added without a dot.
  function outputName(args) {
    const words = args.join(' ').split(/[ \t]+/).filter((w) => w !== '');
    const word = words.find((w) => w[0] !== '/' && w[0] !== '-');
    if (word === undefined) return null;
    const name = word.replace(/[A-Z]/g, (c) => c.toLowerCase());
    return name.includes('.') ? name : name + model.outputExtension;
  }

  // The entry of the run folder that a name reaches on the modelled file
  // system, which ignores letter case (the first in byte order wins).
  function findEntry(FS, name) {
    const fold = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
    const entries = FS.readdir(RUN_DIR).filter((e) => e !== '.' && e !== '..').sort();
    if (entries.includes(name)) return name;
    return entries.find((e) => fold(e) === fold(name)) || null;
  }

  // One run of FLIPR on a fresh instance, as one process would run:
  //   createModule  the module factory (flipr_module.js)
  //   files         [{ name, bytes }] written into the run folder
  //   args          the words after the program's name
  //   onLine        called with each printed line (bytes, line end included)
  //                 as soon as it is printed
  //   moduleOptions more settings for the instance (instantiateWasm)
  // Resolves to { exitCode, printed, xavName, xav } (xav null when no file).
  async function runFlipr(createModule, { files, args, onLine, moduleOptions }) {
    const printed = [];
    let lineStart = 0;
    const module = await instanceWith(createModule, files, {
      ...moduleOptions,
      preRun: [(m) => {
        m.FS.init(null, (byte) => {
          printed.push(byte);
          if (byte === 10) {
            if (onLine) onLine(Uint8Array.from(printed.slice(lineStart)));
            lineStart = printed.length;
          }
        }, () => {});
      }],
    });
    const FS = module.FS;
    const exitCode = module.callMain(args.slice());
    if (onLine && lineStart < printed.length) onLine(Uint8Array.from(printed.slice(lineStart)));
    const wanted = outputName(args);
    const xavName = wanted === null ? null : findEntry(FS, wanted);
    const inputs = new Set(files.map((f) => f.name));
    const xav = xavName !== null && !inputs.has(xavName) ? FS.readFile(RUN_DIR + '/' + xavName) : null;
    return { exitCode, printed: Uint8Array.from(printed), xavName: xav ? xavName : null, xav };
  }

  // A fresh instance, quiet, its run folder holding the files.
  async function instanceWith(createModule, files, moduleOptions) {
    const module = await createModule({
      ...moduleOptions,
      noInitialRun: true,
      quit: (status, toThrow) => { throw toThrow; },
      print: () => {},
      printErr: () => {},
    });
    module.FS.mkdir(RUN_DIR);
    module.FS.chdir(RUN_DIR);
    for (const file of files) module.FS.writeFile(file.name, file.bytes);
    return module;
  }

  // The player library's checks of the pictures a build of these command
  // words would read (the words after the output name, "/2" first when
  // given): { pictures, flags, frames, memoryNeeded, memoryFree,
  // fitsWithoutSlowMode }.
  async function checkPictures(createModule, { files, words, moduleOptions }) {
    const module = await instanceWith(createModule, files, moduleOptions);
    return JSON.parse(module.ccall('flipr_check_pictures', 'string', ['string'], [words.join(' ')]));
  }

  // The kind of picture a file holds, by its first bytes: 'png', 'jpeg',
  // 'gif' or 'other' (the kinds FLIPR reads itself, and damage).
  function pictureKind(bytes) {
    const starts = (...b) => bytes.length >= b.length && b.every((v, i) => bytes[i] === v);
    if (starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return 'png';
    if (starts(0xff, 0xd8, 0xff)) return 'jpeg';
    if (starts(0x47, 0x49, 0x46, 0x38)) return 'gif';
    return 'other';
  }

  // A word as a shell takes it.
  function shellWord(word) {
    return /^[A-Za-z0-9._\/+,:=@%-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
  }

  // The `xav prepare` command line that prepares these names as the page
  // does: -o f%03d.gif, then the options that differ from its defaults.
  function prepareWords(names, options, pattern) {
    const words = ['prepare', ...names, '-o', pattern];
    if (options.palette) words.push('--palette', options.palette);
    else if (options.colours && options.colours !== 256) words.push('--colors', String(options.colours));
    if (options.dither && options.dither !== 'none') words.push('--dither', options.dither);
    if (options.background) words.push('--background', options.background.toString(16).padStart(6, '0'));
    return words;
  }

  // The pictures' names that `xav prepare -o STEM%0Nd.gif` gives `count`
  // frames: numbered from 1, at least three digits, enough for the last.
  function preparedNames(count, stem) {
    const digits = Math.max(3, String(count).length);
    return Array.from({ length: count }, (_, i) => stem + String(i + 1).padStart(digits, '0') + '.gif');
  }

  // The preparation of pictures that FLIPR does not take as they are, on
  // one instance, in two passes over the files (each frame decoded twice,
  // so that only two are held at a time):
  //   files        [{ name, bytes }] in run order
  //   options      { colours (0: as many as fit), palette ('' or default,
  //                ega, cga), dither (none, ordered, diffuse), background
  //                (0xRRGGBB) }
  //   decodeImage  async (bytes, kind) => { width, height, rgba } for PNG
  //                and JPEG: straight alpha, 4 bytes a pixel
  //   onProgress   called with a line of progress text
  //   stem         the prepared pictures' names: STEM001.gif, ...
  // Resolves to { error } or { choice: { tier, colours, shown, frames,
  // width, height }, pictures: [{ name, bytes }] }.
  async function preparePictures(createModule, { files, options, decodeImage, onProgress, stem, moduleOptions }) {
    const module = await instanceWith(createModule, files, moduleOptions);
    const call = (fn, types, args) => module.ccall(fn, 'string', types, args);
    const say = onProgress || (() => {});
    let problem = call('flipr_prepare_start', ['number', 'string', 'string', 'number'],
      [options.palette ? 0 : options.colours || 0, options.palette || '', options.dither || 'none', options.background || 0]);
    if (problem) return { error: problem };
    let frame = 0;
    const pass = async (doing) => {
      for (const file of files) {
        say(doing + ' ' + file.name + ' (' + (++frame) + ' of ' + files.length + ')');
        const kind = pictureKind(file.bytes);
        if (kind === 'png' || kind === 'jpeg') {
          let image;
          try {
            image = await decodeImage(file.bytes, kind);
          } catch (error) {
            return file.name + ': the browser cannot decode this ' + kind.toUpperCase() + ' picture (' +
              (error && error.message ? error.message : error) + '); nothing was prepared';
          }
          const at = module._malloc(image.rgba.length);
          module.HEAPU8.set(image.rgba, at);
          problem = call('flipr_prepare_rgba', ['string', 'number', 'number', 'number'], [file.name, at, image.width, image.height]);
          module._free(at);
        } else {
          problem = call('flipr_prepare_file', ['string'], [file.name]);
        }
        if (problem) return problem;
      }
      return '';
    };
    if ((problem = await pass('Reading'))) return { error: problem };
    const folder = '/prepared';
    module.FS.mkdir(folder);
    const choice = JSON.parse(call('flipr_prepare_choose', ['string', 'string'], [folder, stem]));
    if (choice.error) return { error: choice.error };
    const names = preparedNames(choice.frames, stem);
    frame = 0;
    if ((problem = await pass('Writing the pictures of'))) return { error: problem };
    if ((problem = call('flipr_prepare_finish', [], []))) return { error: problem };
    const pictures = names.map((name) => ({ name, bytes: module.FS.readFile(folder + '/' + name) }));
    return { choice, pictures };
  }

  // The viewer page (HTML text) of a built XAV file, with the first
  // picture's planes and colour table as the player library reads them.
  async function viewerPage(createModule, { files, xavName, xav, firstPicture, xorFrames, moduleOptions }) {
    const module = await instanceWith(createModule, [...files, { name: xavName, bytes: xav }], moduleOptions);
    const page = '/viewer.html';
    const error = module.ccall('flipr_viewer_page', 'string', ['string', 'string', 'number', 'string'],
      [xavName, firstPicture, xorFrames ? 1 : 0, page]);
    if (error !== '') throw new Error(error);
    return module.FS.readFile(page, { encoding: 'utf8' });
  }

  // The example sequence, made by the generator compiled into the module.
  async function makeExample(createModule, moduleOptions) {
    const module = await createModule({
      ...moduleOptions,
      noInitialRun: true,
      quit: (status, toThrow) => { throw toThrow; },
      print: () => {},
      printErr: () => {},
    });
    if (module.ccall('flipr_make_example', 'number', ['string'], ['/example']) !== 0) {
      throw new Error('the example sequence could not be written');
    }
    return module.FS.readdir('/example')
      .filter((e) => e !== '.' && e !== '..')
      .sort(compareNames)
      .map((name) => ({ name, bytes: module.FS.readFile('/example/' + name) }));
  }

  return {
    RUN_DIR, fnv1a, compareNames, incrementName, namesWord, commandWords, outputName,
    runFlipr, checkPictures, viewerPage, makeExample,
    pictureKind, shellWord, prepareWords, preparedNames, preparePictures,
  };
});
