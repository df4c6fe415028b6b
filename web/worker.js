// The page's worker: every build runs here, on a fresh module instance, so
// the page stays responsive. The module factory (createFliprModule) and
// FliprRun are part of this worker's source, put together by the bundler.
//
// Messages in:  { id, type: 'build', files: [{ name, bytes }], args }
//               { id, type: 'example' }
// Messages out: { id, type: 'line', bytes }    each printed line, as printed
//               { id, type: 'done', result }   the request's answer
//               { id, type: 'error', message } the module itself failed
/* global createFliprModule, FliprRun */
'use strict';

self.onmessage = async (event) => {
  const { id, type } = event.data;
  try {
    if (type === 'build') {
      const started = performance.now();
      const result = await FliprRun.runFlipr(createFliprModule, {
        files: event.data.files,
        args: event.data.args,
        onLine: (bytes) => self.postMessage({ id, type: 'line', bytes }),
      });
      result.milliseconds = performance.now() - started;
      self.postMessage({ id, type: 'done', result });
    } else if (type === 'example') {
      self.postMessage({ id, type: 'done', result: await FliprRun.makeExample(createFliprModule) });
    } else {
      throw new Error('unknown request ' + type);
    }
  } catch (error) {
    self.postMessage({ id, type: 'error', message: String(error && error.message ? error.message : error) });
  }
};
