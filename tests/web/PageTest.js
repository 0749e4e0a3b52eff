// The page as a visitor meets it: build/web/ served on 127.0.0.1, or the page at a URL, loaded in
// headless Chromium, driven through the DevTools protocol on a pipe. The canvas must show exactly
// the frames that tesk-render renders, at its 640 x 480 pixels in a larger window and scaled down
// to fit a 390-pixel-wide one, the title must be "Tesk", a missing image must print the
// toolkit's line in the page's console, and the page must show no text of its own. Where the demo
// cannot start, the page must say why in its own text: opened as a file (the folder's
// index.html), then naming the web README's command that serves it; in a browser without
// WebAssembly; and where the module fails to start.
//   node tests/web/PageTest.js [URL]
// Settings: TESK_CHROMIUM (see Chromium.js), TESK_RENDER (default:
// build/release/tools/tesk-render), TESK_WEB_DIR (default: build/web; with a URL, the folder that
// the URL serves, opened as a file).
"use strict";
const assert = require("assert");
const childProcess = require("child_process");
const crypto = require("crypto");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pathToFileURL } = require("url");
const zlib = require("zlib");
const { Browser, awaitConsoleLine, findChromium, sleep } = require("./Chromium.js");
const { serve } = require("./Serve.js");

const kRoot = path.resolve(__dirname, "../..");
const kWebReadme = path.join(kRoot, "packaging/web/README.txt");
const kFramePauseMs = 16;
const kTimeoutMs = 60000;
const kWidth = 640;
const kHeight = 480;
// A phone's screen, 390 x 844 CSS pixels, as a narrow desktop window and as a phone (which lays a
// page out at its own width only where the page asks for it), with the phone's three device
// pixels to one.
const kNarrowScreens = [
  { width: 390, height: 844, deviceScaleFactor: 1, mobile: false },
  { width: 390, height: 844, deviceScaleFactor: 3, mobile: true },
];

// The red, green and blue bytes of an 8-bit RGB or RGBA PNG, top row first.
function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const compressed = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.strictEqual(body[8], 8, "PNG not of 8-bit samples");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `PNG colour type ${body[9]}`);
      assert.strictEqual(body[12], 0, "interlaced PNG");
    } else if (type === "IDAT") {
      compressed.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const left = i >= channels ? rows[y * stride + i - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rows[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let p = 0; p < width * height; ++p) {
    rows.copy(rgb, p * 3, p * channels, p * channels + 3);
  }
  return { width, height, rgb };
}

// The red, green and blue of an uncompressed 32-bit TGA file as tesk-render saves it, top row
// first.
function readTga(file) {
  const tga = fs.readFileSync(file);
  const width = tga.readUInt16LE(12);
  const height = tga.readUInt16LE(14);
  assert.deepStrictEqual([tga[2], tga[16]], [2, 32], `${file} is not uncompressed 32-bit`);
  const topFirst = (tga[17] & 0x20) !== 0;
  const pixels = tga.subarray(18 + tga[0]);
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const row = topFirst ? y : height - 1 - y;
    for (let x = 0; x < width; ++x) {
      const from = (row * width + x) * 4;
      const to = (y * width + x) * 3;
      rgb[to] = pixels[from + 2];
      rgb[to + 1] = pixels[from + 1];
      rgb[to + 2] = pixels[from];
    }
  }
  return rgb;
}

// The demo's frames as tesk-render renders them from the committed images, in batches as the
// search needs them. Only a digest of each is kept; a frame whose digest matches is rendered again
// and compared byte by byte.
class Frames {
  constructor(render, scratch) {
    this.render = render;
    this.scratch = scratch;
    this.digests = [];
  }
  renderRange(first, last) {
    childProcess.execFileSync(this.render, ["--out", this.scratch, `${first}-${last}`], {
      cwd: path.join(kRoot, "data"),
      stdio: "ignore",
    });
    const rgbs = [];
    for (let n = first; n <= last; ++n) {
      const file = path.join(this.scratch, `frame-${String(n).padStart(6, "0")}.tga`);
      rgbs.push(readTga(file));
      fs.unlinkSync(file);
    }
    return rgbs;
  }
  ensure(last) {
    while (this.digests.length <= last) {
      const first = this.digests.length;
      for (const rgb of this.renderRange(first, first + 31)) {
        this.digests.push(digest(rgb));
      }
    }
  }
  // The number of the frame after `previous`, up to `last`, that `rgb` shows exactly, or -1.
  find(rgb, previous, last) {
    this.ensure(last);
    const wanted = digest(rgb);
    for (let n = previous + 1; n <= last; ++n) {
      if (this.digests[n] === wanted && this.renderRange(n, n)[0].equals(rgb)) {
        return n;
      }
    }
    return -1;
  }
}

function digest(bytes) {
  return crypto.createHash("sha256").update(bytes).digest("hex");
}

// What the page shows of the canvas, in device pixels.
async function shownPixels(page) {
  return decodePng(await page.canvasScreenshot());
}

// Waits for the canvas to hold a frame later than `previous`, read by `read` (shownPixels or the
// backing store); its number, or -1 at the timeout.
async function awaitFrameAfter(page, frames, started, previous, read = shownPixels) {
  const deadline = Date.now() + kTimeoutMs;
  while (Date.now() < deadline) {
    const before = Date.now();
    const shown = await read(page);
    assert.deepStrictEqual([shown.width, shown.height], [kWidth, kHeight], "not 640 x 480 pixels");
    // Frame n is shown no sooner than n pauses after the page was asked for.
    const last = Math.floor((Date.now() - started) / kFramePauseMs) + 1;
    const n = frames.find(shown.rgb, previous, last);
    if (n >= 0) {
      return n;
    }
    await sleep(Math.max(0, 50 - (Date.now() - before)));
  }
  return -1;
}

// Checks the page on `screen`: no horizontal scroll, the canvas within the screen's width at 4:3,
// and its 640 x 480 pixels exactly a frame of tesk-render.
async function checkNarrowScreen(browser, url, frames, screen, check) {
  const what = `${screen.mobile ? "on a phone" : "in a window"} ${screen.width} x ${screen.height}`;
  const page = await browser.openPage(screen);
  const started = Date.now();
  await page.navigate(url, kTimeoutMs);
  const shown = await awaitFrameAfter(page, frames, started, -1, (page) => page.canvasPixels());
  const layout = JSON.parse(
    await page.evaluate(`JSON.stringify({
      innerWidth: window.innerWidth,
      scrollWidth: document.documentElement.scrollWidth,
    })`)
  );
  const rect = await page.canvasRect();
  await page.close();
  check(
    layout.innerWidth === screen.width && layout.scrollWidth <= layout.innerWidth,
    `${what}: laid out ${layout.innerWidth} wide, ${layout.scrollWidth} wide with what it holds`
  );
  // Scaled down to the width, not past it: as wide as the screen, 4:3 to the pixel.
  check(
    rect.x === 0 && rect.width === screen.width && Math.abs(rect.width * 0.75 - rect.height) <= 1,
    `${what}: the canvas is shown ${rect.width} x ${rect.height} from ${rect.x}`
  );
  check(shown >= 0, `${what}: its pixels are a frame of tesk-render bit for bit (frame ${shown})`);
}

// The command that the web README gives to serve the folder.
function servingCommand() {
  const command = fs.readFileSync(kWebReadme, "utf8").match(/^ +(python3 -m http\.server .*)$/m);
  assert.ok(command, `${kWebReadme} gives no python3 -m http.server command`);
  return command[1];
}

// The text that the page at `url` shows once it holds all of `wanted`, or at the timeout; with
// `before`, a script run before the page's own.
async function shownText(browser, url, before, wanted) {
  const page = await browser.openPage();
  if (before) {
    await page.send("Page.addScriptToEvaluateOnNewDocument", { source: before });
  }
  await page.navigate(url, kTimeoutMs);
  const deadline = Date.now() + kTimeoutMs;
  let text;
  for (;;) {
    // innerText holds only what is rendered: nothing of a hidden element.
    text = await page.evaluate("document.body.innerText");
    if (wanted.every((part) => text.includes(part)) || Date.now() >= deadline) {
      break;
    }
    await sleep(50);
  }
  await page.close();
  return text;
}

async function main() {
  const render = path.resolve(kRoot, process.env.TESK_RENDER || "build/release/tools/tesk-render");
  assert.ok(fs.existsSync(render), `no ${render}: build the native tools first`);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tesk-page-"));
  let url = process.argv[2];
  let server;
  const webDir = path.resolve(kRoot, process.env.TESK_WEB_DIR || "build/web");
  assert.ok(fs.existsSync(path.join(webDir, "index.html")), `no ${webDir}/index.html: scripts/web`);
  if (url === undefined) {
    // Each page's body comes half a second after its head: until it is parsed the canvas is not
    // there, and a busy machine can leave that moment as long.
    server = await new Promise((resolve) => serve(webDir, 0, resolve, { headFirstMs: 500 }));
    url = `http://127.0.0.1:${server.address().port}/`;
  }
  console.log(`the page at ${url}`);
  const browser = new Browser(findChromium(), path.join(scratch, "profile"));
  let failed = false;
  const check = (ok, what) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    failed = failed || !ok;
  };
  try {
    const frames = new Frames(render, path.join(scratch, "frames"));

    const page = await browser.openPage();
    const started = Date.now();
    await page.navigate(url, kTimeoutMs);
    const first = await awaitFrameAfter(page, frames, started, -1);
    check(first >= 0, `the canvas shows a frame of tesk-render bit for bit (frame ${first})`);
    const later = first >= 0 ? await awaitFrameAfter(page, frames, started, first) : -1;
    check(later > first, `and then a later one (frame ${later})`);
    const { width, height } = await page.canvasRect();
    check(width === kWidth && height === kHeight, `in 800 x 600 it is ${width} x ${height}`);
    check((await page.evaluate("document.title")) === "Tesk", "the page is titled Tesk");
    const text = await page.evaluate("document.body.innerText");
    check(text.trim() === "", `it shows no text of its own (it shows ${JSON.stringify(text)})`);
    await page.close();

    for (const screen of kNarrowScreens) {
      await checkNarrowScreen(browser, url, frames, screen, check);
    }

    // The same page with bump.tga gone from the program's working directory before main starts.
    const broken = await browser.openPage();
    await broken.send("Page.addScriptToEvaluateOnNewDocument", {
      source: `Object.defineProperty(window, "Module", {
        configurable: true,
        get() { return this.teskModule; },
        set(module) {
          module.onRuntimeInitialized = () => FS.unlink("/bump.tga");
          this.teskModule = module;
        },
      });`,
    });
    await broken.navigate(url, kTimeoutMs);
    const line = "bump.tga : Error while opening file";
    const printed = await awaitConsoleLine(broken, (text) => text === line, kTimeoutMs);
    check(printed !== undefined, `a missing image prints "${line}" in the console`);
    if (!broken.console.includes(line)) {
      console.log(`     the console said: ${JSON.stringify(broken.console)}`);
    }
    await broken.close();

    const refused = `WebAssembly.instantiate = WebAssembly.instantiateStreaming = () =>
      Promise.reject(new WebAssembly.CompileError("refused by the test"));`;
    const notices = [
      {
        what: "opened as a file",
        url: pathToFileURL(path.join(webDir, "index.html")).href,
        wanted: ["Opened as a file", servingCommand(), "README.txt"],
      },
      {
        what: "in a browser without WebAssembly",
        url,
        before: "delete window.WebAssembly;",
        wanted: ["This browser cannot start the demo", "no WebAssembly"],
      },
      {
        what: "where its module fails to start",
        url,
        before: refused,
        wanted: ["The demo could not start: CompileError: refused by the test."],
      },
    ];
    for (const { what, url, before, wanted } of notices) {
      const shown = await shownText(browser, url, before, wanted);
      check(
        wanted.every((part) => shown.includes(part)),
        `${what}, the page says so: ${JSON.stringify(shown)}`
      );
    }
  } finally {
    await browser.close();
    if (server) {
      server.close();
    }
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  if (failed) {
    console.log(`Chromium said:\n${browser.errors}`);
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
