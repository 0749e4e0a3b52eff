// The effect's time per frame in headless Chromium: serves the browser build's tesk-frame-time
// page on 127.0.0.1 and prints what it prints.
//   node bench/FrameTimeInChromium.js [BUILD_DIR]     (default: build/wasm, made by scripts/web)
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { Browser, awaitConsoleLine, findChromium } = require("../tests/web/Chromium.js");
const { serve } = require("../tests/web/Serve.js");

async function main() {
  const dir = path.resolve(process.argv[2] || "build/wasm", "bench");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tesk-frame-time-"));
  const server = await new Promise((resolve) => serve(dir, 0, resolve));
  const browser = new Browser(findChromium(), profile);
  try {
    const page = await browser.openPage();
    const url = `http://127.0.0.1:${server.address().port}/tesk-frame-time.html`;
    await page.navigate(url, 120000);
    const done = await awaitConsoleLine(page, (line) => line === "frame time done", 120000);
    for (const line of page.console) {
      console.log(line);
    }
    if (done === undefined) {
      process.exitCode = 1;
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
