#!/usr/bin/env bash
# The local data path, each row against its anchor in the same run (medians
# of RUNS interleaved runs; ratios of medians; peak memory of gorvik):
#   iwad import of an IMPORT_MIB MiB IWAD            against cp + sync
#   play <local zip> --dry-run, ZIP_MB MB mixed zip  against unzip -q
#   zip extraction alone (unzip_bench)               against unzip -q
#   first play --dry-run of a one-lump WAD           against gorvik version
# Environment: GORVIK_BIN, UNZIP_BENCH, IMPORT_MIB (1024), ZIP_MB (100),
# RUNS (3), FIRST_RUNS (20), TMPDIR, ROWS (the rows to run, of "import zip
# first"; all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${GORVIK_BIN:-build/bin/gorvik}")
unzip_bench=$(realpath "${UNZIP_BENCH:-build/bench/unzip_bench}")
import_mib=${IMPORT_MIB:-1024}
zip_mb=${ZIP_MB:-100}
runs=${RUNS:-3}
first_runs=${FIRST_RUNS:-20}
rows=" ${ROWS:-import zip first} "
for tool in "$bin" "$unzip_bench"; do [ -x "$tool" ] || { echo "data_path: build $tool first" >&2; exit 1; }; done
for tool in unzip zip python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "data_path: $tool is required (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
. bench/lib.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/gorvik-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
m=$work/m
mkdir -p "$m"

if [[ $rows == *" import "* ]]; then
# An IWAD: header, incompressible data, a one-entry directory at the end.
python3 - "$work/big.wad" "$import_mib" <<'PY'
import os, struct, sys
path, mib = sys.argv[1], int(sys.argv[2])
size = mib << 20
with open(path, "wb") as f:
    f.write(struct.pack("<4sii", b"IWAD", 1, size - 16))
    left = size - 28
    chunk = os.urandom(1 << 20)
    while left > 0:
        n = min(left, len(chunk))
        f.write(chunk[:n])
        left -= n
    f.write(struct.pack("<ii8s", 12, size - 28, b"MAP01"))
PY
bench_home "$work/h" "$bin"
for _ in $(seq "$runs"); do
  measure "$m/import" "$bin" iwad import "$work/big.wad"
  # Each run imports to a free name, as cp copies to one: the copy of the
  # run before is removed outside the timing, as cp's is.
  rm -f "$work/h/d/gorvik/iwads/big.wad" "$work/copy.wad"
  measure "$m/cp" sh -c 'cp "$1" "$2" && sync' sh "$work/big.wad" "$work/copy.wad"
  rm -f "$work/copy.wad"
done
rm -rf "$work/h" "$work/big.wad"
report_row "iwad import ${import_mib} MiB" "$m/import" "$m/cp" "cp + sync" "<= 1.15"
fi

if [[ $rows == *" zip "* ]]; then
# A mixed zip: a map WAD that deflates well, incompressible "music", text.
python3 - "$work/data" "$zip_mb" <<'PY'
import os, struct, sys
root, total_mb = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(root, "music"))
os.makedirs(os.path.join(root, "textures"))
text = b"".join(b"THING %6d: a line of map text that compresses well\n" % i for i in range(20000))[: 1 << 20]
wad_mb = max(1, total_mb // 5)
lump = text * (wad_mb * 2)
with open(os.path.join(root, "maps.wad"), "wb") as f:
    f.write(struct.pack("<4sii", b"PWAD", 1, 12 + len(lump)))
    f.write(lump)
    f.write(struct.pack("<ii8s", 12, len(lump), b"MAP01"))
for i in range(max(1, total_mb * 85 // 100 // 2)):
    with open(os.path.join(root, "music", "track%03d.ogg" % i), "wb") as f:
        f.write(os.urandom(2 << 20))
for i in range(max(1, total_mb // 5)):
    with open(os.path.join(root, "textures", "tex%03d.txt" % i), "wb") as f:
        f.write(os.urandom(1 << 19) + text[: 1 << 19])
PY
(cd "$work/data" && zip -q -r ../mixed.zip .)
rm -rf "$work/data"
zip_size=$(du -m "$work/mixed.zip" | cut -f1)
for _ in $(seq "$runs"); do
  bench_home "$work/h" "$bin"
  measure "$m/play" "$bin" play "$work/mixed.zip" --dry-run -y
  rm -rf "$work/x"
  measure "$m/extract" "$unzip_bench" "$work/mixed.zip" "$work/x"
  rm -rf "$work/x"
  measure "$m/unzip" unzip -q -o "$work/mixed.zip" -d "$work/x"
  rm -rf "$work/x"
done
rm -rf "$work/h"
report_row "play <local zip> --dry-run (${zip_size} MB zip)" "$m/play" "$m/unzip" "unzip -q" "<= 0.35"
report_row "zip extraction alone (${zip_size} MB zip)" "$m/extract" "$m/unzip" "unzip -q" "<= 0.25"
fi

if [[ $rows == *" first "* ]]; then
one_lump_wad "$work/one.wad"
for _ in $(seq "$first_runs"); do
  bench_home "$work/h" "$bin"
  measure "$m/first" "$bin" play "$work/one.wad" --dry-run -y
  measure "$m/version" "$bin" version
done
report_row "first play --dry-run, one-lump WAD" "$m/first" "$m/version" "gorvik version" "<= 2"
fi
