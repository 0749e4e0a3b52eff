// scripts/web --serve's server as its user meets it: run as scripts/web runs it, on a port that is
// taken or not a port it is one line on standard error and status 1, with nothing on standard
// output, and so is the check of the port that scripts/web makes before it builds; on a free one
// it says where to open the page once it listens, and `/` is the page.
//   node --test tests/web/ServeTest.js
// Settings: TESK_WEB_DIR (default: build/web, made by scripts/web).
"use strict";
const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const net = require("net");
const path = require("path");
const { test } = require("node:test");

const kRoot = path.resolve(__dirname, "../..");
const kServe = path.join(__dirname, "Serve.js");
const kWebDir = path.resolve(kRoot, process.env.TESK_WEB_DIR || "build/web");
const kTimeoutMs = 30000;

// Runs the server, or with `check` the port's check before the build, to its end:
// { status, stdout, stderr }.
function runServer(port, check = false) {
  return new Promise((resolve, reject) => {
    childProcess.execFile(
      process.execPath,
      [kServe, check ? "--check" : kWebDir, port],
      { timeout: kTimeoutMs },
      (error, stdout, stderr) => {
        if (error && error.killed) {
          reject(new Error(`the server on ${port} was still running after ${kTimeoutMs} ms`));
          return;
        }
        resolve({ status: error ? error.code : 0, stdout, stderr });
      }
    );
  });
}

// A listener on `host` at a port of the system's choice; resolves with it once it listens.
function occupy(host) {
  return new Promise((resolve, reject) => {
    const listener = net.createServer();
    listener.once("error", reject);
    listener.listen(0, host, () => resolve(listener));
  });
}

function get(url) {
  return new Promise((resolve, reject) => {
    http
      .get(url, (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () =>
          resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) })
        );
      })
      .on("error", reject);
  });
}

test("a port in use is one line naming it, status 1", async (t) => {
  // Held on the server's own address, and on every address, which covers it; found by the check
  // before the build and by the server itself.
  for (const host of ["127.0.0.1", "0.0.0.0"]) {
    for (const check of [true, false]) {
      await t.test(`held on ${host}, ${check ? "the check" : "the server"}`, async () => {
        const listener = await occupy(host);
        try {
          const port = listener.address().port;
          const { status, stdout, stderr } = await runServer(String(port), check);
          assert.strictEqual(stderr, `scripts/web: port ${port} is in use; set PORT to another\n`);
          assert.strictEqual(stdout, "");
          assert.strictEqual(status, 1);
        } finally {
          listener.close();
        }
      });
    }
  }
});

test("the check of a port that can be had says nothing, status 0", async () => {
  assert.deepStrictEqual(await runServer("0", true), { status: 0, stdout: "", stderr: "" });
});

test("a PORT that is no port is one line, status 1", async (t) => {
  for (const port of ["http", "80a", "-1", "65536"]) {
    await t.test(port, async () => {
      const { status, stdout, stderr } = await runServer(port);
      assert.strictEqual(
        stderr,
        `scripts/web: PORT must be a number from 0 (any free port) to 65535, not "${port}"\n`
      );
      assert.strictEqual(stdout, "");
      assert.strictEqual(status, 1);
    });
  }
});

test("once it says where to open the page, / answers with the page", async () => {
  const page = fs.readFileSync(path.join(kWebDir, "index.html"));
  assert.ok(page.includes("<title>Tesk</title>"), `${kWebDir}/index.html is not the page`);
  const server = childProcess.spawn(process.execPath, [kServe, kWebDir, "0"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    const line = await new Promise((resolve, reject) => {
      let stdout = "";
      const timer = setTimeout(() => reject(new Error(`no line within ${kTimeoutMs} ms`)), kTimeoutMs);
      server.stdout.on("data", (chunk) => {
        stdout += chunk;
        if (stdout.includes("\n")) {
          clearTimeout(timer);
          resolve(stdout);
        }
      });
      server.once("exit", (status) => reject(new Error(`the server ended, status ${status}`)));
    });
    const match = /^== open (http:\/\/127\.0\.0\.1:([0-9]+)\/) \(Ctrl\+C ends the server\)\n$/.exec(line);
    assert.ok(match, `the server said ${JSON.stringify(line)}`);
    assert.notStrictEqual(match[2], "0");
    // Asked at once: the line comes only when the server answers.
    const root = await get(match[1]);
    assert.strictEqual(root.status, 200);
    assert.strictEqual(root.headers["content-type"], "text/html; charset=utf-8");
    assert.ok(root.body.equals(page), "/ is not index.html");
    const module = await get(`${match[1]}tesk.wasm`);
    assert.strictEqual(module.status, 200);
    assert.strictEqual(module.headers["content-type"], "application/wasm");
    assert.strictEqual((await get(`${match[1]}missing.html`)).status, 404);
  } finally {
    server.kill();
  }
});
