#!/usr/bin/env bash
# Checks the release archives package-archives.sh wrote:
#   check-package.sh <dist dir> <version> [--programs]
# Always: each archive holds exactly its members (LICENSE only when the
# repository has one) with the right modes, the README for Windows has CRLF
# line ends, and every SHA-256 file matches. With --programs, also what only
# real release programs have: both stripped of symbols and debug
# information.
set -euo pipefail
dist=$1 version=$2 programs=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$dist"
linux=gorvik-$version-linux-amd64.tar.gz
windows=gorvik-$version-windows-amd64.zip
fail() {
  echo "check-package: $*" >&2
  exit 1
}

want_linux="gorvik README.md" want_windows="gorvik.exe README.txt"
if [ -f "$root/LICENSE" ]; then
  want_linux+=" LICENSE" want_windows+=" LICENSE.txt"
fi
sorted() { tr ' ' '\n' | sort | tr '\n' ' '; }

got=$(tar -tzf "$linux" | sorted)
[ "$got" = "$(echo "$want_linux" | sorted)" ] || fail "$linux holds \"$got\", not \"$want_linux\""
tar -tvzf "$linux" | awk '$6 == "gorvik" && $1 != "-rwxr-xr-x" { bad = 1 } $2 != "0/0" { bad = 1 } END { exit bad }' ||
  fail "$linux: gorvik is not mode 0755 or a member has an owner: $(tar -tvzf "$linux")"
got=$(unzip -Z1 "$windows" | sorted)
[ "$got" = "$(echo "$want_windows" | sorted)" ] || fail "$windows holds \"$got\", not \"$want_windows\""
readme=$(unzip -p "$windows" README.txt | od -An -v -tx1 | tr -s ' \n' '\n')
lf=$(grep -cx 0a <<<"$readme" || true)
crlf=$(grep -A1 -x 0d <<<"$readme" | grep -cx 0a || true)
[ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] ||
  fail "$windows: README.txt does not end every line with CRLF"
sha256sum --quiet -c "$linux.sha256" "$windows.sha256" SHA256SUMS || fail "a SHA-256 file does not match"
[ "$(wc -l <SHA256SUMS)" -eq 2 ] || fail "SHA256SUMS does not list both archives"

if [ "$programs" = --programs ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  tar -xzf "$linux" -C "$work" gorvik
  unzip -q "$windows" gorvik.exe -d "$work"
  # (Outputs are taken whole before grep: grep -q ending a pipe early
  # would fail the pipe under pipefail.)
  sections=$(readelf -S "$work/gorvik")
  if grep -qE '\.(symtab|debug_)' <<<"$sections"; then fail "$linux: gorvik is not stripped"; fi
  exe=$work/gorvik.exe
  sections=$(x86_64-w64-mingw32-objdump -h -t "$exe")
  if grep -q '\.debug_' <<<"$sections" || ! grep -qx 'no symbols' <<<"$sections"; then
    fail "gorvik.exe is not stripped"
  fi
fi
echo "check-package: $linux and $windows are complete"
