#!/usr/bin/env bash
# The web build in headless Chromium beside the native program under Xvfb, in the same run:
#   - page load to the chooser's first frame (median of 5 loads; goal at most 1 s);
#   - frames a second over SECONDS once the sample animates (goal 50.0);
#   - the page's renderer process's CPU, and all of Chromium's, over the same seconds as the
#     native program's CPU in its window, and their ratio;
#   - rotalune.wasm's size and its gzip size (goal at most 2 MB gzipped).
#
#   bench/web_page.sh [WEB_DIR] [NATIVE_BUILD_DIR] [SECONDS]    defaults: build/web, build/default, 20
#
# Exit status 3 when a goal is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=${1:-$root/build/web}
build=${2:-$root/build/default}
seconds=${3:-20}
program=$build/rotalune
[ -f "$web/rotalune.wasm" ] || { echo "web_page: $web is not built (scripts/web.sh)" >&2; exit 1; }
[ -x "$program" ] || { echo "web_page: $program is not built" >&2; exit 1; }
cache=${XDG_CACHE_HOME:-$HOME/.cache}/rotalune-web
modules=$cache/npm-$(sha256sum "$root/tests/web/package-lock.json" | cut -c1-16)
[ -d "$modules/node_modules/puppeteer-core" ] || { echo "web_page: run tests/web/run.sh once first (puppeteer-core)" >&2; exit 1; }
export NODE_PATH=$modules/node_modules

# shellcheck source=../tests/support/x11.sh
source "$root/tests/support/x11.sh"
x11_begin "$root/data/sample.png"
x11_start 1100x800x24
x11_launch "$x11_tmp/err" "$root/data/sample.png"
x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "the native program is not animating"

python3 "$root/scripts/web/serve.py" "$web" 0 > "$x11_tmp/address" &
x11_pids+=("$!")
x11_until 10 "the server" test -s "$x11_tmp/address"

result=$(ROTALUNE_WEB_URL=$(head -1 "$x11_tmp/address") ROTALUNE_NATIVE_PID=$app SECONDS_MEASURED=$seconds \
  node "$root/bench/web_page.cjs")
wasm=$(stat -c %s "$web/rotalune.wasm")
gz=$(gzip -9 -c "$web/rotalune.wasm" | wc -c)
js=$(stat -c %s "$web/rotalune.js")
kill -TERM "$app"
x11_exit "$app" 10 || true
app=

python3 - "$result" "$wasm" "$gz" "$js" <<'PY'
import json, sys
r = json.loads(sys.argv[1]); wasm, gz, js = map(int, sys.argv[2:5])
ratio = r['rendererCpuPct'] / r['nativeCpuPct'] if r['nativeCpuPct'] else float('nan')
ok_load = r['loadToChooserMs'] <= 1000
ok_fps = 49.5 <= r['framesPerSecond'] <= 50.5
ok_size = gz <= 2 * 1024 * 1024
miss = lambda ok: '' if ok else '   MISSED'
print(f"web_page: {r['wall']:.1f} s measured")
print(f"  page load to the chooser drawn: {r['loadToChooserMs']:.0f} ms median of {r['loadsMs']}   (goal <= 1000){miss(ok_load)}")
print(f"  frames a second: {r['framesPerSecond']:.2f}   (goal 50.0){miss(ok_fps)}")
print(f"  renderer CPU: {r['rendererCpuPct']:.2f} % of one core; all of Chromium: {r['chromiumCpuPct']:.2f} %")
print(f"  native program under Xvfb: {r['nativeCpuPct']:.2f} % of one core; renderer / native: {ratio:.1f}")
print(f"  rotalune.wasm: {wasm / 1e6:.2f} MB, gzipped {gz / 1e6:.2f} MB   (goal <= 2 MiB){miss(ok_size)}; rotalune.js {js / 1e3:.0f} kB")
sys.exit(0 if ok_load and ok_fps and ok_size else 3)
PY
