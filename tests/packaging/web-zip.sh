#!/usr/bin/env bash
# The web zip as its user takes it: its entries exactly the folder tesk-VERSION-web/ with the page
# (index.html), its script, module and images and LICENSE, unzipped into a fresh folder and served
# there by Python's plain HTTP server, the page at `/` checked in headless Chromium by
# tests/web/PageTest.js (frames of tesk-render bit for bit, the title, the narrow screens, the
# missing image).
#   tests/packaging/web-zip.sh ZIP
# TESK_RENDER and TESK_CHROMIUM are PageTest.js's.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: tests/packaging/web-zip.sh ZIP" >&2
  exit 2
fi
zip=$(realpath "$1")
cd "$(dirname "$0")/../.."
. packaging/version.sh
name=tesk-$TESK_VERSION-web

fail() {
  echo "FAIL $*"
  exit 1
}

expected=$(printf '%s\n' "$name/" "$name/LICENSE" "$name/index.html" "$name/tesk.data" \
  "$name/tesk.js" "$name/tesk.wasm")
entries=$(unzip -Z1 "$zip" | LC_ALL=C sort)
[ "$entries" = "$expected" ] || fail "$zip holds:"$'\n'"$entries"$'\n'"not:"$'\n'"$expected"
echo "ok   $(basename "$zip") holds $name/ with the page, its files and LICENSE"

scratch=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
unzip -q "$zip" -d "$scratch/unzipped"
cmp -s LICENSE "$scratch/unzipped/$name/LICENSE" || fail "its LICENSE is not the project's"
echo "ok   its LICENSE is the project's"

# Port 0: the system picks a free one, which the server's first line names.
python3 -u -m http.server --bind 127.0.0.1 --directory "$scratch/unzipped/$name" 0 \
  >"$scratch/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$scratch/server.log")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || fail "the HTTP server ended: $(cat "$scratch/server.log")"
  sleep 0.1
done
[ -n "$port" ] || fail "the HTTP server did not listen within 30 s: $(cat "$scratch/server.log")"
node tests/web/PageTest.js "http://127.0.0.1:$port/"
