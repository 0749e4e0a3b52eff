// A static HTTP server for the browser build, on 127.0.0.1 only.
//   node tests/web/Serve.js DIR [PORT]
// PageTest.js uses it too, through serve().
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
};

// Serves the files of `dir` on 127.0.0.1:`port` (0 for any free port); calls `ready` with the
// listening server. With `headFirstMs`, an HTML page's body follows its head after that pause, as
// over a slow network.
function serve(dir, port, ready, { headFirstMs = 0 } = {}) {
  const root = path.resolve(dir);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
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

if (require.main === module) {
  const dir = process.argv[2] || "build/web";
  const port = Number(process.argv[3] || 8080);
  serve(dir, port, (server) => {
    console.log(`serving ${dir} on http://127.0.0.1:${server.address().port}/tesk.html`);
  });
}
