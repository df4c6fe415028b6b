// The page's worker: every build runs here, on a fresh module instance, so
// the page stays responsive. The module factory (createFliprModule) and
// FliprRun are part of this worker's source, put together by the bundler.
//
// Messages in:  { id, type: 'build', files: [{ name, bytes }], args }
//               { id, type: 'checks', files, words }
//               { id, type: 'viewer', files, xavName, xav, firstPicture, xorFrames }
//               { id, type: 'example' }
//               { id, type: 'prepare', files, options, stem }
//               { id, type: 'probe', files }  PNG and JPEG sizes, or why not
// Messages out: { id, type: 'line', bytes }    each printed line, as printed
//               { id, type: 'progress', text } how far a preparation is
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

// A PNG or JPEG picture by the browser's own decoder, as stored: no colour
// space conversion, alpha not premultiplied (so an opaque pixel reads back
// exactly).
async function decodeImage(bytes) {
  const bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return { width: bitmap.width, height: bitmap.height, rgba: new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.length) };
  } finally {
    bitmap.close();
  }
}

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
    } else if (type === 'prepare') {
      const { files, options, stem } = event.data;
      const result = await FliprRun.preparePictures(createFliprModule, {
        files, options, stem, decodeImage, moduleOptions,
        onProgress: (text) => self.postMessage({ id, type: 'progress', text }),
      });
      self.postMessage({ id, type: 'done', result });
    } else if (type === 'probe') {
      const result = [];
      for (const file of event.data.files) {
        try {
          const bitmap = await createImageBitmap(new Blob([file.bytes]));
          result.push({ width: bitmap.width, height: bitmap.height });
          bitmap.close();
        } catch (error) {
          result.push({ error: String(error && error.message ? error.message : error) });
        }
      }
      self.postMessage({ id, type: 'done', result });
    } else if (type === 'example') {
      self.postMessage({ id, type: 'done', result: await FliprRun.makeExample(createFliprModule, moduleOptions) });
    } else {
      throw new Error('unknown request ' + type);
    }
  } catch (error) {
    self.postMessage({ id, type: 'error', message: String(error && error.message ? error.message : error) });
  }
};
