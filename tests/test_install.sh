#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts every file of a desktop installation in place; the
# launcher entry and the metadata pass their validators and agree with the files they name; the
# manual pages render without a warning and name the files where this install put them; the
# installed runner draws the installed sample picture as the build's own does; and the README's
# uninstall command removes every installed file and the folders the install made, but no folder
# that holds something else.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
source=${ROTALUNE_SOURCE_DIR:?}
# shellcheck source=support/install.sh
source "$source/tests/support/install.sh"
install_begin

prefix=$tmp/prefix
# A folder that was there before, with a file of someone else's: the uninstall must leave both.
mkdir -p "$prefix/share/applications"
: >"$prefix/share/applications/other.desktop"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install failed"; }
cp "$manifest" "$tmp/manifest"

app=io.github.rotalune.Rotalune
expected=(
  bin/rotalune-headless
  share/applications/$app.desktop
  share/metainfo/$app.metainfo.xml
  share/icons/hicolor/48x48/apps/$app.png
  share/icons/hicolor/128x128/apps/$app.png
  share/icons/hicolor/256x256/apps/$app.png
  share/icons/hicolor/scalable/apps/$app.svg
  share/man/man1/rotalune.1
  share/man/man1/rotalune-headless.1
  share/rotalune/sample.png
  share/doc/rotalune/LICENSE
)
# Without the SDL host (ROTALUNE_SDL=OFF) there is no desktop program to install.
if grep -q '^ROTALUNE_SDL:BOOL=ON$' "$build/CMakeCache.txt"; then
  expected+=(bin/rotalune)
else
  [ ! -e "$prefix/bin/rotalune" ] || fail "bin/rotalune installed by a build without it"
  echo "install: built without the SDL host; no bin/rotalune expected"
fi

for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for f in bin/rotalune bin/rotalune-headless; do
  [ ! -e "$prefix/$f" ] || [ -x "$prefix/$f" ] || fail "$f is not executable"
done

# The installed files are the sources they come from, each icon in the folder of its size.
same() { cmp -s "$source/$1" "$prefix/$2" || fail "$2 is not $1"; }
same data/$app.desktop share/applications/$app.desktop
same data/$app.metainfo.xml share/metainfo/$app.metainfo.xml
same data/icons/rotalune.svg share/icons/hicolor/scalable/apps/$app.svg
same data/sample.png share/rotalune/sample.png
same LICENSE share/doc/rotalune/LICENSE
for size in 48 128 256; do
  icon=share/icons/hicolor/${size}x${size}/apps/$app.png
  same data/icons/rotalune-$size.png "$icon"
  PYTHONPATH=$source/tests/support python3 -c '
import sys, png_read
w, h = png_read.header(sys.argv[1])[:2]
sys.exit(0 if (w, h) == (int(sys.argv[2]),) * 2 else "%s is %dx%d" % (sys.argv[1], w, h))
' "$prefix/$icon" "$size"
done

# The manifest lists exactly what is under the prefix, so uninstalling from it leaves nothing.
(cd "$prefix" && find . \( -type f -o -type l \) ! -name other.desktop | sed "s|^\.|$prefix|" | sort) >"$tmp/found"
sort "$tmp/manifest" >"$tmp/listed"
diff "$tmp/listed" "$tmp/found" >"$tmp/diff" || { cat "$tmp/diff"; fail "install_manifest.txt and the installed files differ"; }

# The launcher entry and the metadata: valid, and naming what is installed.
desktop=$prefix/share/applications/$app.desktop
metainfo=$prefix/share/metainfo/$app.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app.desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $app.metainfo.xml"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Icon)" = "$app" ] || fail "the launcher's Icon=$(key Icon) is not the installed icon's name $app"
exec_name=$(key Exec | awk '{print $1}')
[ "$exec_name" = rotalune ] || fail "the launcher runs $exec_name, not rotalune"
grep -q "<id>$app</id>" "$metainfo" || fail "the metadata's id is not $app"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $app.desktop"

# One version everywhere: the build's, as --version, the about alert, the manual pages (below),
# the package's changelog and the metadata's newest release give it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "the build has no project version"
[ "$("$prefix/bin/rotalune-headless" --version)" = "rotalune-headless $version" ] ||
  fail "rotalune-headless --version does not say $version"
if [ -x "$prefix/bin/rotalune" ]; then
  [ "$("$prefix/bin/rotalune" --version)" = "rotalune $version" ] || fail "rotalune --version does not say $version"
fi
grep -qaF "Version $version\"" "$prefix/bin/rotalune-headless" || fail "the about alert does not say Version $version"
[ "$(sed -n '1s/^rotalune (\([^)-]*\).*/\1/p' "$source/debian/changelog")" = "$version" ] ||
  fail "debian/changelog's newest entry is not $version"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
[ "$(grep -o '<release version="[^"]*"' "$metainfo" | head -1)" = "<release version=\"$version\"" ] ||
  fail "the metadata's newest release is not $version"
# The licence the package's copyright file gives is the one the tree holds.
awk '/^License: Expat$/ { on = 1; text = ""; next }
     on && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; text = text $0 "\n"; next }
     { on = 0; if (text != "") body = text }
     END { if (text != "") body = text; printf "%s", body }' \
  "$source/debian/copyright" >"$tmp/expat"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | diff - "$tmp/expat" >"$tmp/licence.diff" ||
  { cat "$tmp/licence.diff"; fail "LICENSE and debian/copyright give different terms"; }

# Manual pages: rendered as man shows them and by groff with every warning on, both silent.
for page in rotalune rotalune-headless; do
  file=$prefix/share/man/man1/$page.1
  LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l "$file" >"$tmp/$page.txt" 2>"$tmp/$page.err" ||
    fail "man cannot show $page.1"
  groff -man -ww -z -Tutf8 "$file" 2>>"$tmp/$page.err"
  if [ -s "$tmp/$page.err" ]; then cat "$tmp/$page.err" >&2; fail "$page.1 renders with warnings"; fi
  grep -q "^NAME" "$tmp/$page.txt" && grep -q "^ *$page - " "$tmp/$page.txt" ||
    fail "$page.1 shows no NAME line for $page"
  ! grep -n '@[A-Z_]*@' "$file" || fail "$page.1 has a placeholder left"
  grep -qF "$prefix/share/rotalune/sample.png" "$tmp/$page.txt" ||
    fail "$page.1 does not name the sample where this install put it"
  grep -qF "Rotalune $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" "$tmp/$page.txt" ||
    fail "$page.1 does not give the project's version"
done
grep -qF "$prefix/share/applications/$app.desktop" "$tmp/rotalune.txt" ||
  fail "rotalune.1 does not name the launcher entry where this install put it"
! grep -q '/usr/share/rotalune' "$tmp/rotalune.txt" "$tmp/rotalune-headless.txt" ||
  fail "a manual page names /usr/share/rotalune although the install went to $prefix"

# The installed runner on the installed sample: the same window as the build's runner draws from
# the source tree's sample, and that window holds the keyed picture.
for side in installed built; do
  if [ $side = installed ]; then
    headless=$prefix/bin/rotalune-headless picture=$prefix/share/rotalune/sample.png
  else
    headless=$build/rotalune-headless picture=$source/data/sample.png
  fi
  mkdir "$tmp/$side"
  (cd "$tmp/$side" && "$headless" - >log 2>&1 <<EOF
choose $picture
ticks 25
capture-window frame.png
quit
expect-exit 0
EOF
  ) || { cat "$tmp/$side/log"; fail "the $side rotalune-headless did not run the script"; }
done
cmp -s "$tmp/installed/frame.png" "$tmp/built/frame.png" ||
  fail "the installed runner draws another window than the build's"
PYTHONPATH=$source/tests/support python3 -c '
import sys, png_read
problem = png_read.looks_like_the_sample(png_read.colours(sys.argv[1]))
sys.exit("the installed runner'"'"'s window: " + problem if problem else 0)
' "$tmp/installed/frame.png"

# The installed desktop program opens its window, whose class is the one the launcher entry
# names, so the desktop ties the window to the entry and its icon (xdotool's match ignores case).
if [ -x "$prefix/bin/rotalune" ] && command -v Xvfb >/dev/null; then
  x11_tmp=$tmp/x11
  mkdir "$x11_tmp" "$tmp/home"
  # shellcheck source=support/x11.sh
  source "$source/tests/support/x11.sh"
  trap '[ -z "${program:-}" ] || kill -KILL "$program" 2>/dev/null || true; x11_stop; install_cleanup' EXIT
  x11_start 1280x800x24
  HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config "$prefix/bin/rotalune" 2>"$tmp/rotalune.err" &
  program=$!
  window=$(x11_window "$program") || { cat "$tmp/rotalune.err" >&2; exit 1; }
  class=$(key StartupWMClass)
  xdotool search --class "^$class\$" | grep -qx "$window" ||
    fail "the installed rotalune's window is not of the class $class the launcher names"
  kill -TERM "$program"
  x11_exit "$program" 30 || fail "the installed rotalune did not end on SIGTERM"
  [ "$x11_status" -eq 0 ] || fail "the installed rotalune ended with $x11_status on SIGTERM"
  program=
  x11_stop
fi

# Uninstalling: the README's own command, run on this install's manifest.
# The command is the shell block after the README's "To uninstall".
uninstall=$(awk '/^Every install lists what it wrote/ { on = 1 } on && /^```sh$/ { block = 1; next }
                 block && /^```$/ { exit } block' "$source/README.md")
[ -n "$uninstall" ] || fail "README.md has no uninstall command after \"Every install lists what it wrote\""
grep -q 'build/run/install_manifest.txt' <<<"$uninstall" ||
  fail "the README's uninstall command does not read build/run/install_manifest.txt"
echo "install: uninstalling with:"
printf '  %s\n' "$uninstall"
uninstall=${uninstall//build\/run\/install_manifest.txt/\"\$manifest_copy\"}
(cd "$tmp" && manifest_copy=$tmp/manifest bash -c "$uninstall") || fail "the README's uninstall command failed"
left=$(cd "$prefix" && find . \( -type f -o -type l \) ! -name other.desktop)
[ -z "$left" ] || fail "files left after uninstalling: $left"
[ -f "$prefix/share/applications/other.desktop" ] || fail "the uninstall removed a file it did not install"
left=$(cd "$prefix" && find . -mindepth 1 -type d | sort | tr '\n' ' ')
[ "$left" = "./share ./share/applications " ] || fail "folders left after uninstalling: $left"
echo "install: ${#expected[@]} files installed, checked and uninstalled"
