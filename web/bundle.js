// Puts the page together into one self-contained HTML file: the template
// with its style sheets and scripts inline, and the worker's source (the
// module with its embedded WebAssembly, the run functions, the worker's own
// script) as a text block the page starts its worker from. Nothing is
// fetched when the page runs, so it works from a file: address.
//
//   node bundle.js OUT --template T [--style F]... [--script F]... [--worker F]...
'use strict';
const fs = require('node:fs');

function parse(argv) {
  const options = { out: argv[0], template: null, style: [], script: [], worker: [] };
  for (let i = 1; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in options) || i + 1 >= argv.length) throw new Error('bad argument ' + argv[i]);
    if (Array.isArray(options[key])) options[key].push(argv[i + 1]);
    else options[key] = argv[i + 1];
  }
  if (!options.out || !options.template) throw new Error('usage: bundle.js OUT --template T ...');
  return options;
}

// Text that goes inside a <script> or <style> element must not end it early.
function inline(file, closing) {
  const text = fs.readFileSync(file, 'utf8');
  if (text.toLowerCase().includes('</' + closing)) throw new Error(file + ' contains </' + closing);
  return '\n/* ' + file.replace(/^.*\//, '') + ' */\n' + text;
}

function main() {
  const options = parse(process.argv.slice(2));
  const style = options.style.map((f) => inline(f, 'style')).join('\n');
  const scripts = options.script.map((f) => '<script>' + inline(f, 'script') + '\n</script>').join('\n');
  const worker = '<script type="text/plain" id="flipr-worker-source">' +
    options.worker.map((f) => inline(f, 'script')).join('\n') + '\n</script>';
  let page = fs.readFileSync(options.template, 'utf8');
  const slots = { '<!-- flipr:style -->': '<style>' + style + '\n</style>', '<!-- flipr:scripts -->': worker + '\n' + scripts };
  for (const [slot, text] of Object.entries(slots)) {
    if (!page.includes(slot)) throw new Error(options.template + ' has no ' + slot);
    page = page.replace(slot, () => text);
  }
  const temporary = options.out + '.tmp';
  fs.writeFileSync(temporary, page);
  fs.renameSync(temporary, options.out);
}

try {
  main();
} catch (error) {
  process.stderr.write('bundle.js: ' + error.message + '\n');
  process.exit(1);
}
