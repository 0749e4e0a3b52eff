# Sourced by every script that builds or tests: `jobs`, how many jobs run side by side, from JOBS
# (default: one for each processor), and run_quietly.
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a number of parallel jobs, 1 or more, not '$jobs'" >&2
  exit 2
fi

# Runs a command with what it prints kept aside, and shows that only when the command fails, so
# that a build's progress lines make way for what matters.
run_quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return "$status"
}
