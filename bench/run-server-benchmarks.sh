#!/usr/bin/env bash
# Catalog server benchmarks. Builds gorvik-server and the load generator, then
#   1. serves GET /api/v1/wads with 200 catalog entries from gorvik-server and
#      the same JSON as a static file from nginx on loopback, and prints the
#      requests per second of each and their ratio;
#   2. measures the median and 99th percentile of login latency with CLIENTS
#      concurrent clients (Argon2id at its interactive setting: 64 MiB and a
#      few tens of milliseconds a hash, a few hashes at once).
# Usage: bench/run-server-benchmarks.sh [build-dir]
# Environment: SECONDS_PER_RUN (5), CLIENTS (32), LOGIN_ROUNDS (3), TMPDIR.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
secs=${SECONDS_PER_RUN:-5}
clients=${CLIENTS:-32}
rounds=${LOGIN_ROUNDS:-3}
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "run-server-benchmarks: nginx is required (apt-get install nginx)" >&2; exit 1; }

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
server="$build/bin/gorvik-server"
load="$build/bench/server_load"

work=$(mktemp -d "${TMPDIR:-/tmp}/gorvik-server-bench-XXXXXX")
chmod 0755 "$work"  # nginx workers run as an unprivileged user when started by root
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# 200 catalog entries.
for i in $(seq 1 200); do
  printf '[[entry]]\nname = "bench-%d"\ntitle = "Benchmark WAD %d"\nauthor = "Author %d"\nyear = "2020"\n' "$i" "$i" "$i"
  printf 'iwad = "DOOM2"\nengine = "dsda-doom"\ninstall = "idgames://levels/doom2/b/bench%d.zip"\n' "$i"
  printf 'blurb = "A generated entry for the benchmark, of about the length of a real blurb."\n\n'
done >"$work/catalog.toml"
"$server" --data "$work/data" wad import "$work/catalog.toml" >/dev/null

# The load comes from one address: the accounts the login benchmark needs are
# registered as if from many (X-Forwarded-For, trusted here), since one
# address may register only a few an hour.
"$server" serve --data "$work/data" --listen 127.0.0.1:0 --trust-forwarded-for 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
  port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/server.log" | grep -o '[0-9]*$' || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "${port:-}" ] || { cat "$work/server.log" >&2; exit 1; }

# nginx serves the same bytes as a static file.
mkdir -p "$work/www/api/v1" "$work/nginx"
curl -sf "http://127.0.0.1:$port/api/v1/wads" -o "$work/www/api/v1/wads"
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

echo "== GET /api/v1/wads, 200 entries ($(stat -c %s "$work/www/api/v1/wads") bytes), 8 keep-alive clients, ${secs}s =="
ours=$("$load" get "$port" /api/v1/wads "$secs" 8)
anchor=$("$load" get "$nginx_port" /api/v1/wads "$secs" 8)
ours_rps=${ours#requests_per_second=}; ours_rps=${ours_rps%% *}
anchor_rps=${anchor#requests_per_second=}; anchor_rps=${anchor_rps%% *}
echo "gorvik-server: $ours"
echo "nginx static:  $anchor"
python3 -c "print(f'ratio gorvik-server/nginx = {$ours_rps/$anchor_rps:.2f}')"

echo "== login, $clients concurrent clients, $rounds logins each =="
for i in $(seq 0 $((clients - 1))); do
  curl -sf -X POST "http://127.0.0.1:$port/api/v1/register" -H 'Content-Type: application/json' \
    -H "X-Forwarded-For: 192.0.2.$((i + 1))" -d "{\"username\":\"bench$i\",\"password\":\"benchmark password\"}" -o /dev/null
done
"$load" login "$port" bench "benchmark password" "$clients" "$rounds"
