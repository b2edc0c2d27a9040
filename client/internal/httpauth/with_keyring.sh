#!/bin/sh
# Runs a command under its own session bus with a fresh, unlocked GNOME
# keyring in a temporary home, so a test meets a real Secret Service and
# never the user's own keyring. GORVIK_KEYRING_READY=1 tells the test that
# the keyring came up unlocked; without it the test skips.
# Usage: dbus-run-session -- with_keyring.sh CMD...
set -e
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
# The daemon makes and unlocks the login keyring, and makes it the default,
# after it returns: wait (up to five seconds) for both.
ready() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/login &&
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets/collection/login \
      --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>/dev/null |
    grep -q false
}
i=0
while [ $i -lt 50 ]; do
  if ready; then
    export GORVIK_KEYRING_READY=1
    break
  fi
  sleep 0.1
  i=$((i + 1))
done
"$@"
