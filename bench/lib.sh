# Helpers the benchmark scripts source: timing with peak memory, medians and
# ratios, and a gorvik home with an engine and an IWAD registered.

# Runs a command (output discarded) and appends "<seconds> <peak KiB>" to the
# file named by the first argument.
measure() {
  local into=$1 start end
  shift
  sync
  start=$(date +%s%N)
  /usr/bin/time -o "$into.one" -f "%M" "$@" >/dev/null 2>&1 || {
    echo "benchmark command failed: $*" >&2
    "$@" >&2 || true
    exit 1
  }
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$into.one")" | awk '{ printf "%.6f %s\n", $1 / 1e6, $2 }' >>"$into"
}

# The median of the first (or the given) column of a file of numbers.
median() {
  python3 -c 'import statistics, sys
col = int(sys.argv[2]) if len(sys.argv) > 2 else 0
print(statistics.median(float(l.split()[col]) for l in open(sys.argv[1]) if l.strip()))' "$@"
}

# The largest peak memory (second column) in a file, in MiB.
peak_mib() { python3 -c 'import sys; print(f"{max(int(l.split()[1]) for l in open(sys.argv[1])) / 1024:.1f}")' "$1"; }

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# One result row: name, our median file, the anchor's median file, anchor
# name, goal text.
report_row() {
  local name=$1 ours=$2 theirs=$3 anchor=$4 goal=$5
  local o t
  o=$(median "$ours")
  t=$(median "$theirs")
  printf '%-44s %8.3fs  %-14s %8.3fs  ratio %5s  (goal %s)  peak %s MiB\n' \
    "$name" "$o" "$anchor" "$t" "$(ratio "$o" "$t")" "$goal" "$(peak_mib "$ours")"
}

# Makes a fresh gorvik home in $1 (exported as HOME and the XDG directories)
# with an installed stand-in engine and a registered IWAD, so that
# `play --dry-run` can plan a launch.
bench_home() {
  local home=$1 bin=$2
  rm -rf "$home"
  mkdir -p "$home"
  export HOME=$home XDG_DATA_HOME=$home/d XDG_CONFIG_HOME=$home/c XDG_CACHE_HOME=$home/k
  "$bin" init >/dev/null
  mkdir -p "$home/d/gorvik/iwads" "$home/d/gorvik/engines/dsda-doom/0.29.0"
  printf 'IWAD\0\0\0\0\x0c\0\0\0' >"$home/d/gorvik/iwads/doom2.wad"
  printf '#!/bin/sh\n' >"$home/d/gorvik/engines/dsda-doom/0.29.0/dsda-doom"
  chmod +x "$home/d/gorvik/engines/dsda-doom/0.29.0/dsda-doom"
  cat >"$home/d/gorvik/state.json" <<JSON
{"schema_version": 2, "engines": {"dsda-doom": {"versions": [{"version": "0.29.0",
 "installed_at": "2026-01-01T00:00:00Z", "path": "$home/d/gorvik/engines/dsda-doom/0.29.0"}], "current": "0.29.0"}},
 "iwads": [{"name": "DOOM2", "filename": "doom2.wad", "sha256": "$(printf '%064d' 0)"}], "wads": []}
JSON
}

# A one-lump PWAD (MAP01, empty) at $1.
one_lump_wad() { printf 'PWAD\1\0\0\0\x0c\0\0\0\x0c\0\0\0\0\0\0\0MAP01\0\0\0' >"$1"; }
