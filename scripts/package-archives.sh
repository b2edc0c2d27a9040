#!/usr/bin/env bash
# Writes the release archives from programs already built and stripped, then
# checks them with check-package.sh (package.sh builds the programs and calls
# this; tests call it with stand-ins to check the archives' layout):
#   package-archives.sh <version> <linux gorvik> <windows gorvik.exe> <dist dir> [check-package.sh options]
# Writes into <dist dir>:
#   gorvik-<version>-windows-amd64.zip     gorvik.exe, README.txt, LICENSE.txt
#   gorvik-<version>-linux-amd64.tar.gz    gorvik, README.md, LICENSE
#   a .sha256 beside each, and SHA256SUMS  both, in sha256sum's format
# LICENSE is included when the repository has one. Members are written in a
# fixed order with fixed owners and the commit's time, so the same inputs
# give the same bytes.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: package-archives.sh <version> <linux gorvik> <windows gorvik.exe> <dist dir> [check options]" >&2
  exit 2
fi
version=$1 linux_bin=$2 windows_exe=$3 dist=$4
shift 4
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)

docs=(README.md)
if [ -f "$root/LICENSE" ]; then
  docs+=(LICENSE)
else
  echo "package: warning: no LICENSE file; the archives hold the README only" >&2
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/linux" "$stage/windows"

install -m 0755 "$linux_bin" "$stage/linux/gorvik"
for doc in "${docs[@]}"; do install -m 0644 "$root/$doc" "$stage/linux/$doc"; done
linux_archive=gorvik-$version-linux-amd64.tar.gz
(cd "$stage/linux" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
  --mode='u+rwX,go+rX,go-w' -cf - gorvik "${docs[@]}" | gzip -9n >"$dist/$linux_archive")

install -m 0755 "$windows_exe" "$stage/windows/gorvik.exe"
win_docs=()
for doc in "${docs[@]}"; do
  # README.txt, LICENSE.txt with CRLF line ends: what Windows opens with a
  # double click and older Notepad shows line by line.
  win_docs+=("${doc%.md}.txt")
  sed 's/\r*$/\r/' "$root/$doc" >"$stage/windows/${doc%.md}.txt"
done
windows_archive=gorvik-$version-windows-amd64.zip
rm -f "$dist/$windows_archive"
(cd "$stage/windows" && touch -d "@$stamp" gorvik.exe "${win_docs[@]}" &&
  TZ=UTC zip -q -X -9 "$dist/$windows_archive" gorvik.exe "${win_docs[@]}")

(cd "$dist" &&
  for a in "$linux_archive" "$windows_archive"; do sha256sum "$a" >"$a.sha256"; done &&
  sha256sum "$linux_archive" "$windows_archive" >SHA256SUMS)

bash "$root/scripts/check-package.sh" "$dist" "$version" "$@"
