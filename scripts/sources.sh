# Sourced by the scripts that build from Debian's source packages (scripts/cross, scripts/web) and
# by scripts/package. Expects $sudo: empty for root, else "sudo". apt's configuration is read from
# and written to TESK_APT_DIR, by default /etc/apt (another folder stands for another machine).
apt_dir=${TESK_APT_DIR:-/etc/apt}

# Whether apt has deb-src entries.
have_sources() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' "$apt_dir/sources.list" "$apt_dir/sources.list.d/"
}

# deb-src entries made from this machine's own apt sources, where it has none.
enable_sources() {
  have_sources && return
  local list
  for list in "$apt_dir"/sources.list.d/*.sources; do
    [ -e "$list" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$list" |
      $sudo tee "$apt_dir/sources.list.d/tesk-src-$(basename "$list")" >/dev/null
  done
  if [ -f "$apt_dir/sources.list" ]; then
    sed -nE 's/^deb[[:space:]]/deb-src /p' "$apt_dir/sources.list" |
      $sudo tee "$apt_dir/sources.list.d/tesk-src.list" >/dev/null
  fi
  $sudo apt-get update -qq
}

# The folders in which scripts/cross and scripts/web keep SDL2 built from Debian's source package
# of libsdl2, keyed by its version (and for the browser by Emscripten's), under $cache.
windows_sdl2_dir() {
  echo "$cache/sdl2-$(apt-cache policy libsdl2-dev | awk '/Candidate:/ {print $2}')-mingw64"
}
# Emscripten's version is the installed one, else the one that apt would install.
web_sdl2_dir() {
  local emcc
  emcc=$(dpkg-query -W -f='${Version}' emscripten 2>/dev/null ||
    apt-cache policy emscripten | awk '/Candidate:/ {print $2}')
  echo "$cache/sdl2-$(apt-cache policy libsdl2-dev | awk '/Candidate:/ {print $2}')-emscripten-$emcc"
}

# The line that says that enable_sources will add entries, when one of the SDL2 folders given is
# not built yet and apt has no deb-src entries; nothing otherwise.
sources_plan() {
  have_sources && return
  local dir
  for dir in "$@"; do
    if [ ! -f "$dir/done" ]; then
      echo "- adds deb-src entries, made from its apt sources, as" \
        "$apt_dir/sources.list.d/tesk-src-*, for Debian's source package of SDL2"
      return
    fi
  done
}
