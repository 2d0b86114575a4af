#!/usr/bin/env bash
# Two builds of the program animating side by side in one X server, in the same seconds.
#
# One build's runs after another's drift with the machine: the same build measured 1.51 % of a
# core at one hour and 1.84 % at another. Side by side, whatever else the machine does falls on
# both alike. Each round swaps which build starts first and on the left: in rounds of one build
# against itself, one of the two cost 2 to 19 % more, most often the one started first, so only a
# pair of rounds is fair, and the geometric mean of each pair is printed. Pairs still scatter by
# several per cent: take the median of a few.
#
# Usage: bench/cpu_ab.sh BUILD_A BUILD_B [ROUNDS [SECONDS [PICTURE]]]
# (the build folders hold rotalune; ROUNDS 6, SECONDS 20, PICTURE the sample by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { grep -A1 '^# Usage' "$0" >&2; exit 2; }
builds=("$1" "$2")
rounds=${3:-6}
seconds=${4:-20}
picture=${5:-$root/data/sample.png}
for b in "${builds[@]}"; do
  [ -x "$b/rotalune" ] || { echo "cpu_ab: $b/rotalune is not built" >&2; exit 1; }
done

source "$root/tests/support/x11.sh"
x11_support=$root/tests/support
x11_begin
x11_start 2120x800x24

cpu() { awk '{ print $1 }' "/proc/$1/schedstat"; }
# start N: build N with a home of its own, animating PICTURE; sets pid and win.
start() {
  program=${builds[$1]}/rotalune
  home=$x11_tmp/home$1
  mkdir -p "$home/.config"
  x11_launch "$x11_tmp/err$1" "$picture"
  pid=$app win=$window
}

ratios=()
for ((round = 1; round <= rounds; ++round)); do
  order=(0 1)
  [ $((round % 2)) = 1 ] || order=(1 0)
  declare -A pids wins
  for n in "${order[@]}"; do
    start "$n"
    pids[$n]=$pid wins[$n]=$win
  done
  xdotool windowmove "${wins[${order[0]}]}" 0 0 windowmove "${wins[${order[1]}]}" 1070 0
  for n in 0 1; do
    x11_await "${wins[$n]}" "$x11_tmp/shot$n" 60 picture || x11_fail "build $n is not animating $picture"
  done
  sleep 2
  a0=$(cpu "${pids[0]}") b0=$(cpu "${pids[1]}") t0=$(date +%s.%N)
  sleep "$seconds"
  a1=$(cpu "${pids[0]}") b1=$(cpu "${pids[1]}") t1=$(date +%s.%N)
  for n in 0 1; do
    kill -TERM "${pids[$n]}"
    x11_exit "${pids[$n]}" 10 || x11_fail "build $n did not end on SIGTERM"
    [ "$x11_status" -eq 0 ] || { cat "$x11_tmp/err$n" >&2; x11_fail "build $n ended with status $x11_status"; }
  done
  line=$(awk -v a0="$a0" -v a1="$a1" -v b0="$b0" -v b1="$b1" -v t0="$t0" -v t1="$t1" -v first="${order[0]}" \
    -v round="$round" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
      a = 100 * (a1 - a0) / 1e9 / (t1 - t0); b = 100 * (b1 - b0) / 1e9 / (t1 - t0)
      printf "%.4f round %d, %s first: A %.2f %% of a core, B %.2f %%, B / A %.3f (load %s)\n", b / a, round, first ? "B" : "A", a, b, b / a, load }')
  echo "${line#* }"
  ratio=${line%% *}
  ratios+=("$ratio")
  unset pids wins
done

median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { print NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
printf '%s\n' "${ratios[@]}" | awk -v median="$median" -v pictured="$picture" '
{ r[NR] = $1 }
END {
  printf "cpu_ab: %s, B / A over %d rounds: median %.3f", pictured, NR, median
  pairs = ""
  for (k = 1; k + 1 <= NR; k += 2) pairs = pairs sprintf(" %.3f", sqrt(r[k] * r[k + 1]))
  if (pairs != "") printf "; each pair of rounds:%s", pairs
  printf "\n"
}'
