#!/usr/bin/env bash
# Writes tesk-VERSION-web.zip into OUTDIR: the folder tesk-VERSION-web/ holding the page as
# index.html, tesk.js, tesk.wasm, tesk.data, the page's icon favicon.ico, README.txt (how to serve
# it) and LICENSE, for any static web server to serve as they are, `/` giving the page. Prints the
# zip's path.
#   packaging/web.sh OUTDIR              builds the page first (scripts/web)
#   packaging/web.sh --no-build OUTDIR   packs build/web/ as it stands (scripts/web --test)
set -euo pipefail
build=yes
if [ "${1:-}" = --no-build ]; then
  build=no
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: packaging/web.sh [--no-build] OUTDIR" >&2
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. packaging/version.sh

[ "$build" = yes ] && scripts/web
files=(index.html favicon.ico tesk.js tesk.wasm tesk.data README.txt)
for file in "${files[@]}"; do
  if [ ! -f "build/web/$file" ]; then
    echo "packaging/web.sh: no build/web/$file; run scripts/web" >&2
    exit 1
  fi
done

name=tesk-$TESK_VERSION-web
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "${files[@]/#/build/web/}" LICENSE "$stage/$name/"
# The same files make the same zip: the entries in one order, one time for all (the last
# commit's, where there is one) stored as UTC, no extra attributes.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
entries=("$name/")
for file in "${files[@]}" LICENSE; do
  entries+=("$name/$file")
done
(cd "$stage" && touch -d "@$stamp" "${entries[@]}")
rm -f "$out/$name.zip" "$out/$name.zip.part"
(cd "$stage" && TZ=UTC0 zip -q -X "$out/$name.zip.part" "${entries[@]}")
mv "$out/$name.zip.part" "$out/$name.zip"
echo "$out/$name.zip"
