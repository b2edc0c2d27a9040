#!/usr/bin/env bash
# Checks the release archives package-archives.sh wrote:
#   check-package.sh <dist dir> <version> [--programs]
# Always: each archive holds exactly its members (LICENSE only when the
# repository has one) with the right modes, the README for Windows has CRLF
# line ends, and every SHA-256 file matches. With --programs, also what only
# real release programs have: both stripped of symbols and debug
# information; gorvik.exe an x86-64 Windows console program carrying version
# information and a manifest, importing only DLLs every Windows has.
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
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -q 'file format pei-x86-64' <<<"$headers" || fail "gorvik.exe is not an x86-64 Windows program"
  grep -qE '^Subsystem\s+0*3\s' <<<"$headers" || fail "gorvik.exe is not a console program"
  sections=$(x86_64-w64-mingw32-objdump -h -t "$exe")
  if grep -q '\.debug_' <<<"$sections" || ! grep -qx 'no symbols' <<<"$sections"; then
    fail "gorvik.exe is not stripped"
  fi
  # Resource types at the top of the resource tree: 16 is version
  # information, 24 the manifest.
  grep -qE '^[0-9a-f]+   Entry: ID: 0x000010,' <<<"$headers" || fail "gorvik.exe carries no version information"
  grep -qE '^[0-9a-f]+   Entry: ID: 0x000018,' <<<"$headers" || fail "gorvik.exe carries no manifest"
  wide=$(strings -el "$exe")
  grep -qxF "v$version" <<<"$wide" || fail "gorvik.exe's version information does not say v$version"
  narrow=$(strings "$exe")
  for want in 'level="asInvoker"' '>true</longPathAware>' '>UTF-8</activeCodePage>'; do
    grep -qF "$want" <<<"$narrow" || fail "gorvik.exe's manifest lacks $want"
  done
  # The DLLs Windows itself provides; anything else would have to ship
  # beside gorvik.exe.
  system='^(kernel32|user32|advapi32|shell32|ole32|oleaut32|shlwapi|ws2_32|crypt32|bcrypt|winhttp|secur32|ncrypt|userenv|rpcrt4|msvcrt|ntdll|iphlpapi|dbghelp|version|api-ms-win-[a-z0-9-]+)\.dll$'
  dlls=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$headers" | sort -u)
  [ -n "$dlls" ] || fail "gorvik.exe imports no DLL (not read?)"
  others=$(grep -vE "$system" <<<"$dlls" || true)
  [ -z "$others" ] || fail "gorvik.exe imports DLLs Windows does not provide: $others"
  echo "check-package: gorvik.exe imports only system DLLs: $(echo $dlls)"
fi
echo "check-package: $linux and $windows are complete"
