#!/usr/bin/env bash
# Installs every system package gorvik needs to build, test and run its demo
# (the catalog server's libraries, the PostgreSQL server its tests start and
# the nginx its benchmark compares with included);
# with --windows, also what the Windows cross-build needs (the mingw-w64
# compilers, Debian's mingw builds of zlib and libgcrypt, Wine to run the
# tests, openssl to serve its HTTPS test under Wine, and the tools that unpack
# and build Debian source packages).
# Idempotent: does nothing (and prints nothing) when all packages are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libarchive-dev libssl-dev libutf8proc-dev zlib1g-dev libuchardet-dev
  nlohmann-json3-dev libtomlplusplus-dev libcpp-httplib-dev libsecret-1-dev
  dbus-bin dbus-daemon gnome-keyring libglib2.0-bin
  ca-certificates curl unzip zip xz-utils python3 time
  dsda-doom freedoom
  libsodium-dev libsqlite3-dev libpq-dev postgresql nginx libboost1.81-dev
)
if [ "${1:-}" = "--windows" ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
    wine wine64 dpkg-dev openssl
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
