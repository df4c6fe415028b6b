// A small driver for headless Chromium over its DevTools pipe, for the page
// tests and the benchmark: open a page, evaluate expressions in it (waiting
// for promises), wait for a condition in real time, take a screenshot.
// The page's worker runs in real time, which a virtual-time budget does not
// wait for; so this talks to the browser instead of dumping the DOM.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

class Browser {
  static async open(executable, { width = 1200, height = 900 } = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'flipr-chromium-'));
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--remote-debugging-pipe',
      '--user-data-dir=' + profile, 'about:blank'];
    // The browser's sandbox refuses to start as root.
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    const child = spawn(executable, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    const browser = new Browser(child, profile);
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
    browser.sessionId = sessionId;
    await browser.send('Page.enable');
    await browser.send('Runtime.enable');
    await browser.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = [];
    this.console = [];
    this.stderr = '';
    let buffer = '';
    child.stdio[4].on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        this.receive(message);
      }
    });
    child.stderr.on('data', (chunk) => { this.stderr += chunk; });
    child.on('exit', () => {
      for (const { reject } of this.waiting.values()) reject(new Error('the browser ended:\n' + this.stderr));
      this.waiting.clear();
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const waiter = this.waiting.get(message.id);
      this.waiting.delete(message.id);
      if (!waiter) return;
      if (message.error) waiter.reject(new Error(waiter.method + ': ' + message.error.message));
      else waiter.resolve(message.result);
      return;
    }
    if (message.method === 'Runtime.consoleAPICalled') {
      this.console.push(message.params.args.map((a) => a.value !== undefined ? a.value : a.description).join(' '));
    } else if (message.method === 'Runtime.exceptionThrown') {
      this.console.push('exception: ' + message.params.exceptionDetails.exception?.description);
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (this.sessionId && !method.startsWith('Target.') && !method.startsWith('Browser.')) message.sessionId = this.sessionId;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  async navigate(url) {
    const loaded = new Promise((resolve) => {
      const listener = (m) => {
        if (m.method === 'Page.loadEventFired') {
          this.listeners = this.listeners.filter((l) => l !== listener);
          resolve();
        }
      };
      this.listeners.push(listener);
    });
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // The value of an expression in the page; a promise is waited for.
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error('in the page: ' + (exceptionDetails.exception?.description || exceptionDetails.text));
    return result.value;
  }

  // Polls the expression until it gives a true value; returns that value.
  async waitFor(expression, timeoutMs) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.evaluate(expression);
      if (value) return value;
      if (Date.now() > end) throw new Error('timed out waiting for ' + expression + '\nconsole:\n' + this.console.join('\n'));
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // Chooses files in a file input, as a user's file picker would.
  async setFiles(selector, files) {
    const { root } = await this.send('DOM.getDocument');
    const { nodeId } = await this.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    await this.send('DOM.setFileInputFiles', { nodeId, files });
  }

  // Drags files from outside the browser and drops them on an element.
  async dropFiles(selector, files) {
    const at = await this.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)})
      .getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    const data = { items: [], files, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await this.send('Input.dispatchDragEvent', { type, x: at.x, y: at.y, data });
    }
  }

  // Downloads go into this folder.
  async downloadInto(folder) {
    await this.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  }

  // A PNG of the whole page.
  async screenshot(file) {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true });
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  }

  async close() {
    const ended = new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) resolve();
      else this.child.once('exit', resolve);
    });
    this.send('Browser.close').catch(() => {});
    const timer = setTimeout(() => this.child.kill(), 5000);
    await ended;
    clearTimeout(timer);
    fs.rmSync(this.profile, { recursive: true, force: true, maxRetries: 5 });
  }
}

module.exports = { Browser };
