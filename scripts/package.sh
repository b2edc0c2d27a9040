#!/usr/bin/env bash
# Builds the optimised, stripped programs and writes the release archives that
# self-update fetches, each with its SHA-256, into dist/ (package-archives.sh
# writes them, check-package.sh checks their layout and the programs):
#   gorvik-<version>-windows-amd64.zip     gorvik.exe, README.txt, LICENSE.txt
#   gorvik-<version>-linux-amd64.tar.gz    gorvik, README.md, LICENSE
#   SHA256SUMS                             both, in sha256sum's format
# The version is the first argument or $GORVIK_VERSION ("1.2.3" or "v1.2.3"),
# else the newest v* tag, else 0.1.0. Archive members are written in a fixed
# order with fixed owners and times, so the same sources give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

version=${1:-${GORVIK_VERSION:-}}
[ -n "$version" ] || version=$(git describe --tags --match 'v[0-9]*' --abbrev=0 2>/dev/null || echo v0.1.0)
version=${version#v}
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.-]+)?$ ]]; then
  echo "package: version \"$version\" is not of the form 1.2.3" >&2
  exit 2
fi
jobs=$(nproc 2>/dev/null || echo 2)
dist=$PWD/dist

release_flags=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DGORVIK_VERSION="v$version" -DGORVIK_WERROR=OFF
  -DGORVIK_TESTS=OFF -DGORVIK_BENCHMARKS=OFF)

echo "== package: Linux (Release) =="
bash scripts/install-deps.sh
cmake -S . -B build-release "${release_flags[@]}" >/dev/null
cmake --build build-release -j"$jobs" --target gorvik
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
strip -o "$stage/gorvik" build-release/bin/gorvik

echo "== package: Windows (Release) =="
bash scripts/install-deps.sh --windows
deps=$(bash scripts/windows-deps.sh | tail -n1)
cmake -S . -B build-windows-release "${release_flags[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" -DGORVIK_WINDOWS_DEPS="$deps" >/dev/null
cmake --build build-windows-release -j"$jobs" --target gorvik
x86_64-w64-mingw32-strip -o "$stage/gorvik.exe" build-windows-release/bin/gorvik.exe

echo "== package: archives =="
bash scripts/package-archives.sh "$version" "$stage/gorvik" "$stage/gorvik.exe" "$dist" --programs
cd "$dist"
ls -l "gorvik-$version-linux-amd64.tar.gz" "gorvik-$version-windows-amd64.zip"
cat SHA256SUMS
