#!/usr/bin/env bash
# Download and archive benchmarks. Builds the benchmark programs, then
#   1. extracts a generated zip of about ZIP_MB megabytes with gorvik's
#      extractor and with `unzip -q` (best of RUNS each) and prints the ratio
#      (goal: <= 1.1);
#   2. downloads DOWNLOAD_MIB MiB from a loopback server into a file with
#      gorvik's HTTP client and with `curl -o` (once each) and prints the
#      ratio (goal: <= 1.1), plus gorvik's peak memory for that size and for a
#      small download (it should not grow with the size);
#   3. `gorvik wad fetch` of a DOWNLOAD_MIB MiB WAD against `curl -o`, and the
#      same fetch resumed after an interruption half-way against
#      `curl -C -` and against the full fetch (medians of RUNS).
# Usage: bench/run-net-benchmarks.sh [build-dir]
# Environment: ZIP_MB (200), DOWNLOAD_MIB (1024), SMALL_MIB (64), RUNS (3), NO_BUILD, TMPDIR,
# ROWS (the parts to run, of "zip download fetch"; all by default).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
zip_mb=${ZIP_MB:-200}
download_mib=${DOWNLOAD_MIB:-1024}
small_mib=${SMALL_MIB:-64}
runs=${RUNS:-3}
rows=" ${ROWS:-zip download fetch} "

for tool in unzip zip curl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "run-net-benchmarks: $tool is required (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done

# A fresh build tree is an optimised one; an existing tree keeps its build
# type. NO_BUILD=1 takes the programs already in the build directory.
if [ "${NO_BUILD:-}" != 1 ]; then
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$build" -DGORVIK_BENCHMARKS=ON -DGORVIK_TESTS=ON >/dev/null
  else
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGORVIK_BENCHMARKS=ON -DGORVIK_TESTS=ON >/dev/null
  fi
  if ! log=$(cmake --build "$build" --target unzip_bench download_bench serve_bytes gorvik -j2 2>&1); then
    printf '%s\n' "$log" >&2
    echo "run-net-benchmarks: build failed" >&2
    exit 1
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gorvik-bench-XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Wall-clock seconds of one command run (output discarded).
seconds() {
  sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.3f}')"
}

# The smallest of several numbers.
least() { printf '%s\n' "$@" | sort -g | head -n1; }
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }

if [[ $rows == *" zip "* ]]; then
  echo "== zip extraction (about ${zip_mb} MB archive, best of ${runs})"
  python3 - "$work/data" "$zip_mb" <<'PY'
import os, sys
root, total_mb = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
text = b"".join(b"THING %6d: a line of map text that compresses well\n" % i for i in range(20000))[: 1 << 20]
for i in range(max(1, total_mb // 4)):
    d = os.path.join(root, "maps" if i % 2 else "music")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "part%03d.lmp" % i), "wb") as f:
        f.write(os.urandom(4 << 20))  # incompressible, like compressed audio or textures
        f.write(text)                 # plus some that deflates
PY
  (cd "$work" && zip -q -r bench.zip data)
  rm -rf "$work/data"
  echo "archive: $(du -m "$work/bench.zip" | cut -f1) MB"
  ours=() theirs=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/x1" "$work/x2"
    ours+=("$(seconds "$build/bench/unzip_bench" "$work/bench.zip" "$work/x1")")
    rm -rf "$work/x1" "$work/x2"
    theirs+=("$(seconds unzip -q -o "$work/bench.zip" -d "$work/x2")")
  done
  rm -rf "$work/x1" "$work/x2"
  o=$(least "${ours[@]}")
  t=$(least "${theirs[@]}")
  echo "gorvik: ${o}s  unzip -q: ${t}s  ratio: $(ratio "$o" "$t") (goal <= 1.1)"
  rm -f "$work/bench.zip"
fi

coproc SERVER { "$build/bench/serve_bytes" "$((download_mib * 1024 * 1024))"; }
server_pid=$SERVER_PID
read -r base <&"${SERVER[0]}"
bytes=$((download_mib * 1024 * 1024))

if [[ $rows == *" download "* ]]; then
  echo "== download (${download_mib} MiB from a loopback server)"
  out=$(/usr/bin/time -f "%e %M" "$build/bench/download_bench" "$base/bytes/$bytes" "$work/dl.bin" 2>&1 >/dev/null | tail -n1)
  o=${out% *}
  o_rss=${out#* }
  [ "$(stat -c %s "$work/dl.bin")" -eq "$bytes" ] || { echo "download size mismatch" >&2; exit 1; }
  rm -f "$work/dl.bin"
  sync
  out=$(/usr/bin/time -f "%e %M" curl -s -o "$work/dl.bin" "$base/bytes/$bytes" 2>&1 | tail -n1)
  t=${out% *}
  t_rss=${out#* }
  rm -f "$work/dl.bin"
  small=$((small_mib * 1024 * 1024))
  out=$(/usr/bin/time -f "%e %M" "$build/bench/download_bench" "$base/bytes/$small" "$work/dl.bin" 2>&1 >/dev/null | tail -n1)
  s_rss=${out#* }
  rm -f "$work/dl.bin"
  echo "gorvik: ${o}s  curl -o: ${t}s  ratio: $(ratio "$o" "$t") (goal <= 1.1)"
  echo "peak memory: gorvik ${o_rss} KiB at ${download_mib} MiB, ${s_rss} KiB at ${small_mib} MiB; curl ${t_rss} KiB"
fi

. "$src/bench/lib.sh"
bin=$build/bin/gorvik
m=$work/m
mkdir -p "$m"
half=$((bytes / 2))
if [[ $rows == *" fetch "* ]]; then
  echo "== wad fetch (${download_mib} MiB WAD from a loopback server, median of ${runs})"
  for _ in $(seq "$runs"); do
    bench_home "$work/h" "$bin"
    measure "$m/fetch" "$bin" wad fetch "$base/bench.wad" -y
    rm -f "$work/dl.bin"
    measure "$m/curl" curl -s -o "$work/dl.bin" "$base/bench.wad"
    rm -f "$work/dl.bin"
    # Interrupted half-way, then fetched again.
    bench_home "$work/h" "$bin"
    curl -s "$base/cut/$half" >/dev/null
    "$bin" wad fetch "$base/bench.wad" -y >/dev/null 2>&1 && { echo "the interrupted fetch succeeded" >&2; exit 1; }
    measure "$m/resumed" "$bin" wad fetch "$base/bench.wad" -y
    curl -s "$base/cut/$half" >/dev/null
    curl -s -o "$work/dl.bin" "$base/bench.wad" && { echo "the interrupted curl succeeded" >&2; exit 1; }
    measure "$m/curl-c" curl -s -C - -o "$work/dl.bin" "$base/bench.wad"
    [ "$(stat -c %s "$work/dl.bin")" -eq "$bytes" ] || { echo "curl -C - size mismatch" >&2; exit 1; }
    rm -rf "$work/dl.bin" "$work/h"
  done
  report_row "wad fetch ${download_mib} MiB" "$m/fetch" "$m/curl" "curl -o" "<= 1.1"
  report_row "wad fetch resumed after 50 %" "$m/resumed" "$m/curl-c" "curl -C -" "-"
  report_row "wad fetch resumed after 50 %" "$m/resumed" "$m/fetch" "full fetch" "<= 0.6"
fi
