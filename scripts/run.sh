#!/usr/bin/env bash
# Installs the Debian packages that are missing, builds Rotalune and starts it, with FILE when one
# is given. Where no display can be opened (a server, a container, a login over ssh), it says so
# and records a four-second demo of the whole program on FILE or the sample picture instead, as an
# animated PNG and a still, through the headless host.
#
#   scripts/run.sh [--build-dir DIR] [--demo-dir DIR] [FILE]
#
#   --build-dir DIR   use the build already in DIR instead of installing packages and building
#                     build/run (the program alone: the "run" preset leaves tests and benchmarks out)
#   --demo-dir DIR    where the demo goes (default: the build directory's demo/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/run.sh [--build-dir DIR] [--demo-dir DIR] [FILE]" >&2
  exit 2
}
build=""
demo=""
file=""
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=${2:?--build-dir needs a directory}; shift 2 ;;
    --demo-dir) demo=${2:?--demo-dir needs a directory}; shift 2 ;;
    -*) usage ;;
    *) [ -z "$file" ] || usage; file=$1; shift ;;
  esac
done
# Absolute, since the build and the demo run from other folders.
[ -z "$file" ] || file=$(realpath -m -- "$file")

if [ -z "$build" ]; then
  cd "$root"
  bash scripts/deps.sh --run
  cmake --preset run
  cmake --build --preset run
  build=$root/build/run
fi
build=$(cd "$build" && pwd)
demo=${demo:-$build/demo}

record_demo() {
  local headless=$build/rotalune-headless
  if [ ! -x "$headless" ]; then
    echo "run: $headless is missing: build it first" >&2
    exit 1
  fi
  if [ -n "$file" ] && [ ! -f "$file" ]; then
    echo "run: $file is not a file" >&2
    exit 2
  fi
  # The runner's script takes the name as a line of its own: a line break in it would add steps.
  case $file in
    *$'\n'*) echo "run: a file name with a line break in it cannot be recorded" >&2; exit 2 ;;
  esac
  mkdir -p "$demo"
  demo=$(cd "$demo" && pwd)
  echo "run: recording a four-second demo with ${file:-the sample picture} instead..."
  # The runner reads file names up to the first space, so the outputs are named relative to the
  # demo folder; the picture's path may hold spaces. The still is taken 90 ticks into the next
  # cycle, where the growing figure is near its largest and all four show; the cycle's last frame
  # holds little more than the fixed one.
  local log=$demo/headless.log
  if ! (cd "$demo" && "$headless" - >"$log" 2>&1 <<EOF
choose ${file:-$root/data/sample.png}
record demo.apng 4
ticks 90
capture-window still.png
quit
expect-exit 0
EOF
  ); then
    echo "run: the headless run failed:" >&2
    cat "$log" >&2
    exit 1
  fi
  rm -f "$log"
  echo "run: demo (animated PNG, 200 frames at 50 a second; a web browser plays it):"
  echo "  $demo/demo.apng"
  echo "run: still of the moment all four figures show:"
  echo "  $demo/still.png"
  exit 0
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display here (DISPLAY and WAYLAND_DISPLAY are both empty)."
  record_demo
fi

if [ ! -x "$build/rotalune" ]; then
  echo "run: $build/rotalune was not built (is ROTALUNE_SDL off?)." >&2
  record_demo
fi

# Keep what the program prints on standard error, to tell "no display" from other failures. The
# tee hangs on a descriptor of this shell, not on the command's redirection, so that its pid is
# known here and its copy is complete before it is read; it ignores the quit signals a Ctrl+C sends
# the whole terminal group, so the program's last words still get through.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
exec 3> >(trap '' INT TERM HUP; exec tee "$errors" >&2)
tee_pid=$!
status=0
"$build/rotalune" ${file:+"$file"} 2>&3 3>&- || status=$?
exec 3>&-
wait "$tee_pid" 2>/dev/null || true
if [ "$status" -eq 1 ] && grep -q '^rotalune: cannot open a display:' "$errors"; then
  echo "run: no display could be opened."
  record_demo
fi
exit "$status"
