#!/usr/bin/env bash
# Uses the Windows zip ZIP as its user would: checks what it holds (one folder named as the zip,
# with the programs, SDL2.dll, the images and the text files, the programs stripped and needing no
# DLL beyond those beside them and Windows' own, the text with CR LF line ends), unzips it into a
# fresh folder and there, under wine with no WINEPATH, starts the demo, matches its screenshots to
# the effect's frames and runs each tool (tests/packaging/WindowsZipTest.cpp, from the Windows
# build BUILD); and from a Command Prompt on another drive, the README's cd into the folder
# followed by its first tool. Needs a display and wine set up, as scripts/cross windows has them.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: tests/packaging/windows-zip.sh ZIP BUILD" >&2
  exit 2
fi
zip=$(realpath "$1")
build=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() {
  echo "windows zip: $*" >&2
  exit 1
}

name=$(basename "$zip" .zip)
[[ $name =~ ^tesk-[0-9][0-9.]*-windows-x86_64$ ]] || fail "$zip is not named tesk-VERSION-windows-x86_64.zip"
expected=$(printf "$name/%s\n" "" LICENSE-SDL2.txt LICENSE.txt README.txt SDL2.dll background.tga \
  bump.tga light.tga tesk-make-images.exe tesk-render.exe tesk-tga.exe tesk.exe | LC_ALL=C sort)
listed=$(unzip -Z1 "$zip" | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$listed") >&2 || true
  fail "the zip does not hold what it should (< wanted, > found)"
fi

unzipped=$(mktemp -d)
trap 'rm -rf "$unzipped"' EXIT
unzip -q "$zip" -d "$unzipped"
folder=$unzipped/$name

for text in LICENSE.txt LICENSE-SDL2.txt README.txt; do
  if [ ! -s "$folder/$text" ] || grep -q -v $'\r$' "$folder/$text"; then
    fail "$text is empty or has a line that does not end in CR LF"
  fi
done
cmp -s <(tr -d '\r' < "$folder/LICENSE.txt") "$root/LICENSE" || fail "LICENSE.txt is not the licence"
for binary in "$folder"/*.exe "$folder"/*.dll; do
  if x86_64-w64-mingw32-objdump -h "$binary" | grep -q ' \.debug' ||
    ! x86_64-w64-mingw32-nm "$binary" 2>&1 | grep -q 'no symbols'; then
    fail "$(basename "$binary") is not stripped"
  fi
done
"$root/packaging/windows-imports.sh" "$folder"

# The README's cd, its example path made the unzipped folder's, from a prompt on C: (the folder is
# on Z:, wine's drive for /), then its first tool's line, which must find the tool there.
readme=$(tr -d '\r' <"$folder/README.txt")
example='C:\path\to\'"$name"
into=$(sed -n 's/^    \(cd .*\)$/\1/p' <<<"$readme")
[[ $into == *" $example" ]] || fail "README.txt has no cd into $example: '$into'"
into=${into% "$example"}" $(winepath -w "$folder")"
tool=$(sed -n 's/^    \(tesk-tga\.exe [^ ]*  *[^ ]*\)  .*$/\1/p' <<<"$readme" | head -n 1)
[ -n "$tool" ] || fail "README.txt gives no tesk-tga.exe line"
shown=$(cd "${WINEPREFIX:-$HOME/.wine}/drive_c" && env -u WINEPATH wine cmd /c "$into && $tool" 2>&1 |
  tr -d '\r') || true
grep -q '^width: 640$' <<<"$shown" || fail "'$into' then '$tool' from C: printed: $shown"
echo "ok   README.txt's cd, from another drive, then '$tool' in the folder"

# From a folder elsewhere, so that nothing of the build's is at hand.
cd "$unzipped"
env -u WINEPATH wine "$build/tests/WindowsZipTest.exe" "$(winepath -w "$folder")"
