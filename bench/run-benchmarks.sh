#!/usr/bin/env bash
# Builds the in-component benchmark programs in build/ and runs each; every
# program prints its own figures and goal.
# Usage: bench/run-benchmarks.sh [build-dir]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DGORVIK_BENCHMARKS=ON >/dev/null
else
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGORVIK_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" -j2 --target engines_dsda_parse_bench launcher_launch_bench wads_inspect_bench unzip_bench gorvik >/dev/null

echo "== DSDA-Doom configuration diff"
"$build/client/internal/engines/dsda/engines_dsda_parse_bench"
echo "== launch overhead"
"$build/client/internal/launcher/launcher_launch_bench"
echo "== WAD inspection"
"$build/client/internal/wads/inspect/wads_inspect_bench"
echo "== play planning of a cataloged WAD"
GORVIK_BIN="$build/bin/gorvik" bash "$src/bench/play_dryrun.sh"
echo "== the data path (ratios of medians against the anchor; peak memory of gorvik)"
GORVIK_BIN="$build/bin/gorvik" UNZIP_BENCH="$build/bench/unzip_bench" bash "$src/bench/data_path.sh"
