#!/usr/bin/env bash
# Makes the README's pictures from data/sample.png through the headless runner: the whole (small)
# screen at the moment the growing figure is largest (screenshot.png), and the window through one
# whole four-second cycle as an animated PNG (demo.png). The runner's clock is virtual, so a rerun
# gives the same bytes; commit what it writes.
#
#   scripts/make_readme_pictures.sh [--build-dir DIR] [--out DIR]
#
#   --build-dir DIR   use the rotalune-headless built in DIR instead of building build/default
#   --out DIR         where the pictures go (default: docs/pictures)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=""
out=$root/docs/pictures
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=${2:?--build-dir needs a directory}; shift 2 ;;
    --out) out=${2:?--out needs a directory}; shift 2 ;;
    *) echo "usage: scripts/make_readme_pictures.sh [--build-dir DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done

if [ -z "$build" ]; then
  (cd "$root" && cmake --preset default && cmake --build --preset default --target rotalune-headless)
  build=$root/build/default
fi
build=$(cd "$build" && pwd)
headless=$build/rotalune-headless
[ -x "$headless" ] || { echo "pictures: $headless is missing: build it first" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.making.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The window's content sits at (50, 50); a 900x700 screen holds it, its frame and the menu bar
# with a margin. The runner reads output names up to the first space, so they are relative to the
# work folder; the picture's path may hold spaces. The cycle is 200 ticks, so the recording starts
# and ends on the same frame and loops without a jump.
if ! (cd "$work" && "$headless" --screen 900x700 - >log 2>&1 <<SCRIPT
choose $root/data/sample.png
ticks 100
capture screenshot.png
record demo.png 4
quit
expect-exit 0
SCRIPT
); then
  echo "pictures: the headless run failed:" >&2
  cat "$work/log" >&2
  exit 1
fi
mv "$work/screenshot.png" "$work/demo.png" "$out/"
echo "pictures: $out/screenshot.png ($(stat -c %s "$out/screenshot.png") bytes)"
echo "pictures: $out/demo.png ($(stat -c %s "$out/demo.png") bytes)"
