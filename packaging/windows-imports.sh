#!/usr/bin/env bash
# Checks that the programs and DLLs in FOLDER run there with nothing else set up: each may import
# only DLLs that lie beside it in FOLDER or that every Windows has (below). Names each program
# and DLL at fault, and ends with status 1 if there is one.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: packaging/windows-imports.sh FOLDER" >&2
  exit 2
fi
folder=$1

# Windows' own DLLs that the programs and SDL2 import, compared in lower case as Windows does.
system_dlls=(advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
  setupapi.dll shell32.dll user32.dll version.dll winmm.dll)

lower() { tr '[:upper:]' '[:lower:]'; }
mapfile -t shipped < <(find "$folder" -maxdepth 1 -iname '*.dll' -printf '%f\n' | lower)
allowed=" ${system_dlls[*]} ${shipped[*]} "

status=0
while IFS= read -r binary; do
  imports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | lower)
  if [ -z "$imports" ]; then
    echo "$(basename "$binary"): no import table" >&2
    status=1
  fi
  for dll in $imports; do
    if [[ $allowed != *" $dll "* ]]; then
      echo "$(basename "$binary") imports $dll, which is neither beside it nor Windows' own" >&2
      status=1
    fi
  done
done < <(find "$folder" -maxdepth 1 \( -iname '*.exe' -o -iname '*.dll' \) | sort)
exit $status
