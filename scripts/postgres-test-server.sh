#!/usr/bin/env bash
# Starts or stops the throwaway PostgreSQL server the server's tests use.
#   postgres-test-server.sh start <state-dir>   writes <state-dir>/url
#   postgres-test-server.sh stop <state-dir>
# The cluster lives in a fresh temporary directory and listens only on a Unix
# socket there (no TCP port to collide with). PostgreSQL refuses to run as
# root, so under root it runs as the "postgres" user through runuser.
set -euo pipefail
action=${1:?start or stop}
state=${2:?state directory}
bindir=${GORVIK_PG_BINDIR:-/usr/lib/postgresql/15/bin}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop() {
  if [ -f "$state/cluster" ]; then
    cluster=$(cat "$state/cluster")
    if [ -d "$cluster/data" ]; then
      as_owner "$bindir/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$cluster"
  fi
  rm -rf "$state"
}

case "$action" in
  start)
    stop
    mkdir -p "$state"
    cluster=$(mktemp -d /tmp/gorvik-pg.XXXXXX)
    echo "$cluster" >"$state/cluster"
    chmod 0755 "$cluster"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$cluster"; fi
    as_owner "$bindir/initdb" -D "$cluster/data" -U gorvik --auth=trust -E UTF8 --locale=C.UTF-8 >"$cluster/initdb.log" 2>&1 ||
      { cat "$cluster/initdb.log" >&2; exit 1; }
    as_owner "$bindir/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $cluster -c max_connections=200 -c fsync=off -c synchronous_commit=off" start >/dev/null ||
      { cat "$cluster/server.log" >&2; exit 1; }
    echo "postgresql:///postgres?host=$cluster&user=gorvik" >"$state/url"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop <state-dir>" >&2
    exit 2
    ;;
esac
