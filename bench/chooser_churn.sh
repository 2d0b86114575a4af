#!/usr/bin/env bash
# The chooser on a folder that never stops changing: the desktop program on a private Xvfb display
# with its chooser showing a folder of 100,000 files, while another process creates or removes a
# file in it every 2 ms. Reports the program's CPU (from /proc/PID/schedstat, as bench/cpu_sdl.sh)
# as a share of one core, in turns with the same chooser on the same folder left quiet (the
# baseline: what showing the folder costs with no change to follow, measured the same way on the
# same display), and how long a quit request (SIGTERM) takes to end it while the changes go on.
#
#   bench/chooser_churn.sh [BUILD_DIR] [SECONDS] [TURNS]     defaults: build/default, 10, 2
#
# Goals: at most 10 % of one core while the folder changes; a quit within 0.1 s. Exit status 3
# when either is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ROTALUNE_BUILD_DIR:-$root/build/default}}
seconds=${2:-10}
turns=${3:-2}
program=$build/rotalune
[ -x "$program" ] || { echo "chooser_churn: $program is not built" >&2; exit 1; }

# shellcheck source=../tests/support/x11.sh
source "$root/tests/support/x11.sh"
x11_begin
big=$x11_tmp/big
python3 - "$big" <<'PY'
import os, sys
d = sys.argv[1]
os.makedirs(d)
for i in range(100000):
    os.close(os.open(os.path.join(d, "photo %06d.jpg" % i), os.O_CREAT | os.O_WRONLY, 0o644))
PY

churn() {  # creates and removes files in the folder, one every 2 ms, until killed
  python3 - "$big" <<'PY' &
import os, sys, time
d = sys.argv[1]
i = 0
while True:
    p = os.path.join(d, "new %d.jpg" % (i // 2))
    if i % 2 == 0:
        os.close(os.open(p, os.O_CREAT | os.O_WRONLY, 0o644))
    else:
        os.remove(p)
    i += 1
    time.sleep(0.002)
PY
  churner=$!
  x11_pids+=("$churner")
}

ticks=1000000000
cpu() { awk '{ print $1 }' "/proc/$1/schedstat"; }
now() { date +%s.%N; }
measure() {  # prints the program's share of one core, in %
  local a0 t0 a1 t1
  a0=$(cpu "$app") t0=$(now)
  sleep "$seconds"
  a1=$(cpu "$app") t1=$(now)
  awk -v a0="$a0" -v a1="$a1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN { printf "%.2f\n", 100 * (a1 - a0) / hz / (t1 - t0) }'
}

x11_start 1280x800x24
export XDG_PICTURES_DIR=$big
x11_launch "$x11_tmp/err"
x11_await "$window" "$x11_tmp/shot" 15 chooser || x11_fail "the chooser did not come up"
sleep 3  # the folder read to its end

quiet=() busy=()
for ((t = 0; t < turns; t++)); do
  quiet+=("$(measure)")
  churn
  sleep 0.5
  busy+=("$(measure)")
  kill "$churner"
  wait "$churner" 2>/dev/null || true
  sleep 0.5
done

# A quit while the folder changes, and one on the quiet folder (a second run) for comparison.
quit_ms() {  # sends SIGTERM and sets took to the ms until the program has ended
  local t0 t1
  t0=$(now)
  kill -TERM "$app"
  wait "$app" || true  # a child of this shell (not a subshell's): returns the moment it ends
  t1=$(now)
  took=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", 1000 * (b - a) }')
}
churn
sleep 1
quit_ms
quit_busy=$took
kill "$churner"
wait "$churner" 2>/dev/null || true
x11_launch "$x11_tmp/err2"
x11_await "$window" "$x11_tmp/shot2" 15 chooser || x11_fail "the chooser did not come up again"
sleep 3
quit_ms
quit_quiet=$took
quit_ms=$quit_busy

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
q=$(median "${quiet[@]}") b=$(median "${busy[@]}")
echo "chooser on 100,000 files, ${seconds} s a turn, $turns turns (medians)"
echo "  quiet folder:                 $q % of a core   (turns: ${quiet[*]})"
echo "  a change every 2 ms:          $b % of a core   (turns: ${busy[*]})"
echo "  quit while it changes:        $quit_busy ms   (on the quiet folder: $quit_quiet ms)"
awk -v b="$b" -v q="$quit_ms" 'BEGIN { exit (b <= 10 && q <= 100) ? 0 : 3 }' || { echo "goal missed: 10 % and 0.1 s"; exit 3; }
