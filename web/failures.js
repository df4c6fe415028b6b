// What to do about each message a FLIPR run may end with: the message as
// printed and a short advice, for the page to show under the printed lines.
(function (root, factory) {
  // model.js, loaded before this script, holds the command line's rules.
  if (typeof module === 'object' && module.exports) module.exports = factory(globalThis.FliprModel);
  else root.FliprFailures = factory(root.FliprModel);
})(typeof self !== 'undefined' ? self : this, function (model) {
  'use strict';

  // Every message FLIPR may end with, and what to do about it.
  const failures = [
    [/Invalid Picture file "([^"]*)"/, (m) => 'FLIPR could not use "' + m[1] + '". It is damaged, in a format FLIPR does ' +
      'not read, or not of the same size and colour layout as the first picture (see its checks in the list). ' +
      'Convert it like the others, or remove it.'],
    [/Not enough memory for picture"([^"]*)"/, (m) => '"' + m[1] + '" needs more working memory than FLIPR\'s 640 KB ' +
      'machine has left. Turn on slow mode (/s), or use smaller pictures or fewer colours.'],
    [/External Memory (re)?allocation overflow, [^\r\n]*/, () => 'The pictures and a frame need more memory than ' +
      'FLIPR\'s 640 KB machine has. Turn on slow mode (/s), which keeps only one picture in memory, or use smaller ' +
      'pictures or fewer colours.'],
    [/Internal Memory allocation overflow, [^\r\n]*/, () => 'The names and the frame directory do not fit in FLIPR\'s ' +
      '64 KB data area (a few hundred pictures fit). Build the sequence in several parts.'],
    [/Internal memory deallocation error in free\(\)/, () => 'FLIPR found its own memory damaged and stopped. ' +
      'Reload the page and build again; if it happens again, keep the pictures and report it.'],
    [/Error Writing to disk/, () => 'The XAV file could not be written whole. Choose a shorter output name without ' +
      'folders; with frame alignment (/d:n), try a smaller sector count.'],
    [/ABORT:- TO MANY PARAMETERS!/, () => 'The names do not fit in FLIPR\'s 64 KB data area (a few hundred pictures ' +
      'fit, fewer with long names). Build the sequence in several parts, or give the pictures shorter names.'],
    [/Output file "([^"]*)" is [^\r\n]*/, (m) => 'FLIPR would have written over "' + m[1] + '", which is one of the ' +
      'pictures (names are found without regard to letter case). Choose another output name.'],
    [/Too many arguments/, () => 'FLIPR takes at most ' + model.maxWords + ' words on its command line. Use fewer options.'],
    [/Not enough memory to run program/, () => 'FLIPR\'s machine could not start. Reload the page and build again.'],
    [/FLIPR {2}- XAV data generator/, () => 'FLIPR printed its usage text: it needs an output name and at least two ' +
      'pictures. Add pictures, or check the options.'],
  ];

  // The first known message in what a run printed, with its advice.
  function explainFailure(printed, exitCode) {
    for (const [pattern, advice] of failures) {
      const match = printed.match(pattern);
      if (match) return { known: true, message: match[0], advice: advice(match) };
    }
    return { known: false, message: 'FLIPR ended with exit code ' + exitCode + '.', advice: 'Check the printed lines above.' };
  }

  return { explainFailure };
});
