#!/usr/bin/env bash
# How long a new user waits on a bare Debian 12 machine: from `git clone` to the program's first
# window, through ./scripts/run.sh (its apt-get update and installs, the configure and the build).
# A measurement, not a test: the test command never runs it. It needs root, network access to the
# Debian mirror apt is configured with here, debootstrap, Xvfb and xdotool.
#
#   bench/fresh_machine.sh [WORKDIR [REV]]
#
# WORKDIR is kept for a look afterwards (default: a new folder under /var/tmp, removed); REV is the
# commit to check out after cloning (default: this tree's HEAD), to compare with an older run.sh.
#
# The machine is a minimal bookworm chroot (debootstrap --variant=minbase, plus git to clone with),
# made before the clock starts. The repository is served from a bare copy inside it, so the clone
# costs what a clone from a nearby server does. The display is a private Xvfb on this host, whose
# socket the chroot shares; the clock stops when the Rotalune window is mapped on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "fresh_machine: run as root (it makes a chroot)" >&2; exit 1; }
for tool in debootstrap Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "fresh_machine: $tool is missing" >&2; exit 1; }
done

# The same Debian mirror as this machine's apt sources (deb822 or one-line form).
mirror=$(grep -hsE '^(URIs:|deb) ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
           /etc/apt/sources.list.d/*.sources |
         grep -oE 'https?://[^ ]*/debian/?( |$)' | head -n1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}

work=${1:-}
rev=$(git -C "$root" rev-parse "${2:-HEAD}^{commit}")
keep=1
if [ -z "$work" ]; then work=$(mktemp -d /var/tmp/rotalune-fresh.XXXXXX); keep=0; fi
machine=$work/machine
x11_tmp=$work/x11
mkdir -p "$x11_tmp"
mounts=()
runner=
cleanup() {
  [ -z "$runner" ] || kill -KILL "$runner" 2>/dev/null || true
  x11_stop 2>/dev/null || true
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  [ "$keep" -eq 1 ] || rm -rf --one-file-system "$work"
}
trap cleanup EXIT
# shellcheck source=../tests/support/x11.sh
source "$root/tests/support/x11.sh"

echo "fresh_machine: making a bare bookworm from $mirror in $machine"
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$machine" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
cp /etc/resolv.conf "$machine/etc/resolv.conf"
git clone -q --bare "$root" "$machine/srv/rotalune.git"
for m in proc sys dev dev/pts; do
  mount --bind "/$m" "$machine/$m"
  mounts+=("$machine/$m")
done

x11_start 1366x768x24
mkdir -p "$machine/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$machine/tmp/.X11-unix"
mounts+=("$machine/tmp/.X11-unix")

installed_before=$(chroot "$machine" dpkg-query -W -f='.\n' | wc -l)
start=$(date +%s.%N)
chroot "$machine" /usr/bin/env -i HOME=/root TERM=dumb DISPLAY="$DISPLAY" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c "cd /root && git clone -q /srv/rotalune.git rotalune && cd rotalune && git checkout -q $rev && exec ./scripts/run.sh" \
  2>&1 | while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$work/run.log" &
runner=$!
window=
until window=$(xdotool search --onlyvisible --name '^Rotalune$' 2>/dev/null | head -n1) && [ -n "$window" ]; do
  kill -0 "$runner" 2>/dev/null || { tail -n 30 "$work/run.log" >&2; echo "fresh_machine: run.sh ended without a window" >&2; exit 1; }
  sleep 0.1
done
end=$(date +%s.%N)
installed_after=$(chroot "$machine" dpkg-query -W -f='.\n' | wc -l)

pid=$(xdotool getwindowpid "$window")
kill -TERM "$pid"
x11_exit "$runner" 30 || true
runner=

echo "fresh_machine: run.sh installed $((installed_after - installed_before)) packages"
# Each line of run.log carries the time it was printed: the packages are in when the configure
# starts, the configure ends with its last line, the build with the program's link.
at() { awk -v s="$start" -v re="$1" '$0 ~ re { printf "%.1f", $1 - s; exit }' "$work/run.log"; }
printf 'fresh_machine: packages installed after %s s, configured after %s s, built after %s s\n' \
  "$(at ' -- The C compiler identification')" "$(at ' -- Build files have been written')" \
  "$(at 'Linking CXX executable rotalune$')"
awk -v s="$start" -v e="$end" 'BEGIN { printf "fresh_machine: clone to first window: %.1f s\n", e - s }'
[ "$keep" -eq 0 ] || echo "fresh_machine: the machine and run.log are kept in $work"
