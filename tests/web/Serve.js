// A static HTTP server for the browser build, on 127.0.0.1 only; `/` (and any folder) gives the
// folder's index.html.
//   node tests/web/Serve.js DIR [PORT]      (scripts/web --serve)
//   node tests/web/Serve.js --check [PORT]  only whether the port can be had
// It prints the address to open once it listens; a port that cannot be had is one line on
// standard error and status 1. PageTest.js uses it too, through serve().
"use strict";
const fs = require("fs");
const http = require("http");
const net = require("net");
const path = require("path");

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
};

// Serves the files of `dir` on 127.0.0.1:`port` (0 for any free port); calls `ready` with the
// listening server. With `headFirstMs`, an HTML page's body follows its head after that pause, as
// over a slow network. A failure to listen is the returned server's "error" event.
function serve(dir, port, ready, { headFirstMs = 0 } = {}) {
  const root = path.resolve(dir);
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    if (name.endsWith("/")) {
      name += "index.html";
    }
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const type = kTypes[path.extname(file)] || "application/octet-stream";
      response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
      const head = body.indexOf("<body");
      if (headFirstMs > 0 && path.extname(file) === ".html" && head >= 0) {
        response.write(body.subarray(0, head));
        setTimeout(() => response.end(body.subarray(head)), headFirstMs);
      } else {
        response.end(body);
      }
    });
  });
  server.listen(port, "127.0.0.1", () => ready(server));
  return server;
}

module.exports = { serve };

function fail(line) {
  console.error(`scripts/web: ${line}`);
  process.exit(1);
}

// The port of `text`, or the one line and status 1.
function parsePort(text) {
  const port = Number(text);
  if (!/^[0-9]+$/.test(text) || port > 65535) {
    fail(`PORT must be a number from 0 (any free port) to 65535, not "${text}"`);
  }
  return port;
}

// The one line for a port that cannot be had, and status 1.
function failToListen(port) {
  return (error) => {
    if (error.code === "EADDRINUSE") {
      fail(`port ${port} is in use; set PORT to another`);
    }
    fail(`cannot serve on port ${port}: ${error.message}`);
  };
}

if (require.main === module) {
  if (process.argv[2] === "--check") {
    // Whether the port can be had, asked before the build so that a port in use is said at once.
    const port = parsePort(process.argv[3] || "8080");
    const probe = net.createServer();
    probe.on("error", failToListen(port));
    probe.listen(port, "127.0.0.1", () => probe.close());
  } else {
    const dir = process.argv[2] || "build/web";
    const port = parsePort(process.argv[3] || "8080");
    const server = serve(dir, port, () => {
      const address = `http://127.0.0.1:${server.address().port}/`;
      console.log(`== open ${address} (Ctrl+C ends the server)`);
    });
    server.on("error", failToListen(port));
  }
}
