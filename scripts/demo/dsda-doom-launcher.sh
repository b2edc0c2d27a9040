#!/bin/sh
# Stands in for a DSDA-Doom release build in the gorvik demo: it runs
# Debian's DSDA-Doom headless with the arguments gorvik gives it.
#
# Debian 12 ships DSDA-Doom 0.25.6, older than the releases gorvik installs
# from GitHub; its HUD parser predates components that gorvik's HUD lump
# uses, so the "-hud <file>" pair is left out. Everything else is passed on
# unchanged. The engine's own output goes to $GORVIK_DEMO_ENGINE_LOG.
engine=/usr/games/dsda-doom
n=$#
i=0
while [ "$i" -lt "$n" ]; do
  a=$1
  shift
  i=$((i + 1))
  if [ "$a" = "-hud" ] && [ "$i" -lt "$n" ]; then
    shift
    i=$((i + 1))
    continue
  fi
  set -- "$@" "$a"
done
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
exec "$engine" -nosound -nodraw "$@" >>"${GORVIK_DEMO_ENGINE_LOG:-/dev/null}" 2>&1
