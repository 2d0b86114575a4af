#!/usr/bin/env bash
# The Debian package, as a user gets it: scripts/package.sh builds it from a copy of the tree and
# lintian passes it with no error or warning; it holds the program, the runner, the launcher
# entry, the icons, the metadata, the manual pages and the sample where Debian keeps them; it
# installs with apt, the installed program opens its window (with the chooser, or animating the
# installed sample it is given) and the installed runner draws the installed sample; and removing
# it leaves nothing under /usr that it put there.
#
# It installs into the real /usr, so it needs root (or sudo without a password). One run at a time
# per machine (a lock in /run/lock), and the package is removed whatever step fails. It refuses to
# run where rotalune is installed already (but for what a killed run of its own left, which it
# removes), or where a file the package holds exists without a package owning it (a
# `cmake --install --prefix /usr`, say), rather than replace either.
set -euo pipefail
source=${ROTALUNE_SOURCE_DIR:?}
tmp=$(mktemp -d)
x11_tmp=$tmp
installed=0
mark=
program=
sudo=()
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cleanup() {
  [ -z "$program" ] || kill -KILL "$program" 2>/dev/null || true
  x11_stop
  if [ "$installed" -eq 1 ]; then
    if "${sudo[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=600 rotalune >/dev/null 2>&1; then
      rm -f "$mark"
    else
      echo "test_deb: could not remove the rotalune package" >&2
    fi
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck source=support/x11.sh
source "$source/tests/support/x11.sh"

if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || fail "installing the package needs root or sudo without a password"
  sudo=(sudo -n)
fi
export DEBIAN_FRONTEND=noninteractive

# Build (a good neighbour's share of the cores unless told otherwise) and lintian.
DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=6} \
  bash "$source/scripts/package.sh" --out "$tmp/out" >"$tmp/package.log" 2>&1 ||
  { cat "$tmp/package.log" >&2; fail "scripts/package.sh failed (build or lintian)"; }
cat "$tmp/package.log"
debs=("$tmp"/out/rotalune_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "package.sh left no single rotalune_*.deb"
deb=${debs[0]}
[ -z "$(git -C "$source" status --porcelain --ignored -- debian 2>/dev/null | grep '^!!')" ] ||
  fail "building the package left files in the source tree's debian/"

# What the package holds, before anything is installed.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$tmp/contents"
app=io.github.rotalune.Rotalune
expected=(
  /usr/bin/rotalune
  /usr/bin/rotalune-headless
  /usr/share/applications/$app.desktop
  /usr/share/icons/hicolor/48x48/apps/$app.png
  /usr/share/icons/hicolor/128x128/apps/$app.png
  /usr/share/icons/hicolor/256x256/apps/$app.png
  /usr/share/icons/hicolor/scalable/apps/$app.svg
  /usr/share/metainfo/$app.metainfo.xml
  /usr/share/man/man1/rotalune.1.gz
  /usr/share/man/man1/rotalune-headless.1.gz
  /usr/share/rotalune/sample.png
  /usr/lib/mime/packages/$app
  /usr/share/doc/rotalune/copyright
  /usr/share/doc/rotalune/changelog.gz
)
for f in "${expected[@]}"; do
  grep -qxF "$f" "$tmp/contents" || fail "the package does not hold $f"
done
outside=$(grep -vE '^/usr(/|$)' "$tmp/contents" || true)
[ -z "$outside" ] || fail "the package puts files outside /usr: $outside"
for f in rotalune rotalune-headless; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/bin/$f" >"$tmp/$f"
  ! readelf -d "$tmp/$f" | grep -qE 'RPATH|RUNPATH' || fail "/usr/bin/$f carries an rpath"
  readelf -d "$tmp/$f" | grep -qE 'FLAGS.*\bNOW\b|BIND_NOW' || fail "/usr/bin/$f is not linked with bind-now"
  readelf -h "$tmp/$f" | grep -q 'DYN' || fail "/usr/bin/$f is not position-independent"
done
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || fail "the package does not depend on SDL2"

# One package test at a time on this machine, from here to the removal.
exec 9>/run/lock/rotalune-deb-test.lock
flock -w 900 9 || fail "another package test held the lock for 15 minutes"
# A run that was killed (a timeout) cannot remove what it installed: its mark names its process.
mark=/run/lock/rotalune-deb-test.installed
if dpkg-query -W -f='${Status}' rotalune 2>/dev/null | grep -q "ok installed"; then
  if [ -f "$mark" ] && ! kill -0 "$(cat "$mark")" 2>/dev/null; then
    echo "test_deb: removing the package a killed run left installed"
    "${sudo[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=600 rotalune >/dev/null ||
      fail "cannot remove the package a killed run left installed"
  else
    fail "rotalune is installed already; remove it first (apt purge rotalune)"
  fi
fi
while IFS= read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then
    dpkg -S "$f" >/dev/null 2>&1 && continue
    fail "$f exists and no package owns it; the package would replace it"
  fi
done <"$tmp/contents"

installed=1
echo $$ >"$mark"
"${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "$deb" \
  >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get install ./rotalune_*.deb failed"; }
dpkg-query -W -f='${Status}' rotalune | grep -q "install ok installed" || fail "rotalune is not installed after apt-get install"
dpkg -L rotalune | sort >"$tmp/listed"
for f in "${expected[@]}"; do
  [ -f "$f" ] || fail "$f is not there after installing"
done
for f in /usr/bin/rotalune /usr/bin/rotalune-headless; do [ -x "$f" ] || fail "$f is not executable"; done
man -w -a rotalune | grep -qx /usr/share/man/man1/rotalune.1.gz || fail "man -w rotalune does not find the installed page"
LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l /usr/share/man/man1/rotalune-headless.1.gz \
  >"$tmp/man.txt" 2>"$tmp/man.err" ||
  fail "man rotalune-headless fails"
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "man rotalune-headless warns"; }
grep -q '/usr/share/rotalune/sample.png' "$tmp/man.txt" || fail "the runner's page does not name the installed sample"
desktop-file-validate /usr/share/applications/$app.desktop || fail "the installed launcher entry is not valid"
[ "$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' /usr/share/applications/$app.desktop)" = rotalune ] ||
  fail "the launcher entry does not run rotalune"
# Offered under Open With by file managers, but never a terminal's way to look at a picture.
! grep -n rotalune /etc/mailcap || fail "installing put rotalune into /etc/mailcap"
if [ -f /usr/share/applications/mimeinfo.cache ]; then
  grep -q "^image/png=.*$app.desktop" /usr/share/applications/mimeinfo.cache ||
    fail "file managers are not offered rotalune for PNG pictures"
fi
! grep -qs rotalune /usr/share/applications/mimeapps.list /etc/xdg/mimeapps.list ||
  fail "the package made rotalune a default handler"

# The installed runner draws the installed sample.
(cd "$tmp" && /usr/bin/rotalune-headless - >"$tmp/headless.log" 2>&1 <<EOF
choose /usr/share/rotalune/sample.png
ticks 25
capture-window frame.png
quit
expect-exit 0
EOF
) || { cat "$tmp/headless.log" >&2; fail "the installed rotalune-headless did not run its script"; }
PYTHONPATH=$source/tests/support python3 -c '
import sys, png_read
problem = png_read.looks_like_the_sample(png_read.colours(sys.argv[1]))
sys.exit("the installed runner'"'"'s window: " + problem if problem else 0)
' "$tmp/frame.png"

# The installed program opens its window, with the chooser up, and ends on a quit request.
x11_start 1280x800x24
mkdir "$tmp/home"
# start_installed [FILE]: the installed program on the display; sets program and window.
start_installed() {
  HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config /usr/bin/rotalune "$@" 2>"$tmp/rotalune.err" &
  program=$!
  window=$(x11_window "$program") ||
    { cat "$tmp/rotalune.err" >&2; fail "the installed rotalune showed no window${1:+ for $1}"; }
}
# quit_installed: a quit request ends it with status 0.
quit_installed() {
  kill -TERM "$program"
  x11_exit "$program" 30 || fail "the installed rotalune did not end on SIGTERM"
  program=
  [ "$x11_status" -eq 0 ] || fail "the installed rotalune ended with $x11_status on SIGTERM"
}
start_installed
x11_await "$window" "$tmp/shot" 10 chrome inactive chooser || fail "the installed rotalune shows no chooser"
quit_installed
# Given the installed sample, it animates that at once.
start_installed /usr/share/rotalune/sample.png
x11_await "$window" "$tmp/shot" 10 chrome active picture || fail "the installed rotalune does not animate the installed sample"
quit_installed
x11_stop

# Removing it leaves none of its files, and none of its folders that nothing else uses.
"${sudo[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=600 rotalune >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; fail "apt-get purge rotalune failed"; }
installed=0
rm -f "$mark"
! dpkg-query -W -f='${Status}' rotalune 2>/dev/null | grep -q "ok installed" || fail "rotalune is still installed"
left=()
while IFS= read -r f; do
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    # A folder of its own (/usr/share/rotalune, its doc folder) must go; a shared one may stay
    # when another package owns it or something else is in it (a cache a trigger rewrote).
    case $f in
      */rotalune | */rotalune/*) left+=("$f/") ;;
      *) [ -n "$(ls -A "$f")" ] || dpkg -S "$f" >/dev/null 2>&1 || left+=("$f/") ;;
    esac
  elif [ -e "$f" ] || [ -L "$f" ]; then
    left+=("$f")
  fi
done <"$tmp/listed"
[ ${#left[@]} -eq 0 ] || fail "left under /usr after removal: ${left[*]}"
echo "test_deb: $(grep -c . "$tmp/listed") paths installed, the program started, all removed"
