#!/usr/bin/env bash
# gorvik at work, start to finish, with nothing but Debian's packages
# (dsda-doom, freedoom): gorvik finds the distribution's DSDA-Doom and
# Freedoom WADs and sets them up, installs a release from a local stand-in
# for GitHub beside them, renders its profile, plans a launch, then runs the
# real engine headless on a one-second demo, three times: the player changes
# the mouse sensitivity, then changes nothing while the profile changes, then
# changes it again. Only the player's changes are reported. Then a level is
# played by name: a free-text search on a local stand-in for the idgames
# archive finds it, gorvik downloads, inspects and catalogs it and plays it
# on the same engine, and lists the sessions and the WAD catalog. Last, the
# recorded session is replayed with resume, before and after a profile change.
#
#   bash scripts/demo.sh                 install dependencies, build, run
#   bash scripts/demo.sh --check FILE    also compare the transcript with FILE
#   options: --no-install, --build-dir DIR (default: build)
#
# Exits 77 (skipped) when the distribution's engine or Freedoom is missing.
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
for f in "$gorvik_bin" "$standin_bin"; do
  [ -e "$f" ] || { echo "demo: missing $f (run without --no-install)" >&2; exit 1; }
done
for f in /usr/games/dsda-doom /usr/share/games/doom/freedoom1.wad /usr/share/games/doom/freedoom2.wad; do
  [ -e "$f" ] || { echo "demo: skipped, $f is not installed (apt-get install dsda-doom freedoom)" >&2; exit 77; }
done

work=$(mktemp -d)
standin_pid=""
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# gorvik's per-user directories, and the engine's home, all in $work. The
# engine runs headless: SDL renders OpenGL off screen and plays no sound.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# Only the distribution's directories are searched for engines and IWADs.
export PATH=/usr/bin:/bin
unset DOOMWADDIR DOOMWADPATH GORVIK_ENGINE_DIRS GORVIK_IWAD_DIRS
mkdir -p "$HOME"

# The release the stand-in serves: a newer DSDA-Doom, installed to show the
# release feed at work. Its archive holds a placeholder, not a real build;
# this machine plays the distribution's engine.
mkdir -p "$work/release/dsda-doom-0.29.4"
printf '#!/bin/sh\necho "placeholder for a DSDA-Doom 0.29.4 build" >&2\nexit 1\n' \
  >"$work/release/dsda-doom-0.29.4/dsda-doom"
chmod 755 "$work/release/dsda-doom-0.29.4/dsda-doom"
(cd "$work/release" && zip -qrX dsda-doom-0.29.4-linux-x86_64.zip dsda-doom-0.29.4)

# A one-second demo for the engine to play back: the header (version 109,
# skill 3, episode 1, map 1, single player), 35 empty tics, the end marker.
demo_lmp=$work/second.lmp
{
  printf '\155\003\001\001\000\000\000\000\000\001\000\000\000'
  head -c 140 /dev/zero
  printf '\200'
} >"$demo_lmp"

# The stand-ins print the addresses gorvik is to use (GORVIK_GITHUB_API,
# GORVIK_IDGAMES_API, GORVIK_IDGAMES_MIRRORS) and write the port file once
# they accept requests. The idgames API answers with the bot-challenge page
# the real one shows automated clients, so gorvik searches the archive's
# index on the mirror, as it does in the field.
"$standin_bin" --port-file "$work/port" \
  --release kraflab/dsda-doom v0.29.4 "$work/release/dsda-doom-0.29.4-linux-x86_64.zip" \
  --idgames --idgames-challenge >"$work/standin.env" 2>"$work/standin.err" &
standin_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "demo: the stand-in did not start" >&2; cat "$work/standin.err" >&2; exit 1; }
while IFS='=' read -r name value; do
  case "$name" in
    GORVIK_GITHUB_API | GORVIK_IDGAMES_API | GORVIK_IDGAMES_MIRRORS) export "$name=$value" ;;
  esac
done <"$work/standin.env"

# The transcript shows each command's standard output, then its standard
# error (if any) under a "(stderr)" line.
transcript=$work/transcript
: >"$transcript"
say() { printf '\n# %s\n' "$*" | tee -a "$transcript"; }
run() {
  printf '$ gorvik %s\n' "$*" | tee -a "$transcript"
  local status=0
  "$gorvik_bin" "$@" >"$work/out" 2>"$work/err" || status=$?
  tee -a "$transcript" <"$work/out"
  if [ -s "$work/err" ]; then
    echo "(stderr)" | tee -a "$transcript"
    tee -a "$transcript" <"$work/err"
  fi
  if [ "$status" != 0 ]; then
    echo "demo: gorvik $* failed with status $status" >&2
    exit 1
  fi
}
profile=$XDG_CONFIG_HOME/gorvik/profiles/default.toml

say "Set up gorvik's directories, configuration and default profile; it lists what this system already has."
run init
say "Use the distribution's DSDA-Doom where it is; init -y then imports the Freedoom IWADs (the engine is not offered twice)."
run engine link dsda-doom /usr/games/dsda-doom
run init -y
run config set default_iwad freedoom2
say "A release from the engine's feed installs beside it (a local stand-in for GitHub, trusted as a download host)."
run config set trusted_download_hosts 127.0.0.1
run engine install dsda-doom
run engine list
say "What a launch would write and run: the default profile in DSDA-Doom's own files, with a HUD lump that leaves out what 0.25.6 does not know."
run launch dsda-doom --dry-run
say "Three real sessions. In the first the player sets the mouse sensitivity to 20 (-update does what the menu does)."
run launch dsda-doom -- -nosound -fastdemo "$demo_lmp" -update mouse_sensitivity_horiz=20
say "The profile's sensitivity becomes 14; the player changes nothing, so nothing is reported."
printf '\n[mouse]\nsensitivity = 14.0\n' >>"$profile"
run launch dsda-doom -- -nosound -fastdemo "$demo_lmp"
say "The player sets 25; the change is reported against what the engine was handed."
run launch dsda-doom -- -nosound -fastdemo "$demo_lmp" -update mouse_sensitivity_horiz=25
say "gorvik's files for the linked version, all in its own directory for it (the engine's file was kept once before gorvik first overwrote it):"
printf '%s\n' "$(cd "$XDG_DATA_HOME/gorvik/engines/dsda-doom/0.25.6" && ls -A)" | tee -a "$transcript"
say "Play a level by name: a free-text search of the idgames archive finds one match; gorvik downloads it, infers Doom II from its MAP01, catalogs it and plays it on DSDA-Doom with Freedoom 2 standing in for Doom II (-y takes the inferred settings)."
run play boxed -y -- -nosound -fastdemo "$demo_lmp"
say "The session is recorded, and the level is in the catalog; from now on \`gorvik play boxedin\` needs no network."
run session ls
run wad list
say "Replay that session as it was recorded. A dry run checks that the engine, the IWAD and the level's files are all still there; engine arguments after -- are for this run only."
run resume boxedin --dry-run
run resume boxedin -- -nosound -fastdemo "$demo_lmp"
say "The profile changes after the session was recorded, so resume lists the difference. Run without a console it asks nothing and replays the snapshot; on a console y adopts the new settings and n keeps the snapshot and stops asking."
printf '\n[audio]\nmusic_volume = 3\n' >>"$profile"
run resume boxedin -- -nosound -fastdemo "$demo_lmp"
run session ls

if [ -n "$check" ]; then
  # Temporary paths, the ports, times and the engine's timing differ from run
  # to run. Session times (local, to the minute) keep their width, so the
  # columns of `session ls` stay aligned.
  sed -e "s|$work|<tmp>|g" -e 's|127\.0\.0\.1:[0-9]\{1,5\}|127.0.0.1:<port>|g' \
    -e 's|[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z|<time>|g' \
    -e 's|[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]|YYYY-MM-DD hh:mm|g' \
    -e 's|^Timed \([0-9]*\) gametics in [0-9]* realtics = [0-9.]* frames per second$|Timed \1 gametics in <n> realtics|' \
    "$transcript" >"$work/normalized"
  if ! diff -u "$check" "$work/normalized"; then
    echo "demo: transcript differs from $check" >&2
    exit 1
  fi
  echo "demo: transcript matches $check"
fi
echo
echo "Demo finished."
