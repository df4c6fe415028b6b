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
  };
});
