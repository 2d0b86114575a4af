#!/usr/bin/env bash
# Menus, keys and quitting in a real window, on a private Xvfb display, once with a window
# manager (openbox) and once without: a click on a menu title leaves the menu down and a second
# click on About shows the alert, with the rest of the bar dimmed; Ctrl+Q ends the program from
# the alert, Ctrl+Q and Super+Q from the chooser; F10 and the arrows reach Quit; SIGTERM ends it at once while
# the mouse button is held in the menu bar and while the window is dragged, the button still
# down. The signal-to-exit times are printed.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
source=${ROTALUNE_SOURCE_DIR:?}
program=$build/rotalune
[ -x "$program" ] || { echo "FAIL: $program is not built" >&2; exit 1; }
command -v openbox >/dev/null || { echo "FAIL: openbox is not installed (scripts/deps.sh)" >&2; exit 1; }

# shellcheck source=support/x11.sh
source "$source/tests/support/x11.sh"
x11_begin "$source/data/sample.png"

# launch NAME: the program on a fresh display, with the window manager when $with_wm is set.
launch() {
  x11_wm_stop
  x11_stop
  # Tall enough for the 1024x768 window and a window manager's title bar above it.
  x11_start 1280x1024x24
  if [ -n "$with_wm" ]; then
    x11_wm_start || x11_fail "openbox did not start"
  fi
  x11_launch "$x11_tmp/$1.err"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}

expect_status() {
  local run=$1 want=$2
  x11_exit "$app" 10 || x11_fail "$run: the program did not end"
  [ "$x11_status" -eq "$want" ] || { cat "$x11_tmp/$run.err" >&2; x11_fail "$run: ended with status $x11_status, not $want"; }
}

await() {
  local run=$1
  shift
  x11_await "$window" "$x11_tmp/shot" 10 "$@" || x11_fail "$run ($mode): not $*"
}

start_animating() {
  await "$1" chooser
  xdotool key --delay 50 s Return
  await "$1" chrome active picture nomenu
}

# Where the toolbox puts things, in the window's coordinates (see x11_screen.py).
title_x=50 title_y=10   # the application menu's title
about_y=36              # its first item
bar_x=300 bar_y=38      # the window's title bar

# term NAME: SIGTERM now; waits for the exit, without letting go of the mouse, and prints the
# milliseconds from the signal to the exit.
term() {
  local run=$1 start end
  ( sleep 10; kill -KILL "$app" 2>/dev/null ) &
  local guard=$!
  start=$(date +%s%N)
  kill -TERM "$app"
  x11_status=0
  wait "$app" || x11_status=$?
  end=$(date +%s%N)
  kill "$guard" 2>/dev/null || true
  wait "$guard" 2>/dev/null || true
  [ "$x11_status" -eq 0 ] || { cat "$x11_tmp/$run.err" >&2; x11_fail "$run ($mode): ended with status $x11_status, not 0"; }
  term_ms=$(( (end - start) / 1000000 ))
  # Only now is the button let go: the program ended while it was held.
  xdotool mouseup 1 2>/dev/null || true
}

for mode in "no window manager" "openbox"; do
  with_wm=
  [ "$mode" = openbox ] && with_wm=1

  # 1. A click on the title leaves the menu down; a click on About brings the alert, the bar
  # dimmed but for the application menu; Ctrl+Q from the alert ends the program with 0.
  launch about
  start_animating about
  xdotool mousemove --window "$window" "$title_x" "$title_y" click 1
  await about menu
  sleep 0.5
  x11_shows "$window" "$x11_tmp/shot" menu || x11_fail "about ($mode): the menu closed by itself"
  xdotool mousemove --window "$window" "$title_x" "$about_y" click 1
  await about alert dimmed nomenu
  [ -n "${ROTALUNE_SHOTS:-}" ] && import -window root "$ROTALUNE_SHOTS/alert-${with_wm:-0}.png"
  xdotool key ctrl+q
  expect_status about 0
  echo "ok ($mode): a click leaves the menu down, About shows the alert with the bar dimmed, Ctrl+Q from it ends with 0"

  # 2. Ctrl+Q and Super+Q while the chooser is up.
  for chord in ctrl+q super+q; do
    launch chooser
    await chooser chooser
    xdotool key "$chord"
    expect_status chooser 0
    echo "ok ($mode): $chord with the chooser up ends with 0"
  done

  # 3. F10, the arrows and Return reach Quit.
  launch keys
  start_animating keys
  xdotool key F10
  await keys menu
  [ -n "${ROTALUNE_SHOTS:-}" ] && import -window root "$ROTALUNE_SHOTS/menu-${with_wm:-0}.png"
  xdotool key --delay 60 Right Left Down Return
  expect_status keys 0
  echo "ok ($mode): F10, Right, Left, Down and Return choose Quit and end with 0"

  # 4. SIGTERM with the button held in the menu bar.
  launch held
  start_animating held
  xdotool mousemove --window "$window" "$title_x" "$title_y" mousedown 1
  await held menu
  xdotool mousemove --window "$window" "$title_x" "$about_y"
  sleep 0.2
  term held
  echo "ok ($mode): SIGTERM with the button held in the menu bar ends with 0 in $term_ms ms, the button still down"

  # 5. SIGTERM while the window is dragged.
  launch drag
  start_animating drag
  xdotool mousemove --window "$window" "$bar_x" "$bar_y" mousedown 1
  sleep 0.2
  for step in 1 2 3 4 5; do
    xdotool mousemove --window "$window" $((bar_x + 10 * step)) $((bar_y + 5 * step))
    sleep 0.05
  done
  sleep 0.2
  term drag
  echo "ok ($mode): SIGTERM while the window is dragged ends with 0 in $term_ms ms, the button still down"
done
