#!/usr/bin/env bash
# Planning cost of playing a cataloged WAD: `gorvik play <name> --dry-run`
# (catalog fast path, IWAD and engine checks, session lookup) against
# `gorvik version`, interleaved in the same run. Prints the mean of each and
# their ratio (goal: under 3x).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${GORVIK_BIN:-build/bin/gorvik}")
runs=${RUNS:-200}
[ -x "$bin" ] || { echo "play_dryrun: build gorvik first ($bin missing)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. bench/lib.sh

# A cataloged WAD with an installed engine, a registered IWAD and a few
# earlier sessions.
bench_home "$tmp" "$bin"
one_lump_wad "$tmp/bench.wad"
"$bin" play "$tmp/bench.wad" -y >/dev/null
"$bin" play bench --dry-run -y | grep -q 'bench — dry-run'

now() { date +%s%N; }
p=0 v=0
for _ in $(seq 20); do "$bin" play bench --dry-run -y >/dev/null; "$bin" version >/dev/null; done  # warm caches
for _ in $(seq "$runs"); do
  a=$(now); "$bin" play bench --dry-run -y >/dev/null; b=$(now); "$bin" version >/dev/null; c=$(now)
  p=$((p + b - a)); v=$((v + c - b))
done
awk -v p="$p" -v v="$v" -v n="$runs" 'BEGIN {
  printf "gorvik play <cataloged> --dry-run: %.3f ms\ngorvik version:                    %.3f ms\nratio play/version: %.2f (goal < 3)\n",
    p / n / 1e6, v / n / 1e6, p / v }'
