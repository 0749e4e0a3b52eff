#!/usr/bin/env bash
# Makes the Windows zip, OUTDIR/tesk-VERSION-windows-x86_64.zip, from a Release build for Windows:
# BUILD if given, else build/package-windows, which `scripts/cross windows --build-only` makes or
# brings up to date (the programs alone, no tests). Its folder of the same name holds tesk.exe and the tools, stripped, SDL2.dll from
# the SDL2 that the build linked, the demo's three images, README.txt and the licences (text with
# CR LF line ends, as Windows' editors expect). Refuses if a program would need a DLL that is
# neither in the zip nor Windows' own. The same sources give the same zip, byte for byte. Prints
# the zip's path.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: packaging/windows.sh OUTDIR [BUILD]" >&2
  exit 2
fi
mkdir -p "$1"
outdir=$(cd "$1" && pwd)
build=${2:+$(realpath "$2")}
cd "$(dirname "$0")/.."
. packaging/version.sh

if [ -z "$build" ]; then
  scripts/cross windows --build-only >&2
  build=build/package-windows
fi
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ "$(cache_value CMAKE_BUILD_TYPE)" != Release ]; then
  echo "packaging: $build is not a Release build" >&2
  exit 1
fi
sdl2=$(cd "$(cache_value SDL2_DIR)/../../.." && pwd)
sdl2_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$sdl2/lib/cmake/SDL2/SDL2ConfigVersion.cmake")

name=tesk-$TESK_VERSION-windows-x86_64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/$name
mkdir "$folder"

# The time of the last commit stands for the files' times, and for the programs' link times,
# which strip writes anew.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)}
export SOURCE_DATE_EPOCH=$epoch
for program in src/tesk tools/tesk-tga tools/tesk-render tools/tesk-make-images; do
  x86_64-w64-mingw32-strip --strip-all -o "$folder/$(basename "$program").exe" "$build/$program.exe"
done
x86_64-w64-mingw32-strip --strip-all -o "$folder/SDL2.dll" "$sdl2/bin/SDL2.dll"
cp data/background.tga data/bump.tga data/light.tga "$folder/"
crlf() { sed 's/\r*$/\r/'; }
crlf < LICENSE > "$folder/LICENSE.txt"
crlf < "$sdl2/share/licenses/SDL2/LICENSE.txt" > "$folder/LICENSE-SDL2.txt"
sed -e "s/@VERSION@/$TESK_VERSION/g" -e "s/@SDL2_VERSION@/$sdl2_version/g" \
  packaging/windows/README.txt | crlf > "$folder/README.txt"

packaging/windows-imports.sh "$folder"

# Fixed modes, times and order, so that the zip depends on its contents alone.
chmod 755 "$folder" "$folder"/*.exe "$folder"/*.dll
chmod 644 "$folder"/*.tga "$folder"/*.txt
find "$folder" -exec touch -d "@$epoch" {} +
rm -f "$outdir/$name.zip.tmp"
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -9 "$outdir/$name.zip.tmp" -@)
mv "$outdir/$name.zip.tmp" "$outdir/$name.zip"
echo "$outdir/$name.zip"
