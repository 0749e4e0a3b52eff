#!/usr/bin/env bash
# scripts/package as its user starts it, on machines that lack some of what it needs: before it
# changes anything it says what it will change (dpkg's arm64 architecture, apt's deb-src entries,
# the missing packages, every one that the setups then install, and their number), and only what
# it will change; where all is there it says nothing of the kind. The machine is stood for by
# commands of its own in front of PATH (dpkg, dpkg-query, apt-cache, apt-get, sudo, and cmake, at
# which the build stops), a folder of apt's configuration (TESK_APT_DIR) and a cache folder
# (XDG_CACHE_HOME); what would change the machine is logged and ends the run.
#   tests/scripts/package-notice.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL $*"
  exit 1
}

stubs=$scratch/bin
mkdir -p "$stubs"
# Installed: every package but those of STUB_MISSING ("all", or names between spaces).
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package=${!#}
if [ "$STUB_MISSING" = all ] || [[ " $STUB_MISSING " == *" ${package%%:*} "* ]]; then
  exit 1
fi
case $* in
  *Status*) echo "install ok installed" ;;
  *Version*) echo "3.1.6-stub" ;;
esac
STUB
cat >"$stubs/dpkg" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = --print-foreign-architectures ]; then
  [ -z "$STUB_FOREIGN" ] || echo "$STUB_FOREIGN"
  exit 0
fi
echo "CHANGE dpkg $*" >&2
exit 0
STUB
cat >"$stubs/apt-cache" <<'STUB'
#!/usr/bin/env bash
case ${!#} in
  libsdl2-dev) echo "  Candidate: 2.0.0-stub" ;;
  emscripten) echo "  Candidate: 3.1.6-stub" ;;
esac
STUB
# An update is logged and goes on; an install is logged and ends the run.
cat >"$stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "CHANGE apt-get $*" >&2
[ "$1" != install ] && [ "$2" != install ]
STUB
cat >"$stubs/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
cat >"$stubs/cmake" <<'STUB'
#!/usr/bin/env bash
echo "STOP at cmake" >&2
exit 1
STUB
chmod +x "$stubs"/*

# Runs scripts/package on the machine that the arguments describe: the missing packages, dpkg's
# foreign architectures, whether apt has deb-src entries (yes or no), whether the SDL2 builds are
# cached (yes or no). Leaves what it printed in $output, and apt's folder in $apt.
run_package() {
  apt=$scratch/apt-$RANDOM
  local cache=$scratch/cache-$RANDOM
  mkdir -p "$apt/sources.list.d" "$cache/tesk"
  printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n' \
    >"$apt/sources.list.d/debian.sources"
  if [ "$3" = yes ]; then
    sed 's/^Types: deb$/Types: deb-src/' "$apt/sources.list.d/debian.sources" \
      >"$apt/sources.list.d/source.sources"
  fi
  if [ "$4" = yes ]; then
    local dir
    for dir in sdl2-2.0.0-stub-mingw64 sdl2-2.0.0-stub-emscripten-3.1.6-stub; do
      mkdir -p "$cache/tesk/$dir"
      touch "$cache/tesk/$dir/done"
    done
  fi
  if output=$(PATH=$stubs:$PATH STUB_MISSING=$1 STUB_FOREIGN=$2 TESK_APT_DIR=$apt \
    XDG_CACHE_HOME=$cache scripts/package 2>&1); then
    fail "scripts/package ran to its end on the stubs:"$'\n'"$output"
  fi
}

# The packages that `scripts/setup NAME` installs for each NAME, each once, a line each, sorted.
installed_by_setups() {
  local name
  for name in "$@"; do
    { PATH=$stubs:$PATH STUB_MISSING=$missing STUB_FOREIGN=arm64 scripts/setup "$name" 2>&1 || true; } |
      sed -n 's/^CHANGE apt-get install -y -qq --no-install-recommends //p' | tr ' ' '\n'
  done | sed '/^$/d' | sort -u
}

# missing packages | foreign architectures | deb-src there | SDL2 cached | what the notice says
cases=(
  "all||no|no|arm64 installs deb-src"
  "lintian zip|arm64|yes|yes|installs"
  "all|arm64|no|yes|installs"
  "all|arm64|no|no|installs deb-src"
  "||no|no|deb-src"
  "|arm64|yes|yes|"
)
heading="== scripts/package first changes this machine:"
for case in "${cases[@]}"; do
  IFS='|' read -r missing foreign sources cached says <<<"$case"
  what="missing '$missing', foreign architectures '$foreign', deb-src $sources, SDL2 cached $cached"
  run_package "$missing" "$foreign" "$sources" "$cached"
  expected=()
  for line in $says; do
    case $line in
      arm64)
        expected+=("- adds the arm64 architecture to dpkg (dpkg --add-architecture arm64), for the arm64 packages")
        ;;
      installs)
        packages=$(installed_by_setups package arm64 windows web)
        expected+=("- installs $(wc -l <<<"$packages") missing packages with apt-get, and the packages they need: $(tr '\n' ' ' <<<"$packages")")
        ;;
      deb-src)
        expected+=("- adds deb-src entries, made from its apt sources, as $apt/sources.list.d/tesk-src-*, for Debian's source package of SDL2")
        ;;
    esac
  done
  # The installs line with its packages sorted, as the setups' are.
  notice=$(awk -v h="$heading" '$0 == h {on = 1; next} on && /^- / {print; next} {on = 0}' \
    <<<"$output" | while IFS= read -r line; do
    if [[ $line == "- installs "* ]]; then
      echo "${line%%: *}: $(tr ' ' '\n' <<<"${line#*: }" | sed '/^$/d' | sort -u | tr '\n' ' ')"
    else
      echo "$line"
    fi
  done || true)
  [ "$notice" = "$(printf '%s\n' "${expected[@]}" | sed '/^$/d')" ] ||
    fail "$what: the notice is not"$'\n'"$(printf '%s\n' "${expected[@]}")"$'\n'"but:"$'\n'"$output"
  # Before the first change, and before the build starts; none where it changes nothing.
  first=$(grep -n -m 1 '^CHANGE \|^STOP at cmake$' <<<"$output" | cut -d: -f1 || true)
  [ -n "$first" ] || fail "$what: the run reached neither a change nor the build:"$'\n'"$output"
  said=$(grep -n -m 1 -xF "$heading" <<<"$output" | cut -d: -f1 || true)
  if [ ${#expected[@]} -gt 0 ]; then
    [ -n "$said" ] && [ "$said" -lt "$first" ] ||
      fail "$what: the notice does not come before the first change:"$'\n'"$output"
  else
    [ -z "$said" ] || fail "$what: a notice where nothing changes:"$'\n'"$output"
    grep -q '^CHANGE ' <<<"$output" && fail "$what: it changed the machine:"$'\n'"$output"
  fi
  echo "ok   $what: ${says:-nothing} said first"
done
