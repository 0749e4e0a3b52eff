#!/usr/bin/env bash
# The web zip as its user takes it: its entries exactly the folder tesk-VERSION-web/ with the page
# (index.html), its script, module and images, its icon, README.txt and LICENSE. The README's
# commands, run as it gives them in a fresh folder (on a port of the system's choice), unzip it and
# serve it with Python's plain HTTP server; the page at `/` is checked in headless Chromium by
# tests/web/PageTest.js (frames of tesk-render bit for bit, the title, the narrow screens, the
# missing image, what the page says where the demo cannot start, opened as a file among them), and
# the server must have answered every request, the page's icon among them.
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

expected=$(printf '%s\n' "$name/" "$name/LICENSE" "$name/README.txt" "$name/favicon.ico" \
  "$name/index.html" "$name/tesk.data" "$name/tesk.js" "$name/tesk.wasm")
entries=$(unzip -Z1 "$zip" | LC_ALL=C sort)
[ "$entries" = "$expected" ] || fail "$zip holds:"$'\n'"$entries"$'\n'"not:"$'\n'"$expected"
echo "ok   $(basename "$zip") holds $name/ with the page, its files, its icon, README.txt and LICENSE"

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
# The README's commands, the indented lines from its unzip to its server, the port left to the
# system.
readme=$(unzip -p "$zip" "$name/README.txt")
commands=$(sed -n '/^    unzip /,/^    python3 /s/^    //p' <<<"$readme")
[ "$(tail -n 1 <<<"$commands")" = "python3 -m http.server --bind 127.0.0.1 8000" ] ||
  fail "README.txt gives no unzip, then python3 -m http.server --bind 127.0.0.1 8000:"$'\n'"$readme"
mkdir "$scratch/user"
cp "$zip" "$scratch/user/"
(
  cd "$scratch/user"
  eval "$(sed '$d' <<<"$commands")"
  exec python3 -u $(tail -n 1 <<<"$commands" | sed 's/^python3 //; s/ 8000$/ 0/')
) >"$scratch/server.log" 2>&1 &
server=$!
served=$scratch/user/$name
port=""
for _ in $(seq 300); do
  port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$scratch/server.log")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || fail "the HTTP server ended: $(cat "$scratch/server.log")"
  sleep 0.1
done
[ -n "$port" ] || fail "the HTTP server did not listen within 30 s: $(cat "$scratch/server.log")"
echo "ok   README.txt's commands unzip it and serve it"
cmp -s LICENSE "$served/LICENSE" || fail "its LICENSE is not the project's"
echo "ok   its LICENSE is the project's"
sizes=$(identify -format '%wx%h ' "$served/favicon.ico")
[ "$sizes" = "48x48 32x32 16x16 " ] || fail "favicon.ico is not an icon of 48, 32 and 16 pixels: $sizes"
echo "ok   favicon.ico is an icon of 48, 32 and 16 pixels"

TESK_WEB_DIR=$served node tests/web/PageTest.js "http://127.0.0.1:$port/"
# What the browser asked for and did not get, its icon above all: the log's lines of status 4xx.
refused=$(grep -E '" 4[0-9][0-9] ' "$scratch/server.log" || true)
[ -z "$refused" ] || fail "the server refused requests of the page:"$'\n'"$refused"
grep -q '"GET /favicon.ico HTTP/1.1" 200 ' "$scratch/server.log" ||
  fail "the browser did not get the page's icon:"$'\n'"$(cat "$scratch/server.log")"
echo "ok   the server answered every request, the page's icon among them"
