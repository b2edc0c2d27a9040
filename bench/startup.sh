#!/usr/bin/env bash
# Start-up cost: `gorvik version` against `git --version`, same machine, same
# run, interleaved so background load affects both alike. Prints the mean of
# each and their ratio (goal: gorvik/git <= 1.0).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${GORVIK_BIN:-build/bin/gorvik}
runs=${RUNS:-300}
[ -x "$bin" ] || { echo "startup: build gorvik first ($bin missing)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/d XDG_CONFIG_HOME=$tmp/c XDG_CACHE_HOME=$tmp/k

now() { date +%s%N; }
g=0 t=0
for _ in $(seq 20); do "$bin" version >/dev/null; git --version >/dev/null; done  # warm caches
for _ in $(seq "$runs"); do
  a=$(now); "$bin" version >/dev/null; b=$(now); git --version >/dev/null; c=$(now)
  g=$((g + b - a)); t=$((t + c - b))
done
awk -v g="$g" -v t="$t" -v n="$runs" 'BEGIN {
  printf "gorvik version: %.3f ms\ngit --version:  %.3f ms\nratio gorvik/git: %.2f (goal <= 1.0)\n",
    g / n / 1e6, t / n / 1e6, g / t }'
