#!/usr/bin/env bash
# Installs the Debian packages Corvatel needs to build and test. Quiet and quick
# when everything is already there; run it as root (or through sudo) otherwise.
set -euo pipefail

# One setup at a time: a second one (another make, another build directory)
# waits here and then finds the packages installed.
exec {lock}<"${BASH_SOURCE[0]}"
flock "$lock"

packages=(
  cmake make g++ pkg-config      # build
  libssl-dev openssl             # RSA, MD5, RC4 (OpenSSL 3 with its legacy provider)
  libxml2-dev                    # configuration and profile documents
  uuid-dev                       # identity UUIDs
  libgtest-dev libgmock-dev      # unit and process tests
  libbenchmark-dev               # bench/
  iproute2 util-linux            # network namespaces for the lab (ip, unshare)
  tmux                           # terminal tests
  man-db groff-base              # the install test renders the manual page
  dpkg-dev file                  # cpack -G DEB: dpkg-shlibdeps works out the package's dependencies
  clang libclang-rt-dev          # fuzz targets (libFuzzer and the sanitizers' runtime)
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo)
  else
    echo "Corvatel needs these Debian packages: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
else
  as_root=()
fi

echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
# The install waits (up to ten minutes) for another package manager holding dpkg's lock.
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
