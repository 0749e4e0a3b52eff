# Sourced by the scripts that build from Debian's source packages (scripts/cross, scripts/web).
# Expects $sudo: empty for root, else "sudo".

# deb-src entries made from this machine's own apt sources, where it has none.
enable_sources() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local list
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -e "$list" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$list" |
      $sudo tee "/etc/apt/sources.list.d/tesk-src-$(basename "$list")" >/dev/null
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list |
      $sudo tee /etc/apt/sources.list.d/tesk-src.list >/dev/null
  fi
  $sudo apt-get update -qq
}
