#!/usr/bin/env bash
# After the README's per-user install (`cmake --install --prefix ~/.local`), the chooser's
# places list reaches the installed sample picture: a click on "Sample pictures" and Return open
# it, and the program animates with no second chooser.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
# shellcheck source=support/install.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/install.sh"
install_begin

home=$tmp/home
mkdir -p "$home/.config"
echo "not a picture" >"$home/notes.txt"
cmake --install "$build" --prefix "$home/.local" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }

# The dialog's content on the 1024x768 screen: 660 wide, centred, a third of the way down.
left=$(((1024 - 660) / 2))
top=$((22 + (768 - 22 - 480) / 3))
# Places rows are 20 high from 47: Home, then Sample pictures (no other user folder exists).
x=$((left + 12 + 40))
y=$((top + 47 + 20 + 10))
run() {
  # The program keeps its windows and picture until it exits, as it is meant to; a sanitizer
  # build would count them as leaks.
  env -u XDG_PICTURES_DIR ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" HOME="$home" XDG_CONFIG_HOME="$home/.config" "$home/.local/bin/rotalune-headless" - <<EOS
chooser drawn
capture $tmp/before.png
click $x $y
capture $tmp/places.png
key return
ticks 10
quit
expect-exit 0
EOS
}
out=$(run) || fail "the runner failed: $out"
choosers=$(grep -c '^chooser$' <<<"$out" || true)
[ "$choosers" -eq 1 ] || fail "the sample was not opened from the places list ($choosers choosers came up)"
cmp -s "$tmp/before.png" "$tmp/places.png" && fail "the click on the place changed nothing"
echo "ok: the places list reaches the installed sample"
