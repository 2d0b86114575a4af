#!/usr/bin/env bash
# Installs the Debian packages Rotalune needs, if any are missing.
#
#   scripts/deps.sh          what building, running and testing need (the test command)
#   scripts/deps.sh --run    only what building and running the program need (the run command)
#
# Idempotent: installs nothing when everything is there. apt-get as root, sudo otherwise.
set -euo pipefail

# Building and running the program.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libpixman-1-dev libsdl2-dev libx11-dev libxext-dev libcairo2-dev libpango1.0-dev libglib2.0-dev fonts-dejavu-core
  libturbojpeg0-dev libjpeg62-turbo-dev libspng-dev libgif-dev libtiff-dev libwebp-dev zlib1g-dev
)

# The tests, the fuzzers, the benchmarks and the tools that make and check fixtures.
test_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps x11-utils libxfixes-dev openbox imagemagick graphicsmagick netpbm libtiff-tools libjpeg-turbo-progs webp python3 python3-pil
  desktop-file-utils appstream man-db groff-base mailcap
  dpkg-dev debhelper fakeroot lintian
)

packages=("${run_packages[@]}")
case ${1:-} in
  --run) ;;
  "") packages+=("${test_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#packages[@]} packages are installed"
  exit 0
fi

echo "deps: installing ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
