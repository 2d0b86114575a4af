#!/usr/bin/env bash
# Rotalune in a browser tab.
#
#   scripts/web.sh                 builds build/web/ (index.html, rotalune.js, rotalune.wasm and
#                                  the sample pictures)
#   scripts/web.sh --serve [PORT]  serves build/web/ on 127.0.0.1 (a free port unless PORT) and
#                                  prints the address
#
# Everything comes from Debian: emscripten and the tools from apt, the libraries from their Debian
# source packages (a deb-src entry is added if apt has none), built to wasm once with our patches
# into ${XDG_CACHE_HOME:-~/.cache}/rotalune-web/, keyed by the packages' versions, so every clone
# on the machine reuses them. The native build never needs any of this.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" = "--serve" ]; then
  [ -f build/web/index.html ] || { echo "web: build/web/ is not built; run scripts/web.sh first" >&2; exit 1; }
  exec python3 scripts/web/serve.py build/web "${2:-0}"
fi
[ $# -eq 0 ] || { echo "usage: scripts/web.sh [--serve [PORT]]" >&2; exit 2; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# gcc: meson builds some libraries' table generators to run here, and emscripten brings no `cc`.
packages=(emscripten node-acorn binaryen cmake ninja-build meson pkg-config make patch
          dpkg-dev autotools-dev fonts-dejavu-core libharfbuzz-bin python3 gcc)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "web: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

sources=(pixman zlib libpng1.6 libspng libjpeg-turbo giflib libwebp tiff freetype harfbuzz fribidi cairo)

newest_version() {  # the newest version of a source package apt knows, or nothing
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' \
    | while read -r v; do echo "$v"; done | sort -u | {
      best=""
      while read -r v; do
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
      done
      echo "$best"
    }
}

if [ -z "$(newest_version zlib)" ]; then
  echo "web: adding deb-src entries beside apt's deb ones"
  list=/etc/apt/sources.list.d/rotalune-deb-src.sources
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$list" ] || continue
    sed -n '/^Types:.*\bdeb\b/,/^$/p' "$f" | sed 's/^Types:.*/Types: deb-src/' >> "$tmp"
    echo >> "$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$tmp.list" || true
    [ -s "$tmp.list" ] && "${sudo[@]}" cp "$tmp.list" /etc/apt/sources.list.d/rotalune-deb-src.list
    rm -f "$tmp.list"
  fi
  [ -s "$tmp" ] && "${sudo[@]}" cp "$tmp" "$list"
  rm -f "$tmp"
  "${sudo[@]}" apt-get update -qq
fi

# The cache's key: every package's version, the compiler's, and our build script and patches.
versions=""
for p in "${sources[@]}"; do
  v=$(newest_version "$p")
  [ -n "$v" ] || { echo "web: apt knows no source package $p" >&2; exit 1; }
  versions+="$p=$v"$'\n'
done
key=$( { printf '%s' "$versions"; dpkg-query -W -f='${Version}\n' emscripten;
         cat scripts/web/libs.sh scripts/web/*.patch; } | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rotalune-web
prefix=$cache/libs-$key
jobs=$(nproc)

if [ ! -f "$prefix/.complete" ]; then
  echo "web: building the libraries once into $prefix"
  start=$(date +%s)
  work=$cache/work-$key
  rm -rf "$work" && mkdir -p "$work/src"
  for p in "${sources[@]}"; do
    v=$(sed -n "s/^$p=//p" <<< "$versions")
    (
      cd "$work/src"
      # A security update apt lists may be missing from a mirror: the versions before it will do.
      for try in $(apt-cache showsrc --only-source "$p" | awk '/^Version:/ {print $2}'); do
        apt-get source -qq "$p=$try" > /dev/null 2>&1 && exit 0
      done
      # Upstream's tarball alone, where only the Debian part would not come.
      upstream=${v#*:}
      upstream=${upstream%-*}
      tarball=$(ls "${p}_${upstream}".orig.tar.* 2>/dev/null | head -1)
      [ -n "$tarball" ] || { echo "web: cannot fetch the source of $p" >&2; exit 1; }
      tar xf "$tarball"
    )
  done
  rm -rf "$prefix.partial"
  bash scripts/web/libs.sh "$work/src" "$prefix.partial" "$jobs"
  printf '%s' "$versions" > "$prefix.partial/versions"
  rm -rf "$prefix.partial/build" "$prefix"
  mv "$prefix.partial" "$prefix"
  rm -rf "$work"
  sed -i "s|$prefix.partial|$prefix|g" "$prefix"/lib/pkgconfig/*.pc
  touch "$prefix/.complete"
  echo "web: libraries built in $(( $(date +%s) - start )) s"
fi

export NODE_PATH=/usr/share/nodejs
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
cmake -S . -B build/web-build -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DROTALUNE_WEB_OUT="$root/build/web" > /dev/null
cmake --build build/web-build -j "$jobs"
echo "web: built $root/build/web/ (scripts/web.sh --serve to serve it)"
