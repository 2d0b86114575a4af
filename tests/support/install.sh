# Shell set-up for the tests that run `cmake --install` from the build; sourced by them.
#
# install_begin: makes the scratch folder $tmp, takes the build's install lock (installs from one
# build share its manifest, so one test installs at a time) and saves the manifest already there,
# which install_cleanup (run on exit) puts back. Sets tmp and manifest; uses build.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

install_begin() {
  tmp=$(mktemp -d)
  manifest=$build/install_manifest.txt
  exec 9>"$build/.install.lock"
  flock 9
  # The install writes its manifest into the build, where a person's own install keeps its list
  # for uninstalling: that list is put back afterwards.
  [ ! -e "$manifest" ] || cp -p "$manifest" "$tmp/manifest.saved"
  trap install_cleanup EXIT
}

install_cleanup() {
  if [ -e "$tmp/manifest.saved" ]; then cp -p "$tmp/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
