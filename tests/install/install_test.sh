#!/usr/bin/env bash
# Installs the built program into a scratch prefix the way a user would
# (cmake --install), checks that every file lands in its place, that the
# manual page renders and that the installed binary runs; then makes the
# Debian package from the same rules and checks what it holds and needs.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail

build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvatel-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# cmake --install writes its list of installed files into the build directory:
# leave none there that was not there before.
manifest=$build/install_manifest.txt
[[ -e $manifest ]] || trap 'rm -rf "$scratch"; rm -f "$manifest"' EXIT

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install: $(cat "$scratch/install.log")"

for file in bin/corvatel share/man/man1/corvatel.1 share/doc/corvatel/examples/corvatel.xml \
  share/doc/corvatel/examples/corvatel.user.xml share/doc/corvatel/README.md; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
[[ -x $prefix/bin/corvatel ]] || fail "bin/corvatel is not executable"

# The installed binary is the program (printing its version touches no network).
version=$("$prefix/bin/corvatel" --version)
[[ $version == "Corvatel 0.8 beta" ]] || fail "installed binary says: $version"

# The page renders through man, and groff finds nothing to warn about in it.
page=$(MANPAGER=cat MANWIDTH=80 man -l "$prefix/share/man/man1/corvatel.1" 2>"$scratch/man.err") ||
  fail "man -l: $(cat "$scratch/man.err")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS FILES ENVIRONMENT "EXIT STATUS" SECURITY "SEE ALSO"; do
  grep -qx "$heading" <<<"$page" || fail "the manual page has no $heading section"
done
grep -q -- "--version" <<<"$page" || fail "the manual page does not name --version"
grep -q "40-bit" <<<"$page" || fail "the manual page does not say what secure channels protect"
warnings=$(groff -man -ww -z "$prefix/share/man/man1/corvatel.1" 2>&1)
[[ -z $warnings ]] || fail "groff warns: $warnings"

# The Debian package from the same install rules.
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || fail "cpack: $(cat "$scratch/cpack.log")"
deb=$(find "$scratch/package" -maxdepth 1 -name 'corvatel_*.deb' | head -n 1)
[[ -n $deb ]] || fail "cpack made no corvatel_*.deb"
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/corvatel ./usr/share/man/man1/corvatel.1 ./usr/share/doc/corvatel/examples/corvatel.xml; do
  grep -q " $file\$" <<<"$contents" || fail "the package does not hold $file"
done
depends=$(dpkg-deb --field "$deb" Depends)
for library in libssl3 libxml2 libuuid1; do
  grep -q "\\b$library\\b" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
[[ -n $(dpkg-deb --field "$deb" Maintainer) ]] || fail "the package names no maintainer"

echo "installed, rendered and packaged: $(basename "$deb")"
