#!/usr/bin/env bash
# Runs every libFuzzer target in BUILD_DIR for SECONDS each (default 30), seeded from the picture
# fixtures and the kept regressions. Fails when any target crashes, leaks, times out or runs out
# of memory; the input that did it is kept under BUILD_DIR/fuzz-artifacts and its path printed.
# FUZZ_JOBS=2 runs two targets at once.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
seconds=${2:-30}
jobs=${FUZZ_JOBS:-1}
fixtures=tests/fixtures
artifacts=$build/fuzz-artifacts
# A draw that runs long brings up the progress window, and with it fontconfig's caches, which
# stay until the process ends: the tests' suppressions apply.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
mkdir -p "$artifacts"

mapfile -t targets < <(find "$build" -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $build" >&2
  exit 1
fi

# The fixtures each target starts from, by file name.
seed_patterns() {
  case $1 in
    fuzz_bmp) echo '*.bmp *.dib' ;;
    fuzz_pict) echo '*.pict *.pct *.pic' ;;
    fuzz_macpaint) echo '*.mac *.pntg' ;;
    fuzz_sgi) echo '*.sgi *.rgb *.rgba *.bw' ;;
    fuzz_psd) echo '*.psd' ;;
    fuzz_qtif) echo '*.qtif *.qti' ;;
    *) echo '*' ;;
  esac
}

# Bytes in front of each seed, for targets that read parameters before the file.
seed_prefix() {
  case $1 in
    fuzz_importer_scaled) echo '\x10\x0c\x3f\x5f' ;;
    *) echo '' ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_one() {
  local exe=$1 name corpus log status
  name=$(basename "$exe")
  corpus=$work/$name
  log=$work/$name.log
  rm -rf "${artifacts:?}/$name"
  mkdir -p "$corpus" "$artifacts/$name"
  local pattern file prefix patterns
  prefix=$(seed_prefix "$name")
  read -r -a patterns <<<"$(seed_patterns "$name")"
  # Every kept regression seeds every target too: each was once a fault somewhere.
  {
    for pattern in "${patterns[@]}"; do
      find "$fixtures/hostile/seeds" "$fixtures/hostile/bombs" "$fixtures/legacy" "$fixtures/pictures" -type f -name "$pattern" \
        ! -name '*.gz' ! -name '*.py' ! -name '*.sh' ! -name '*.txt'
    done
    [ ! -d "$fixtures/hostile/regressions" ] || find "$fixtures/hostile/regressions" -type f
  } | sort -u | while read -r file; do
    { printf "$prefix"; cat "$file"; } >"$corpus/$(basename "$file")"
  done
  status=0
  # A single request of 64 MB is a finding: the decoder targets draw at most 4 M pixels (16 MB),
  # so only a size taken from a header unchecked asks for more.
  "$exe" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" >"$log" 2>&1 || status=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status) after ${execs:-?} runs"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
    local input
    for input in "$artifacts/$name"/*; do
      [ -f "$input" ] || continue
      echo "fuzz: $name input kept: $input"
      echo "fuzz:   replay: $exe $input; keep it as tests/fixtures/hostile/regressions/$name-$(basename "$input")"
    done
    cp "$log" "$artifacts/$name.log"
    echo "fuzz: full log: $artifacts/$name.log"
    return 1
  fi
  echo "fuzz: $name ok, ${execs:-?} runs in ${seconds} s ($(( ${execs:-0} / seconds )) a second)"
}

failed=0
running=0
for exe in "${targets[@]}"; do
  if [ "$jobs" -le 1 ]; then
    run_one "$exe" || failed=1
    continue
  fi
  run_one "$exe" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz: some targets failed" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran ${seconds} s each without a fault"
