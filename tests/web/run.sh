#!/usr/bin/env bash
# The browser tests: serves build/web/ on 127.0.0.1, makes the native headless runner's captures
# of the same run, and drives the page in Debian's headless Chromium with puppeteer-core (from
# npm, without a browser of its own; installed once into the user's cache, keyed by the lock file).
#
#   tests/web/run.sh WEB_DIR HEADLESS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
web=$(cd "$1" && pwd)
headless=$2
root=$(cd "$here/../.." && pwd)

# Debian's browser, and npm where node came without it.
missing=()
dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed" || missing+=(chromium)
command -v npm > /dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "web tests: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/rotalune-web
modules=$cache/npm-$(sha256sum "$here/package-lock.json" | cut -c1-16)
if [ ! -d "$modules/node_modules/puppeteer-core" ]; then
  rm -rf "$modules.partial" && mkdir -p "$modules.partial"
  cp "$here/package.json" "$here/package-lock.json" "$modules.partial/"
  (cd "$modules.partial" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  rm -rf "$modules" && mv "$modules.partial" "$modules"
fi
export NODE_PATH=$modules/node_modules

scratch=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The same run on the native headless host: the sample, 150 ticks, the window after each.
mkdir -p "$scratch/native/every"
printf 'capture-every 1 %s\nchoose %s\nticks 150\nquit\nexpect-exit 0\n' \
  "$scratch/native/every" "$root/data/sample.png" | "$headless" - > /dev/null

python3 "$root/scripts/web/serve.py" "$web" 0 > "$scratch/address" &
server=$!
for _ in $(seq 100); do [ -s "$scratch/address" ] && break; sleep 0.1; done
[ -s "$scratch/address" ] || { echo "web tests: the server did not start" >&2; exit 1; }

ROTALUNE_WEB_URL=$(head -1 "$scratch/address") ROTALUNE_NATIVE_DIR=$scratch/native \
  node --test --test-concurrency=1 "$here/browser.test.cjs"
