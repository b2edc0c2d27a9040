#!/usr/bin/env bash
# Writes release archives from stand-in programs and checks them; then
# checks that the check refuses a wrong member list, a stripped executable
# bit and a stale SHA-256 file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\necho gorvik\n' >"$work/gorvik"
printf 'MZ stand-in\n' >"$work/gorvik.exe"
version=1.2.3-rc.1
linux=gorvik-$version-linux-amd64.tar.gz
windows=gorvik-$version-windows-amd64.zip

bash "$root/scripts/package-archives.sh" "$version" "$work/gorvik" "$work/gorvik.exe" "$work/dist"
first=$(cat "$work/dist/SHA256SUMS")
# The same inputs give the same bytes.
bash "$root/scripts/package-archives.sh" "$version" "$work/gorvik" "$work/gorvik.exe" "$work/dist" >/dev/null
[ "$(cat "$work/dist/SHA256SUMS")" = "$first" ] || { echo "FAIL: a second run wrote other bytes" >&2; exit 1; }

refused() {
  local what=$1
  if bash "$root/scripts/check-package.sh" "$work/bad" "$version" 2>"$work/err"; then
    echo "FAIL: the check passed $what" >&2
    exit 1
  fi
  echo "refused $what: $(cat "$work/err")"
}
fresh() { rm -rf "$work/bad" && cp -r "$work/dist" "$work/bad"; }
sums() { (cd "$work/bad" && for a in "$linux" "$windows"; do sha256sum "$a" >"$a.sha256"; done &&
  sha256sum "$linux" "$windows" >SHA256SUMS); }

fresh
(cd "$work/bad" && printf 'x' >extra.txt && zip -q "$windows" extra.txt)
sums
refused "a zip with an extra member"

fresh
mkdir "$work/t" && tar -xzf "$work/dist/$linux" -C "$work/t" && chmod 0644 "$work/t/gorvik"
(cd "$work/t" && tar --owner=0 --group=0 --numeric-owner -czf "$work/bad/$linux" *)
sums
refused "a Linux program that is not executable"

fresh
(cd "$work/bad" && printf 'more' >>"$windows")
refused "an archive whose SHA-256 file is stale"
echo "ok"
