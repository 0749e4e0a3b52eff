// Headless Chromium driven through the DevTools protocol on a pipe, for the page test and the
// browser's frame time. The browser is the one that TESK_CHROMIUM names, else chromium on PATH.
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");

const kDesktop = { width: 800, height: 600, deviceScaleFactor: 1, mobile: false };

function findChromium() {
  if (process.env.TESK_CHROMIUM) {
    return process.env.TESK_CHROMIUM;
  }
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) {
        return candidate;
      }
    }
  }
  throw new Error("no chromium on PATH; set TESK_CHROMIUM to one");
}

// Chromium with the DevTools protocol on file descriptors 3 (commands) and 4 (replies), each
// message ended by a NUL byte.
class Browser {
  constructor(executable, profile) {
    const flags = [
      "--headless=new",
      "--enable-unsafe-swiftshader",
      "--use-angle=swiftshader",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      "--force-device-scale-factor=1",
      "--window-size=800,600",
      "--hide-scrollbars",
      `--user-data-dir=${profile}`,
      "--remote-debugging-pipe",
    ];
    if (process.getuid && process.getuid() === 0) {
      flags.push("--no-sandbox"); // Chromium refuses its sandbox to root
    }
    flags.push("about:blank");
    this.process = childProcess.spawn(executable, flags, {
      stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"],
    });
    this.errors = "";
    this.process.stderr.on("data", (chunk) => (this.errors += chunk));
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    // A message may end in a later read than it began, even in the midst of a character: its
    // bytes are kept until its NUL comes, and only then decoded.
    let partial = [];
    this.process.stdio[4].on("data", (chunk) => {
      let start = 0;
      let end;
      while ((end = chunk.indexOf(0, start)) >= 0) {
        partial.push(chunk.subarray(start, end));
        this.dispatch(JSON.parse(Buffer.concat(partial).toString("utf8")));
        partial = [];
        start = end + 1;
      }
      if (start < chunk.length) {
        partial.push(chunk.subarray(start));
      }
    });
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) {
        waiting.reject(new Error(`${waiting.method}: ${JSON.stringify(message.error)}`));
      } else {
        waiting.resolve(message.result);
      }
      return;
    }
    for (const listener of this.listeners) {
      listener(message);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) {
      message.sessionId = sessionId;
    }
    this.process.stdio[3].write(JSON.stringify(message) + "\0");
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }

  // A fresh page, attached, shown as on a screen of `screen` (CSS pixels, device pixels to one,
  // a phone's or a desktop's); returns its session.
  async openPage(screen = kDesktop) {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    this.listeners.push((message) => {
      if (message.sessionId === sessionId) {
        page.onEvent(message);
      }
    });
    await page.send("Page.enable");
    await page.send("Page.setLifecycleEventsEnabled", { enabled: true });
    await page.send("Runtime.enable");
    await page.send("Emulation.setDeviceMetricsOverride", screen);
    return page;
  }

  // Ends the browser; resolves once it has exited, its profile no longer in use.
  close() {
    if (this.process.exitCode !== null || this.process.signalCode !== null) {
      return Promise.resolve();
    }
    const exited = new Promise((resolve) => this.process.once("exit", resolve));
    // Asked to close, Chromium ends its own processes; a signal would leave them behind a while.
    this.send("Browser.close").catch(() => {});
    const timer = setTimeout(() => this.process.kill(), 5000);
    return exited.then(() => clearTimeout(timer));
  }
}

class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.console = [];
    this.lifecycle = []; // the documents' milestones: { loaderId, name }
  }
  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }
  // Closes the page, so that its demo no longer runs beside the next page's.
  close() {
    return this.browser.send("Target.closeTarget", { targetId: this.targetId });
  }
  onEvent(message) {
    if (message.method === "Runtime.consoleAPICalled") {
      this.console.push(message.params.args.map((a) => String(a.value)).join(" "));
    } else if (message.method === "Page.lifecycleEvent") {
      const { loaderId, name } = message.params;
      this.lifecycle.push({ loaderId, name });
    }
  }
  // Loads `url`; resolves once its document has been parsed. Page.navigate answers as soon as the
  // navigation commits, when the new document may not have parsed its body yet (on a busy machine
  // it often has not): until then its elements are missing.
  async navigate(url, timeoutMs) {
    const { loaderId, errorText } = await this.send("Page.navigate", { url });
    if (errorText) {
      throw new Error(`Page.navigate to ${url}: ${errorText}`);
    }
    const deadline = Date.now() + timeoutMs;
    const parsed = (event) => event.loaderId === loaderId && event.name === "DOMContentLoaded";
    while (!this.lifecycle.some(parsed)) {
      if (Date.now() >= deadline) {
        throw new Error(`${url} was not parsed within ${timeoutMs} ms`);
      }
      await sleep(20);
    }
  }
  // The value of `expression` in the page; an exception it throws is thrown here.
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send("Runtime.evaluate", {
      expression,
      returnByValue: true,
    });
    if (exceptionDetails) {
      const what = exceptionDetails.exception?.description || exceptionDetails.text;
      throw new Error(`evaluating ${expression} in the page: ${what}`);
    }
    return result.value;
  }
  // The canvas's place on the page, in CSS pixels: { x, y, width, height }.
  async canvasRect() {
    const rect = await this.evaluate(
      "JSON.stringify(document.getElementById('canvas').getBoundingClientRect())"
    );
    const { x, y, width, height } = JSON.parse(rect);
    return { x, y, width, height };
  }
  // The red, green and blue bytes of the canvas's backing store, top row first, whatever size it is
  // shown at: { width, height, rgb }. A copy onto a 2D canvas of the same size is pixel for pixel.
  async canvasPixels() {
    const pixels = await this.evaluate(`(() => {
      const canvas = document.getElementById("canvas");
      const copy = document.createElement("canvas");
      copy.width = canvas.width;
      copy.height = canvas.height;
      const context = copy.getContext("2d");
      context.drawImage(canvas, 0, 0);
      const rgba = context.getImageData(0, 0, copy.width, copy.height).data;
      const rgb = [];
      for (let i = 0; i < rgba.length; i += 4) {
        rgb.push(String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]));
      }
      return JSON.stringify({ width: copy.width, height: copy.height, rgb: btoa(rgb.join("")) });
    })()`);
    const { width, height, rgb } = JSON.parse(pixels);
    return { width, height, rgb: Buffer.from(rgb, "base64") };
  }
  // A PNG screenshot of the canvas as the page shows it, in device pixels.
  async canvasScreenshot() {
    const { x, y, width, height } = await this.canvasRect();
    const { data } = await this.send("Page.captureScreenshot", {
      format: "png",
      clip: { x, y, width, height, scale: 1 },
    });
    return Buffer.from(data, "base64");
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Waits up to `timeoutMs` for `page` to print a console line for which `wanted` is true; the line,
// or undefined.
async function awaitConsoleLine(page, wanted, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const line = page.console.find(wanted);
    if (line !== undefined || Date.now() >= deadline) {
      return line;
    }
    await sleep(50);
  }
}

module.exports = { Browser, findChromium, awaitConsoleLine, sleep };
