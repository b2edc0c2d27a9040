#!/usr/bin/env bash
# gorvik at work, start to finish, with nothing but Debian's packages:
# local stand-ins serve a DSDA-Doom release (a launcher for Debian's
# DSDA-Doom, run headless) and a Freedoom release (Debian's Freedoom WADs);
# gorvik installs both, renders its profile, plans a launch, then runs the
# real engine twice on a one-second demo while the engine changes a setting,
# and reports that change after the second session.
#
#   bash scripts/demo.sh                 install dependencies, build, run
#   bash scripts/demo.sh --check FILE    also compare the transcript with FILE
#   options: --no-install, --build-dir DIR (default: build)
#
# Everything happens in a temporary directory that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

install=1 build_dir=build check=""
while [ $# -gt 0 ]; do
  case "$1" in
    --no-install) install=0 ;;
    --build-dir) build_dir=$2; shift ;;
    --check) check=$2; shift ;;
    *) echo "demo: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$install" = 1 ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$build_dir" -G Ninja >/dev/null
  cmake --build "$build_dir" --target gorvik gorvik-standin >/dev/null
fi
gorvik_bin=$(cd "$build_dir" && pwd)/bin/gorvik
standin_bin=$(cd "$build_dir" && pwd)/tests/standin/gorvik-standin
for f in "$gorvik_bin" "$standin_bin" /usr/games/dsda-doom /usr/share/games/doom/freedoom2.wad; do
  [ -e "$f" ] || { echo "demo: missing $f (run without --no-install)" >&2; exit 1; }
done

work=$(mktemp -d)
standin_pid=""
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# gorvik's per-user directories, and the engine's home, all in $work.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export GORVIK_DEMO_ENGINE_LOG=$work/engine.log
mkdir -p "$HOME"

# The release archives the stand-in serves.
mkdir -p "$work/release/dsda-doom-0.25.6" "$work/release/freedoom-0.13.0"
cp scripts/demo/dsda-doom-launcher.sh "$work/release/dsda-doom-0.25.6/dsda-doom"
chmod 755 "$work/release/dsda-doom-0.25.6/dsda-doom"
cp /usr/share/games/doom/freedoom1.wad /usr/share/games/doom/freedoom2.wad "$work/release/freedoom-0.13.0/"
(cd "$work/release" && zip -qrX dsda-doom-0.25.6-linux-x86_64.zip dsda-doom-0.25.6 &&
  zip -qrX freedoom-0.13.0.zip freedoom-0.13.0)

# A one-second demo for the engine to play back: the header (version 109,
# skill 3, episode 1, map 1, single player), 35 empty tics, the end marker.
demo_lmp=$work/second.lmp
{
  printf '\155\003\001\001\000\000\000\000\000\001\000\000\000'
  head -c 140 /dev/zero
  printf '\200'
} >"$demo_lmp"

"$standin_bin" --port-file "$work/port" \
  --release kraflab/dsda-doom v0.25.6 "$work/release/dsda-doom-0.25.6-linux-x86_64.zip" \
  --release freedoom/freedoom v0.13.0 "$work/release/freedoom-0.13.0.zip" >/dev/null 2>&1 &
standin_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
export GORVIK_GITHUB_API=http://127.0.0.1:$port

transcript=$work/transcript
: >"$transcript"
say() { printf '\n# %s\n' "$*" | tee -a "$transcript"; }
run() {
  printf '$ gorvik %s\n' "$*" | tee -a "$transcript"
  local status=0
  "$gorvik_bin" "$@" >"$work/out" 2>&1 || status=$?
  tee -a "$transcript" <"$work/out"
  if [ "$status" != 0 ]; then
    echo "demo: gorvik $* failed with status $status" >&2
    [ -s "$GORVIK_DEMO_ENGINE_LOG" ] && { echo "--- engine log:" >&2; tail -20 "$GORVIK_DEMO_ENGINE_LOG" >&2; }
    exit 1
  fi
}

say "Set up gorvik's directories, configuration and default profile."
run init
say "Trust the local release stand-in as a download host (gorvik asks once per host on a console)."
run config set trusted_download_hosts 127.0.0.1
say "Install DSDA-Doom from its release feed, and Freedoom as the IWAD."
run engine install dsda-doom
run engine list
run iwad install freedoom
run config set default_iwad freedoom2
say "The default profile, rendered into DSDA-Doom's own configuration files."
run profile show --engine dsda-doom
say "What a launch would write and run, without running it."
run launch dsda-doom --dry-run
say "Two real sessions; during each the engine changes the mouse sensitivity, as a player would in its menu."
run launch dsda-doom -- -fastdemo "$demo_lmp" -update mouse_sensitivity_horiz=20
run launch dsda-doom -- -fastdemo "$demo_lmp" -update mouse_sensitivity_horiz=25
say "The engine's own file was kept once (.gorvik-backup) before gorvik first overwrote it; .gorvik-pre is its state before the last launch:"
printf '%s\n' "$(cd "$XDG_DATA_HOME/gorvik/engines/dsda-doom/0.25.6" && ls dsda-doom.cfg*)" | tee -a "$transcript"

if [ -n "$check" ]; then
  # Temporary paths and the port differ from run to run.
  sed -e "s|$work|<tmp>|g" -e "s|127\.0\.0\.1:$port|127.0.0.1:<port>|g" \
    -e 's|[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z|<time>|g' \
    "$transcript" >"$work/normalized"
  if ! diff -u "$check" "$work/normalized"; then
    echo "demo: transcript differs from $check" >&2
    exit 1
  fi
  echo "demo: transcript matches $check"
fi
echo
echo "Demo finished."
