#!/usr/bin/env bash
# Load measurements of the game server on loopback. Builds nothing: pass the server binary.
#   bench/server/run.sh build/bin/puzzle-battle-server [PLAYERS]
# Needs wrk and python3; nginx (optional) for the settings comparison. Each run is short.
set -euo pipefail
server=$(realpath "$1")
players=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
dur=${PB_BENCH_SECONDS:-6}
cores=$(nproc)
settings="$root/resources/data.txt"
[ -f "$settings" ] || settings="$root/tests/server/fixtures/data.txt"
udid=${PB_DEVICE_ID:-PBGAME0001}
key=${PB_APP_KEY:-k3yPb0x8}
export PB_SERVER_DEVICE_ID=$udid PB_SERVER_APP_KEY=$key

start_server() { # extra args...; sets port
    "$server" serve --listen 127.0.0.1:0 --db "$work/bench.db" --settings "$settings" \
        --access-log off --score-ceiling 1000000000 "$@" >"$work/listen" 2>>"$work/server.err" &
    pids+=($!)
    server_pid=$!
    for _ in $(seq 100); do grep -q listening "$work/listen" 2>/dev/null && break; sleep 0.1; done
    port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/listen")
}
stop_server() { kill -TERM "$server_pid"; wait "$server_pid" || true; }
# wrk_run NAME CONNS THREADS URL FILE [METHOD] -> prints requests/s and p99. Its report goes
# to out-NAME.txt: a run named after a target list must not overwrite that list.
wrk_run() {
    local name=$1 c=$2 t=$3 url=$4 file=$5 method=${6:-POST}
    wrk -t"$t" -c"$c" -d"${dur}s" --latency -s "$here/paths.lua" "$url" -- "$file" "$method" \
        >"$work/out-$name.txt"
    local rps p99
    rps=$(awk '/Requests\/sec/ {print $2}' "$work/out-$name.txt")
    p99=$(awk '$1=="99%" {print $2}' "$work/out-$name.txt")
    printf '%-28s %12s req/s   p99 %s\n' "$name" "$rps" "$p99"
    eval "${name//-/_}_rps=$rps; ${name//-/_}_p99=$p99"
}
to_ms() { # wrk latency text -> milliseconds
    awk -v v="$1" 'BEGIN { n=v+0; if (v ~ /us$/) n/=1000; else if (v ~ /ms$/) n=n; else if (v ~ /s$/) n*=1000; printf "%.3f", n }'
}

echo "== seeding $players players"
"$server" seed-players "$players" --db "$work/bench.db" >/dev/null
echo "demo-pass" | "$server" member add bench@example.com --password-stdin --db "$work/bench.db" >/dev/null
python3 "$here/targets.py" ranking "$players" 20000 >"$work/ranking.txt"
python3 "$here/targets.py" scores 1 2000000 200000 >"$work/scores.txt"
python3 "$here/targets.py" login bench@example.com demo-pass "$udid" "$key" >"$work/login.txt"
echo /sm/drux.php >"$work/settings.txt"
echo /healthz >"$work/health.txt"

echo "== ranking and writes (2 network threads, 64 connections)"
start_server --threads 2 --login-fail-email 100000000
url=http://127.0.0.1:$port
wrk_run ranking 64 2 "$url" "$work/ranking.txt"
wrk_run scores 64 2 "$url" "$work/scores.txt"
wrk_run settings 64 2 "$url" "$work/settings.txt" GET

if command -v nginx >/dev/null; then
    mkdir -p "$work/nginx/sm" && cp "$settings" "$work/nginx/sm/drux.php"
    nport=$((port + 1))
    cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
    access_log off;
    default_type application/json;
    server { listen 127.0.0.1:$nport; root $work/nginx; etag on; }
}
CONF
    nginx -c "$work/nginx.conf" -p "$work"
    sleep 0.3
    wrk_run nginx-settings 64 2 "http://127.0.0.1:$nport" "$work/settings.txt" GET ||
        nginx_settings_rps=0
    nginx -c "$work/nginx.conf" -p "$work" -s stop 2>/dev/null || true
    [ "$nginx_settings_rps" != 0 ] && awk -v a="$settings_rps" -v b="$nginx_settings_rps" 'BEGIN { printf "settings vs nginx: %.2f (target >= 0.5)\n", a / b }'
else
    echo "nginx not installed: settings comparison skipped"
fi

echo "== idle keep-alive connections"
wrk_run fresh 1 1 "$url" "$work/ranking.txt"
workers=$((2 + $(grep -o '[0-9]* hashing' "$work/server.err" | tail -1 | cut -d' ' -f1)))
python3 "$here/idle.py" "$port" $((4 * workers)) >"$work/idle.out" &
pids+=($!)
idle_pid=$!
for _ in $(seq 50); do grep -q holding "$work/idle.out" && break; sleep 0.1; done
wrk_run fresh-with-idle 1 1 "$url" "$work/ranking.txt"
kill "$idle_pid"
awk -v a="$(to_ms "$fresh_with_idle_p99")" -v b="$(to_ms "$fresh_p99")" -v n=$((4 * workers)) \
    'BEGIN { printf "fresh client p99 with %d idle connections: %.2fx (target <= 2)\n", n, a / b }'

echo "== ranking p99 during a login flood"
wrk_run ranking-idle 16 1 "$url" "$work/ranking.txt"
wrk -t2 -c64 -d"$((dur + 2))s" -s "$here/paths.lua" "$url" -- "$work/login.txt" >/dev/null &
flood=$!
sleep 1
wrk_run ranking-flood 16 1 "$url" "$work/ranking.txt"
wait "$flood" || true
awk -v a="$(to_ms "$ranking_flood_p99")" -v b="$(to_ms "$ranking_idle_p99")" \
    'BEGIN { printf "ranking p99 under login flood: %.2fx idle (target <= 2)\n", a / b }'
stop_server

echo "== login throughput (hashing on every core)"
cost=$("$server" hash-cost | sed -n 's/.*: \([0-9.]*\) ms per hash/\1/p')
# One account signs in from 64 connections at once here, so its in-flight limit is lifted.
start_server --threads 2 --hash-threads "$cores" --login-fail-email 100000000
wrk_run login 64 2 "http://127.0.0.1:$port" "$work/login.txt"
stop_server
awk -v r="$login_rps" -v c="$cores" -v ms="$cost" \
    'BEGIN { ideal = c * 1000 / ms; printf "login: %.0f/s of ideal %.0f/s (%d cores x 1000 / %.1f ms) = %.2f (target >= 0.8)\n", r, ideal, c, ms, r / ideal }'
