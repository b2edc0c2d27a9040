#!/usr/bin/env bash
# The Windows build under Wine against the Linux gorvik-server: account
# register, logout and login, a submission the operator verifies, the
# recommended list and its install from an idgames mirror, and a published
# release that `gorvik update -y` of a copy of gorvik.exe takes.
# Usage: windows_under_wine.sh <windows build dir> <linux build dir>
# Exits 77 (skipped) when the Linux build's gorvik-server is not there.
set -uo pipefail
winbuild=$(cd "$1" && pwd)
linbuild=$(cd "$2" && pwd)
server=$linbuild/bin/gorvik-server
exe=$winbuild/bin/gorvik.exe
standin=$winbuild/bin/engine-standin.exe
wine=${GORVIK_WINE:-wine}
if [ ! -x "$server" ]; then
  echo "windows_under_wine: no $server (build the Linux tree first); skipped"
  exit 77
fi
export WINEDEBUG=-all

w=$(mktemp -d "${TMPDIR:-/tmp}/gorvik-wine-e2e-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$w"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# An idgames mirror with one zip holding a one-map PWAD.
mkdir -p "$w/mirror/levels/doom2/a-c" "$w/bin" "$w/data"
python3 - "$w" <<'PY'
import struct, sys, zipfile
w = sys.argv[1]
wad = b"PWAD" + struct.pack("<ii", 1, 12) + struct.pack("<ii", 12, 0) + b"MAP01\0\0\0"
with zipfile.ZipFile(w + "/mirror/levels/doom2/a-c/tiny.zip", "w") as z:
    z.writestr("tiny.wad", wad)
PY
python3 -m http.server 0 --bind 127.0.0.1 --directory "$w/mirror" >"$w/mirror.log" 2>&1 &
pids+=($!)
pubkey=$("$server" --data "$w/data" release keygen 2>/dev/null)
"$server" serve --data "$w/data" --listen 127.0.0.1:0 2>"$w/server.log" &
pids+=($!)
port="" mport=""
for _ in $(seq 1 100); do
  port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$w/server.log" | grep -o '[0-9]*$' || true)
  mport=$(grep -o 'port [0-9]*' "$w/mirror.log" | grep -o '[0-9]*$' | head -1 || true)
  [ -n "$port" ] && [ -n "$mport" ] && break
  sleep 0.1
done
[ -n "$port" ] && [ -n "$mport" ] || { cat "$w/server.log" "$w/mirror.log"; exit 1; }

# The sandbox's directories as Wine shows the host's root: drive Z:.
W="Z:${w//\//\\}"
export XDG_CONFIG_HOME="$W\\config" XDG_DATA_HOME="$W\\data-client" XDG_CACHE_HOME="$W\\cache"
export USERPROFILE="$W\\home" LOCALAPPDATA="$W\\local"
export GORVIK_IDGAMES_API=http://127.0.0.1:1/api.php GORVIK_IDGAMES_MIRRORS=http://127.0.0.1:$mport/
export GORVIK_DOOMWIKI=http://127.0.0.1:1 GORVIK_GITHUB_API=http://127.0.0.1:1

# run <want exit> <text the output must hold> <program> <args...>
run() {
  local want=$1 expect=$2
  shift 2
  local out
  out=$(timeout 120 "$wine" "$@" 2>&1)
  local got=$?
  echo "\$ ${1##*/} ${*:2}"
  echo "$out"
  [ "$got" -eq "$want" ] || fail "exit $got, want $want"
  [[ "$out" == *"$expect"* ]] || fail "output lacks: $expect"
}

run 0 "" "$exe" config set server_url "http://127.0.0.1:$port"
run 0 "logged in as winuser" "$exe" account register --username winuser --password "a long password"
run 0 "logged out winuser" "$exe" account logout
run 1 "invalid credentials" "$exe" account login --username winuser --password "the wrong one"
run 0 "logged in as winuser" "$exe" account login --username winuser --password "a long password"
run 0 "submitted tiny-trouble" "$exe" wad submit --name tiny-trouble --title "Tiny Trouble" --iwad DOOM2 \
  --engine dsda-doom --install idgames://levels/doom2/a-c/tiny.zip
run 0 "tiny-trouble (discovery-only)" "$exe" wad recommended
"$server" --data "$w/data" wad verify tiny-trouble --mirror "http://127.0.0.1:$mport/" >/dev/null ||
  fail "wad verify"
run 0 "tiny-trouble  Tiny Trouble" "$exe" wad recommended
run 0 "Installed tiny-trouble" "$exe" wad recommended install tiny-trouble -y
[ -f "$w/data-client/gorvik/wads/tiny-trouble/tiny.wad" ] || fail "tiny.wad not installed"

# A release whose gorvik.exe is the engine stand-in, so that the program in
# place after the update shows which one it is.
(cd "$w" && cp "$standin" gorvik.exe &&
  python3 -c "import zipfile; z = zipfile.ZipFile('gorvik-v9.0.0-windows-amd64.zip', 'w'); z.write('gorvik.exe'); z.close()")
"$server" --data "$w/data" release publish v9.0.0 "windows-amd64=$w/gorvik-v9.0.0-windows-amd64.zip" >/dev/null ||
  fail "release publish"
cp "$exe" "$w/bin/gorvik.exe"
run 0 "gorvik v9.0.0 available" "$w/bin/gorvik.exe" update --check --manifest-pubkey "$pubkey"
run 0 " -> v9.0.0. Relaunch gorvik" "$w/bin/gorvik.exe" update -y --manifest-pubkey "$pubkey"
run 0 "stand-in engine ran" "$w/bin/gorvik.exe" version
ls "$w/bin" | grep -q '^gorvik\.exe\.old\.[0-9]*$' || fail "no gorvik.exe.old.<n> beside the new program"
run 0 "logged out winuser" "$exe" account logout
exit $failed
