#!/usr/bin/env bash
# Catalog server benchmarks, on SQLite and on a throwaway PostgreSQL server
# (scripts/postgres-test-server.sh). Builds gorvik-server and the load
# generator, then for each database:
#   1. GET /api/v1/wads with 200 catalog entries at 1, 8 and 32 keep-alive
#      clients: requests per second, median and 99th percentile latency,
#      side by side with nginx serving the same JSON as a static file in the
#      same run, and the ratio of requests per second;
#   2. the list's 99th percentile at 8 clients while 64 clients send wrong
#      passwords (each a password hash) and while 200 slow-loris connections
#      trickle headers (goal: under 50 ms), beside the list's own at 8 clients;
#   3. the median and 99th percentile of login latency with CLIENTS
#      concurrent clients (Argon2id at its interactive setting: 64 MiB and a
#      few tens of milliseconds a hash, a few hashes at once).
# Usage: bench/run-server-benchmarks.sh [build-dir]
# Environment: SECONDS_PER_RUN (5), CLIENTS (32), LOGIN_ROUNDS (3), DATABASES ("sqlite postgres"), NO_BUILD, TMPDIR.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
secs=${SECONDS_PER_RUN:-5}
clients=${CLIENTS:-32}
rounds=${LOGIN_ROUNDS:-3}
databases=${DATABASES:-sqlite postgres}
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "run-server-benchmarks: nginx is required (apt-get install nginx)" >&2; exit 1; }

if [ "${NO_BUILD:-}" != 1 ]; then
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$build" -DGORVIK_BENCHMARKS=ON -DGORVIK_TESTS=ON >/dev/null
  else
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGORVIK_BENCHMARKS=ON -DGORVIK_TESTS=ON >/dev/null
  fi
  if ! log=$(cmake --build "$build" --target gorvik-server server_load -j2 2>&1); then
    printf '%s\n' "$log" >&2
    echo "run-server-benchmarks: build failed" >&2
    exit 1
  fi
fi
server="$build/bin/gorvik-server"
load="$build/bench/server_load"

work=$(mktemp -d "${TMPDIR:-/tmp}/gorvik-server-bench-XXXXXX")
chmod 0755 "$work"  # nginx workers run as an unprivileged user when started by root
server_pid=""
nginx_pid=""
pg_state="$work/postgres"
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=""
}
cleanup() {
  stop_server
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [ -d "$pg_state" ] && bash "$src/scripts/postgres-test-server.sh" stop "$pg_state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# 200 catalog entries.
for i in $(seq 1 200); do
  printf '[[entry]]\nname = "bench-%d"\ntitle = "Benchmark WAD %d"\nauthor = "Author %d"\nyear = "2020"\n' "$i" "$i" "$i"
  printf 'iwad = "DOOM2"\nengine = "dsda-doom"\ninstall = "idgames://levels/doom2/b/bench%d.zip"\n' "$i"
  printf 'blurb = "A generated entry for the benchmark, of about the length of a real blurb."\n\n'
done >"$work/catalog.toml"

# Starts gorvik-server on the database $1 with the data directory $2; sets
# $port. The load comes from one address: the accounts the login benchmark
# needs are registered as if from many (X-Forwarded-For, trusted here), since
# one address may register only a few an hour; the wrong-password attack
# comes from many addresses the same way.
start_server() {
  local database=$1 data=$2
  "$server" --data "$data" --database "$database" wad import "$work/catalog.toml" >/dev/null
  "$server" serve --data "$data" --database "$database" --listen 127.0.0.1:0 --trust-forwarded-for \
    2>"$data.log" &
  server_pid=$!
  port=""
  for _ in $(seq 1 100); do
    port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$data.log" | grep -o '[0-9]*$' || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$data.log" >&2; exit 1; }
}

# nginx serves the list's bytes as a static file (taken from the first
# database's server; both give the same JSON).
start_nginx() {
  mkdir -p "$work/www/api/v1" "$work/nginx"
  curl -sf "http://127.0.0.1:$1/api/v1/wads" -o "$work/www/api/v1/wads"
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    default_type application/json;
  }
}
CONF
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 1 100); do
    curl -sf "http://127.0.0.1:$nginx_port/api/v1/wads" -o /dev/null && break
    sleep 0.1
  done
}

field() { local v=${2#*"$1"=}; echo "${v%% *}"; }

# The figures are only as steady as the machine is quiet.
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) CPUs)"
for db in $databases; do
  data="$work/data-$db"
  case $db in
    sqlite) target="$data/gorvik-server.db" ;;
    postgres)
      bash "$src/scripts/postgres-test-server.sh" start "$pg_state" >/dev/null
      target=$(cat "$pg_state/url")
      ;;
    *) echo "run-server-benchmarks: unknown database $db" >&2; exit 2 ;;
  esac
  mkdir -p "$data"
  start_server "$target" "$data"
  [ -n "$nginx_pid" ] || start_nginx "$port"

  echo "== $db: GET /api/v1/wads, 200 entries ($(stat -c %s "$work/www/api/v1/wads") bytes), keep-alive, ${secs}s a row =="
  printf '%-8s | %-36s | %-36s | %s\n' clients "gorvik-server req/s p50 p99 (ms)" "nginx static req/s p50 p99 (ms)" "req/s ratio"
  for n in 1 8 32; do
    ours=$("$load" get "$port" /api/v1/wads "$secs" "$n")
    anchor=$("$load" get "$nginx_port" /api/v1/wads "$secs" "$n")
    printf '%-8s | %8s %8s %8s %9s | %8s %8s %8s %9s | %s\n' "$n" \
      "$(field requests_per_second "$ours")" "$(field p50_ms "$ours")" "$(field p99_ms "$ours")" "" \
      "$(field requests_per_second "$anchor")" "$(field p50_ms "$anchor")" "$(field p99_ms "$anchor")" "" \
      "$(python3 -c "print(f'{$(field requests_per_second "$ours")/$(field requests_per_second "$anchor"):.2f}')")"
    [ "$n" = 8 ] && quiet_p99=$(field p99_ms "$ours")
  done

  echo "== $db: the list's p99 at 8 clients under attack (goal: under 50 ms; unloaded: ${quiet_p99} ms) =="
  for attack in "wrong-passwords 64" "slowloris 200"; do
    set -- $attack
    out=$("$load" get-under "$port" /api/v1/wads "$secs" 8 "$1" "$2")
    line=$(printf '%s\n' "$out" | grep requests_per_second)
    p99=$(field p99_ms "$line")
    printf '%-20s p99 %8s ms  (%s× unloaded; goal < 50 ms: %s)  req/s %s\n' "$1 $2" "$p99" \
      "$(python3 -c "print(f'{$p99/max($quiet_p99, 0.01):.1f}')")" \
      "$(python3 -c "print('met' if $p99 < 50 else 'MISSED')")" "$(field requests_per_second "$line")"
    printf '%s\n' "$out" | grep -v requests_per_second | sed 's/^/    /'
  done

  echo "== $db: login, $clients concurrent clients, $rounds logins each =="
  for i in $(seq 0 $((clients - 1))); do
    curl -sf -X POST "http://127.0.0.1:$port/api/v1/register" -H 'Content-Type: application/json' \
      -H "X-Forwarded-For: 192.0.2.$((i + 1))" -d "{\"username\":\"bench$i\",\"password\":\"benchmark password\"}" \
      -o /dev/null
  done
  "$load" login "$port" bench "benchmark password" "$clients" "$rounds"
  stop_server
done
