// The page's worker: every build runs here, on a fresh module instance, so
// the page stays responsive. The module factory (createFliprModule) and
// FliprRun are part of this worker's source, put together by the bundler.
//
// Messages in:  { id, type: 'build', files: [{ name, bytes }], args }
//               { id, type: 'checks', files, words }
//               { id, type: 'viewer', files, xavName, xav, firstPicture, xorFrames }
//               { id, type: 'example' }
// Messages out: { id, type: 'line', bytes }    each printed line, as printed
//               { id, type: 'done', result }   the request's answer
//               { id, type: 'error', message } the module itself failed
/* global createFliprModule, FliprRun */
'use strict';

// The WebAssembly code is compiled once per worker; each run still gets a
// fresh instance with its own memory, as a new process would. The code is
// the one embedded in the module factory itself.
let compiled = null;
function embeddedWasm() {
  const found = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(createFliprModule.toString());
  if (!found) throw new Error('the module carries no embedded WebAssembly');
  return Uint8Array.from(atob(found[1]), (c) => c.charCodeAt(0));
}
const moduleOptions = {
  instantiateWasm(imports, receiveInstance) {
    if (compiled === null) compiled = WebAssembly.compile(embeddedWasm());
    compiled
      .then((code) => WebAssembly.instantiate(code, imports))
      .then((instance) => receiveInstance(instance));
    return {};
  },
};

self.onmessage = async (event) => {
  const { id, type } = event.data;
  try {
    if (type === 'build') {
      const started = performance.now();
      const result = await FliprRun.runFlipr(createFliprModule, {
        files: event.data.files,
        args: event.data.args,
        onLine: (bytes) => self.postMessage({ id, type: 'line', bytes }),
        moduleOptions,
      });
      result.milliseconds = performance.now() - started;
      self.postMessage({ id, type: 'done', result });
    } else if (type === 'checks') {
      const { files, words } = event.data;
      self.postMessage({ id, type: 'done', result: await FliprRun.checkPictures(createFliprModule, { files, words, moduleOptions }) });
    } else if (type === 'viewer') {
      const page = await FliprRun.viewerPage(createFliprModule, Object.assign({ moduleOptions }, event.data));
      self.postMessage({ id, type: 'done', result: page });
    } else if (type === 'example') {
      self.postMessage({ id, type: 'done', result: await FliprRun.makeExample(createFliprModule, moduleOptions) });
    } else {
      throw new Error('unknown request ' + type);
    }
  } catch (error) {
    self.postMessage({ id, type: 'error', message: String(error && error.message ? error.message : error) });
  }
};
