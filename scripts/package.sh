#!/usr/bin/env bash
# Builds the optimised, stripped programs and writes the release archives that
# self-update fetches, each with its SHA-256, into dist/:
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
mkdir -p "$dist"
# The commit's time stands for every member's time.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)

docs=(README.md)
if [ -f LICENSE ]; then
  docs+=(LICENSE)
else
  echo "package: warning: no LICENSE file; the archives hold the README only" >&2
fi

release_flags=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DGORVIK_VERSION="v$version" -DGORVIK_WERROR=OFF
  -DGORVIK_TESTS=OFF -DGORVIK_BENCHMARKS=OFF)

echo "== package: Linux (Release) =="
bash scripts/install-deps.sh
cmake -S . -B build-release "${release_flags[@]}" >/dev/null
cmake --build build-release -j"$jobs" --target gorvik
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/linux"
strip -o "$stage/linux/gorvik" build-release/bin/gorvik
cp "${docs[@]}" "$stage/linux/"
linux_archive=gorvik-$version-linux-amd64.tar.gz
(cd "$stage/linux" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
  --mode='u+rwX,go+rX,go-w' -cf - gorvik "${docs[@]}" | gzip -9n >"$dist/$linux_archive")

echo "== package: Windows (Release) =="
bash scripts/install-deps.sh --windows
deps=$(bash scripts/windows-deps.sh | tail -n1)
cmake -S . -B build-windows-release "${release_flags[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" -DGORVIK_WINDOWS_DEPS="$deps" >/dev/null
cmake --build build-windows-release -j"$jobs" --target gorvik
mkdir -p "$stage/windows"
x86_64-w64-mingw32-strip -o "$stage/windows/gorvik.exe" build-windows-release/bin/gorvik.exe
win_docs=()
for doc in "${docs[@]}"; do
  # README.txt, LICENSE.txt with CRLF line ends: what Windows opens with a
  # double click and older Notepad shows line by line.
  win_docs+=("${doc%.md}.txt")
  sed 's/$/\r/' "$doc" >"$stage/windows/${doc%.md}.txt"
done
windows_archive=gorvik-$version-windows-amd64.zip
rm -f "$dist/$windows_archive"
(cd "$stage/windows" && find . -exec touch -d "@$stamp" {} + &&
  zip -q -X -9 "$dist/$windows_archive" gorvik.exe "${win_docs[@]}")

cd "$dist"
for a in "$linux_archive" "$windows_archive"; do sha256sum "$a" >"$a.sha256"; done
sha256sum "$linux_archive" "$windows_archive" >SHA256SUMS
echo "== package: dist/ =="
ls -l "$linux_archive" "$windows_archive"
cat SHA256SUMS
