# Shell helpers for running the desktop program on a private Xvfb display; sourced by the scripts
# that need a real window. Every wait has a deadline and says what it waited for.
#
# Uses: $x11_tmp (a scratch folder the caller removes, unless x11_begin made it), and sets
# DISPLAY, x11_server.

x11_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# x11_until SECONDS WHAT COMMAND...: runs COMMAND every 50 ms until it succeeds.
x11_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAIL: no $what within $seconds s" >&2; return 1; }
    sleep 0.05
  done
}

# x11_start [SIZE [XVFB_ARGUMENT...]]: starts Xvfb on a display number it picks itself
# (-displayfd writes it once the server accepts connections), so several runs on one machine never
# collide.
x11_start() {
  local size=${1:-1280x800x24}
  shift || true
  : >"$x11_tmp/display"
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset "$@" 3>"$x11_tmp/display" \
    >"$x11_tmp/xvfb.log" 2>&1 &
  x11_server=$!
  if ! x11_until 15 "Xvfb display" grep -q '^[0-9][0-9]*$' "$x11_tmp/display"; then
    cat "$x11_tmp/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$x11_tmp/display")"
}

x11_stop() {
  if [ -n "${x11_server:-}" ]; then
    kill "$x11_server" 2>/dev/null || true
    wait "$x11_server" 2>/dev/null || true
    x11_server=
  fi
}

# x11_begin [PICTURE]: the scratch folder $x11_tmp, a home for the program in it ($home, with
# PICTURE copied in when given), and an exit trap that kills every process in x11_pids, the
# window manager and the server and removes the folder.
x11_begin() {
  x11_tmp=$(mktemp -d)
  x11_pids=()
  x11_wm=
  trap x11_cleanup EXIT
  home=$x11_tmp/home
  mkdir -p "$home/.config"
  [ -z "${1:-}" ] || cp "$1" "$home/"
}
x11_cleanup() {
  local pid
  for pid in "${x11_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  x11_wm_stop
  x11_stop
  rm -rf "$x11_tmp"
}

# x11_wm_start: openbox on the display, with $home as its home; sets x11_wm once it manages.
x11_wm_start() {
  HOME=$home XDG_CONFIG_HOME=$home/.config openbox --config-file /dev/null >"$x11_tmp/wm.log" 2>&1 &
  x11_wm=$!
  if ! x11_until 15 "window manager" x11_wm_running; then
    cat "$x11_tmp/wm.log" >&2
    return 1
  fi
}
x11_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
x11_wm_stop() {
  if [ -n "${x11_wm:-}" ]; then
    kill "$x11_wm" 2>/dev/null || true
    wait "$x11_wm" 2>/dev/null || true
    x11_wm=
  fi
}

# x11_launch ERRFILE [ARG...]: $program with $home as its home, its errors in ERRFILE; sets app
# (added to x11_pids) and, once it is mapped, window.
x11_launch() {
  local err=$1
  shift
  HOME=$home XDG_CONFIG_HOME=$home/.config "$program" "$@" 2>"$err" &
  app=$!
  x11_pids+=("$app")
  window=$(x11_window "$app")
}

# x11_window PID: prints the id of the program's window once it is mapped. The search needs both
# the process and the name (--all): by default a window with either matches, and another
# program's window of the same name would do.
x11_window_of() {
  local id
  id=$(xdotool search --all --onlyvisible --pid "$1" --name '^Rotalune$' 2>/dev/null | head -n1) || return 1
  [ -n "$id" ] && echo "$id"
}
x11_window() {
  local pid=$1 deadline=$((SECONDS + 15)) id
  until id=$(x11_window_of "$pid"); do
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended before showing its window" >&2; return 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAIL: no window within 15 s" >&2; return 1; }
    sleep 0.05
  done
  echo "$id"
}

# x11_dump WINDOW FILE: the window's pixels.
x11_dump() {
  xwd -silent -id "$1" >"$2.part" 2>/dev/null && mv "$2.part" "$2"
}

# x11_shows WINDOW FILE STATE...: dumps the window and checks what it shows (see x11_screen.py).
x11_shows() {
  local window=$1 file=$2
  shift 2
  x11_dump "$window" "$file" && python3 "$x11_support/x11_screen.py" check "$file" "$@" >"$file.why"
}

# x11_await WINDOW FILE SECONDS STATE...: waits until the window shows every STATE.
x11_await() {
  local window=$1 file=$2 seconds=$3
  shift 3
  if ! x11_until "$seconds" "'$*' on screen" x11_shows "$window" "$file" "$@"; then
    [ -f "$file.why" ] && sed 's/^/  /' "$file.why" >&2
    return 1
  fi
}

# x11_exit PID SECONDS: waits for the program (a child of this shell, so not in a subshell) to end
# and sets x11_status to its status; kills it and fails when it outlives the deadline.
x11_exit() {
  local pid=$1 seconds=$2
  x11_status=
  if ! x11_until "$seconds" "exit of process $pid" x11_gone "$pid"; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  x11_status=0
  wait "$pid" || x11_status=$?
}
x11_gone() {
  ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

# x11_shape WINDOW FILE: prints the menu bar's height (at x=300) and 1 when the desktop shows
# below the program's window (its content is black) at the bottom of the host window, else 0: a
# host window too small for the program's window shows the desktop shrunk, its bar lower than 21.
x11_shape() {
  x11_dump "$1" "$2" && python3 -c '
import sys
sys.path.insert(0, sys.argv[2])
import x11_screen
d = x11_screen.Dump(sys.argv[1])
bar = 0
while bar < d.height and d.rgb(300, bar) == d.rgb(300, 0): bar += 1
black = [y for y in range(d.height) if d.rgb(300, y) == 0]
print(bar, 1 if black and max(black) < d.height - 3 else 0)' "$2" "$x11_support"
}

x11_support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
