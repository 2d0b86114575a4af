#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build, the web build in a
# browser, the fuzz targets (about 30 s each), and the whole suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default

# The web build (its libraries come from the user's cache after the first run) and the browser
# tests in headless Chromium beside the native runner's captures.
bash scripts/web.sh
bash tests/web/run.sh build/web build/default/rotalune-headless

if [ -f scripts/fuzz.sh ]; then
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs"
  bash scripts/fuzz.sh build/fuzz "${FUZZ_SECONDS:-30}"
fi

cmake --preset asan
cmake --build --preset asan -j "$jobs"
# The desktop checks (real windows under Xvfb, installing, the Debian package, the first run, the
# README's pictures) run once above; under the sanitizers the suite repeats everything that
# exercises our own code.
ctest --preset asan -E '^test_(sdl|install|deb|first_run|readme)'

# Loads and previews run on workers. ThreadSanitizer maps its shadow memory where the kernel's
# address randomisation may already have put something; then the run goes without randomisation.
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
tsan_prefix=()
if ! build/tsan/tests/test_load_workers --gtest_list_tests >/dev/null 2>&1; then
  tsan_prefix=(setarch "$(uname -m)" -R)
fi
"${tsan_prefix[@]}" ctest --preset tsan -E '^test_(sdl|install|deb|first_run|readme)'
