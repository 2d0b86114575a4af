#!/usr/bin/env bash
# Builds the Debian package: installs the build dependencies debian/control names (and the
# packaging tools) from Debian's packages, runs `dpkg-buildpackage -b -us -uc` on a copy of the
# committed tree, checks the result with lintian, and leaves the .deb in build/package/.
#
#   scripts/package.sh [--out DIR] [--no-lintian]
#
# The copy keeps the source tree clean: the package's own build (dh's obj-* folder, debian/rotalune
# and the other leftovers) happens there, never in build/default or the other presets' folders.
# The copy is the working tree as git sees it: uncommitted and new files in, ignored ones out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/package
lintian=1
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=${2:?--out needs a directory}; shift 2 ;;
    --no-lintian) lintian=0; shift ;;
    *) echo "usage: scripts/package.sh [--out DIR] [--no-lintian]" >&2; exit 2 ;;
  esac
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
tools=(dpkg-dev debhelper fakeroot lintian)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "package: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# dpkg-checkbuilddeps names what debian/control asks for and is missing, versions included, one
# after another with spaces; apt-get satisfy takes them comma-separated, virtual packages such as
# debhelper-compat too. The sed keeps "(>= 1)", "a | b" and "[amd64]" with their package.
if ! unmet=$(cd "$root" && dpkg-checkbuilddeps 2>&1); then
  unmet=$(printf '%s\n' "$unmet" | sed -n 's/^.*Unmet build dependencies: //p')
  [ -n "$unmet" ] || { echo "package: dpkg-checkbuilddeps failed" >&2; exit 1; }
  echo "package: installing the build dependencies $unmet"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get satisfy -y -qq --no-install-recommends \
    "$(printf '%s' "$unmet" | sed -E 's/\(([^ )]*) ([^)]*)\)/(\1~\2)/g; s/ \(/~(/g; s/ \| /~|~/g; s/ \[/~[/g; s/ /, /g; s/~/ /g')"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version=$(cd "$root" && dpkg-parsechangelog -S Version)
tree=$tmp/rotalune-$version
mkdir "$tree"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
  tar -xf - -C "$tree"
echo "package: building rotalune $version in $tree"
(cd "$tree" && dpkg-buildpackage -b -us -uc >"$tmp/build.log" 2>&1) ||
  { tail -n 15 "$tmp/build.log" | cut -c1-300 >&2; echo "package: dpkg-buildpackage failed" >&2; exit 1; }

mkdir -p "$out"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes=$tmp/rotalune_${version}_$arch.changes
# The .changes names the debug symbols' package beside the program's, so lintian reads both.
rm -f "$out"/rotalune*.deb "$out"/rotalune_*.changes "$out"/rotalune_*.buildinfo
cp "$tmp"/rotalune*_"$version"_"$arch".*deb "$tmp"/rotalune_"$version"_"$arch".{changes,buildinfo} "$out"/
cp "$tmp/build.log" "$out/build.log"
if [ "$lintian" -eq 1 ]; then
  echo "package: lintian --fail-on error,warning"
  lintian --fail-on error,warning "$out/$(basename "$changes")"
fi
echo "package: $out/rotalune_${version}_$arch.deb"
