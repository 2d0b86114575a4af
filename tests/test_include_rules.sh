#!/usr/bin/env bash
# The include rules hold in the tree, and the checker names the file, the line and the include
# that breaks one: each case below is a small tree with one include, which the checker must
# refuse with exactly that line, or let pass.
set -euo pipefail
source=${ROTALUNE_SOURCE_DIR:?}
check=$source/scripts/check_includes.py
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

if ! out=$(python3 "$check" "$source"); then
  echo "the tree breaks the include rules:"
  echo "$out"
  failed=1
fi

# FILE|INCLUDE|the rule it breaks, or nothing when it breaks none
cases=(
  'shell/event_loop.cpp|platform/events/events.h|the program includes only platform/toolbox.h of the platform'
  'main.cpp|platform/types/word_blocks.h|the program includes only platform/toolbox.h of the platform'
  'graphic/keying.cpp|platform/toolbox.h|'
  'graphic/keying.cpp|graphic/keying.h|'
  'platform/host/sdl/sdl_wait.cpp|platform/events/events.h|platform/host/ includes only host/ and types/ of the platform'
  'platform/host/sdl/sdl_host.cpp|../../navigation/navigation.h|platform/host/ includes only host/ and types/ of the platform'
  'platform/host/capture/png.h|platform/quickdraw/quickdraw.h|platform/host/ includes only host/ and types/ of the platform'
  'platform/host/sdl/sdl_wait.cpp|platform/types/ref_table.h|'
  'platform/host/sdl/sdl_wait.cpp|platform/host/host.h|'
  'platform/importers/jpeg.cpp|platform/events/events.h|the importers include no manager above them (appleevents, dialogs, events, host, menus, navigation, process, windows)'
  'platform/importers/importers.cpp|platform/host/host.h|the importers include no manager above them (appleevents, dialogs, events, host, menus, navigation, process, windows)'
  'platform/importers/importers.cpp|platform/files/files.h|'
  'platform/quartz/context.cpp|platform/windows/windows.h|quartz/ includes nothing of windows/'
  'platform/quartz/context.cpp|platform/quickdraw/quickdraw.h|'
  'headless/player.cpp|platform/timers/timers.h|the script runner reaches the toolbox through platform/toolbox.h and platform/test_hooks.h alone'
  'headless/player.cpp|platform/test_hooks.h|'
  'headless/player.cpp|platform/host/capture/png.h|'
  'platform/windows/windows.cpp|platform/events/events.h|'
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r file include rule <<<"$c"
  n=$((n + 1))
  tree=$tmp/$n
  mkdir -p "$tree/$(dirname "$file")" "$tree/platform/navigation"
  : >"$tree/platform/navigation/navigation.h"
  printf '// a line first\n#include "%s"\n' "$include" >"$tree/$file"
  status=0
  out=$(python3 "$check" "$tree") || status=$?
  if [ -z "$rule" ]; then
    if [ "$status" -ne 0 ] || [ -n "$out" ]; then
      echo "$file including $include breaks no rule, yet the checker said (status $status): $out"
      failed=1
    fi
    continue
  fi
  resolved=$include
  case $include in ../*) resolved=platform/navigation/navigation.h ;; esac
  want="$file:2: includes $resolved: $rule"
  if [ "$status" -ne 1 ] || [ "$out" != "$want" ]; then
    echo "$file including $include: wanted status 1 and"
    echo "  $want"
    echo "got status $status and"
    echo "  $out"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "ok: the tree keeps the include rules; $n cases checked"
exit "$failed"
