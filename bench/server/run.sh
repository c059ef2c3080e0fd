#!/usr/bin/env bash
# Load measurements of the game server on loopback. Builds nothing: pass the server binary.
#   bench/server/run.sh build/bin/puzzle-battle-server [PLAYERS ...]
# The ranking list is measured at every PLAYERS count (default 1000000); everything else at
# the largest. PB_BENCH_SECONDS sets each wrk run's length (default 6); with PB_BENCH_RESULTS
# set, every figure is also appended to that file as "name value" lines (bench/run reads it).
# Needs wrk and python3; nginx (optional) for the settings comparison. Each run is short.
set -euo pipefail
server=$(realpath "$1")
shift
sizes=("${@:-1000000}")
players=${sizes[-1]}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=wrk_check.sh
. "$here/wrk_check.sh"
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
dur=${PB_BENCH_SECONDS:-6}
results=${PB_BENCH_RESULTS:-}
cores=$(nproc)
settings="$root/resources/data.txt"
[ -f "$settings" ] || settings="$root/tests/server/fixtures/data.txt"
udid=${PB_DEVICE_ID:-PBGAME0001}
key=${PB_APP_KEY:-k3yPb0x8}
export PB_SERVER_DEVICE_ID=$udid PB_SERVER_APP_KEY=$key

# One account signs in from 64 connections of one address at once in the login runs: every
# limit on it is lifted there (a server without the per-address options takes the old one).
lift_login_limits=(--login-fail-email 100000000)
if "$server" --help | grep login-fail-email-address >/dev/null; then
    lift_login_limits+=(--login-fail-email-address 100000000 --login-fail-address 100000000)
fi
# The same address also makes every new best of the score runs and every correct sign-in of
# the login runs: the per-address new-best quota and the per-account sign-in cap go too.
if "$server" --help | grep new-bests-per-minute >/dev/null; then
    lift_login_limits+=(--login-ok-per-email 1000000000 --new-bests-per-minute 1000000000
        --new-bests-per-hour 0)
fi

# Every load generator here is one address (127.0.0.1): its connections are not capped.
uncapped=()
if "$server" --help | grep max-connections-per-address >/dev/null; then
    uncapped=(--max-connections-per-address 100000)
fi

record() { # NAME VALUE
    [ -n "$results" ] && echo "$1 $2" >>"$results"
    return 0
}
start_server() { # DB extra args...; sets port
    local db=$1
    shift
    : >"$work/listen"
    "$server" serve --listen 127.0.0.1:0 --db "$db" --settings "$settings" \
        --access-log off --score-ceiling 1000000000 "${uncapped[@]}" "$@" >"$work/listen" \
        2>>"$work/server.err" &
    pids+=($!)
    server_pid=$!
    for _ in $(seq 300); do grep -q listening "$work/listen" 2>/dev/null && break; sleep 0.1; done
    port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/listen")
    [ -n "$port" ] || { echo "server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
}
stop_server() { kill -TERM "$server_pid"; wait "$server_pid" || true; }
to_ms() { # wrk latency text -> milliseconds
    awk -v v="$1" 'BEGIN { n=v+0; if (v ~ /us$/) n/=1000; else if (v ~ /ms$/) n=n; else if (v ~ /s$/) n*=1000; printf "%.3f", n }'
}
# wrk_run NAME CONNS THREADS URL FILE [METHOD [EXPECT]] -> prints requests/s and p99, records
# both. Its report goes to out-NAME.txt: a run named after a target list must not overwrite
# that list. Any non-2xx reply, socket error or reply without EXPECT ends the script.
wrk_run() {
    local name=$1 c=$2 t=$3 url=$4 file=$5 method=${6:-POST} expect=${7:-}
    wrk -t"$t" -c"$c" -d"${dur}s" --latency -s "$here/paths.lua" "$url" -- "$file" "$method" \
        "$expect" "$t" >"$work/out-$name.txt"
    wrk_check "$work/out-$name.txt" "$name"
    local rps p99
    rps=$(awk '/Requests\/sec/ {print $2}' "$work/out-$name.txt")
    p99=$(awk '$1=="99%" {print $2}' "$work/out-$name.txt")
    printf '%-28s %12s req/s   p99 %s\n' "$name" "$rps" "$p99"
    local var=${name//-/_}
    eval "${var}_rps=$rps; ${var}_p99=$p99"
    record "${var}_rps" "$rps"
    record "${var}_p99_ms" "$(to_ms "$p99")"
}
ranked='"self":{'
scored='"code":"100"'

# Seeded bests stay at or below 10,000 and every submission is a new best between 10,001 and
# 30,000: within what a battle can score under the packaged settings document.
seed_max=10000
python3 "$here/targets.py" scores 1 200000 $((seed_max + 1)) 20000 >"$work/scores.txt"
python3 "$here/targets.py" login bench@example.com demo-pass "$udid" "$key" >"$work/login.txt"
echo /sm/drux.php >"$work/settings.txt"

for n in "${sizes[@]}"; do
    echo "== ranking with $n players (2 network threads, 64 connections)"
    "$server" seed-players "$n" --max-score "$seed_max" --db "$work/bench-$n.db" >/dev/null
    python3 "$here/targets.py" ranking "$n" 20000 >"$work/ranking-$n.txt"
    start_server "$work/bench-$n.db" --threads 2
    wrk_run "ranking-$n" 64 2 "http://127.0.0.1:$port" "$work/ranking-$n.txt" POST "$ranked"
    stop_server
done
db="$work/bench-$players.db"
cp "$work/ranking-$players.txt" "$work/ranking.txt"
echo "demo-pass" | "$server" member add bench@example.com --password-stdin --db "$db" >/dev/null

echo "== durable score submissions and the settings document ($players players)"
start_server "$db" --threads 2 "${lift_login_limits[@]}"
url=http://127.0.0.1:$port
wrk_run scores 64 2 "$url" "$work/scores.txt" POST "$scored"
wrk_run settings 64 2 "$url" "$work/settings.txt" GET

if command -v nginx >/dev/null; then
    mkdir -p "$work/nginx/sm" && cp "$settings" "$work/nginx/sm/drux.php"
    # nginx's workers drop to an unprivileged user: without this they answer 403 to everything.
    chmod a+rx "$work" "$work/nginx" "$work/nginx/sm" && chmod a+r "$work/nginx/sm/drux.php"
    nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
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
    nginx_settings_rps=0
    wrk_run nginx-settings 64 2 "http://127.0.0.1:$nport" "$work/settings.txt" GET
    nginx -c "$work/nginx.conf" -p "$work" -s stop 2>/dev/null || true
    [ "${nginx_settings_rps:-0}" != 0 ] && awk -v a="$settings_rps" -v b="$nginx_settings_rps" 'BEGIN { printf "settings vs nginx: %.2f (target >= 1)\n", a / b }'
else
    echo "nginx not installed: settings comparison skipped"
fi

# The two p99 comparisons alternate their runs three times and keep the median of each side:
# a single short run's p99 on a shared machine is mostly the neighbours' noise.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rounds=${PB_BENCH_ROUNDS:-3}

echo "== idle keep-alive connections"
workers=$((2 + $(grep -o '[0-9]* hashing' "$work/server.err" | tail -1 | cut -d' ' -f1)))
record idle_connections $((4 * workers))
plain=() held=()
for _ in $(seq "$rounds"); do
    wrk_run fresh 1 1 "$url" "$work/ranking.txt" POST "$ranked"
    plain+=("$(to_ms "$fresh_p99")")
    python3 "$here/idle.py" "$port" $((4 * workers)) >"$work/idle.out" &
    pids+=($!)
    idle_pid=$!
    for _ in $(seq 50); do grep -q holding "$work/idle.out" && break; sleep 0.1; done
    wrk_run fresh-with-idle 1 1 "$url" "$work/ranking.txt" POST "$ranked"
    held+=("$(to_ms "$fresh_with_idle_p99")")
    kill "$idle_pid"
    wait "$idle_pid" 2>/dev/null || true
done
a=$(median "${held[@]}") b=$(median "${plain[@]}")
record fresh_p99_median_ms "$b"
record fresh_with_idle_p99_median_ms "$a"
awk -v a="$a" -v b="$b" -v n=$((4 * workers)) \
    'BEGIN { printf "fresh client p99 with %d idle connections: %.2fx (medians, target <= 2)\n", n, a / b }'

echo "== ranking p99 during a login flood"
quiet=() flooded=()
for _ in $(seq "$rounds"); do
    wrk_run ranking-idle 16 1 "$url" "$work/ranking.txt" POST "$ranked"
    quiet+=("$(to_ms "$ranking_idle_p99")")
    # The flood is the load, not a measurement: refusals (503 "busy") are what it should get.
    wrk -t2 -c64 -d"$((dur + 2))s" -s "$here/paths.lua" "$url" -- "$work/login.txt" >"$work/out-flood.txt" &
    flood=$!
    sleep 1
    wrk_run ranking-flood 16 1 "$url" "$work/ranking.txt" POST "$ranked"
    flooded+=("$(to_ms "$ranking_flood_p99")")
    wait "$flood" || true
done
a=$(median "${flooded[@]}") b=$(median "${quiet[@]}")
record ranking_idle_p99_median_ms "$b"
record ranking_flood_p99_median_ms "$a"
awk -v a="$a" -v b="$b" \
    'BEGIN { printf "ranking p99 under login flood: %.2fx idle (medians, target <= 2)\n", a / b }'
stop_server

echo "== login throughput (hashing on every core)"
# Both references are measured beside the logins, taking turns with them: on this shared
# machine one hash's cost drifts by a factor of two within minutes (neighbours on the memory
# bus), so a ceiling timed minutes before the login run says nothing about it.
ceiling_bin=${PB_HASH_CEILING:-$(dirname "$server")/bench_hash_ceiling}
[ -x "$ceiling_bin" ] || echo "bench_hash_ceiling not beside the server: login ceiling skipped"
record cores "$cores"
# One account signs in from 64 connections at once here, so its in-flight limit is lifted.
start_server "$db" --threads 2 --hash-threads "$cores" "${lift_login_limits[@]}"
costs=() ceilings=() logins=()
for round in $(seq "$rounds"); do
    one=$("$server" hash-cost | sed -n 's/.*: \([0-9.]*\) ms per hash/\1/p')
    [ -n "$one" ] || { echo "hash-cost FAILED" >&2; exit 1; }
    costs+=("$one")
    if [ -x "$ceiling_bin" ]; then
        # Its run with the most threads: every core at once.
        "$ceiling_bin" --benchmark_filter=threads --benchmark_min_time=1 \
            --benchmark_format=json >"$work/ceiling.json"
        ceiling=$(python3 -c 'import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if not b.get("error_occurred")]
if not runs:
    sys.exit("bench_hash_ceiling FAILED: no run without an error")
print(max(runs, key=lambda b: b["threads"])["items_per_second"])' "$work/ceiling.json")
        ceilings+=("$ceiling")
    fi
    printf 'round %d (load %s): one hash %s ms; every core hashing %.0f/s\n' "$round" \
        "$(cut -d' ' -f1 /proc/loadavg)" "$one" "${ceiling:-0}"
    wrk_run login 64 2 "http://127.0.0.1:$port" "$work/login.txt" POST "$scored"
    logins+=("$login_rps")
done
stop_server
cost=$(median "${costs[@]}") login=$(median "${logins[@]}")
record hash_ms "$cost"
record login_median_rps "$login"
awk -v r="$login" -v c="$cores" -v ms="$cost" \
    'BEGIN { ideal = c * 1000 / ms; printf "login: %.0f/s of ideal %.0f/s (%d cores x 1000 / %.1f ms) = %.2f (medians, target >= 0.8)\n", r, ideal, c, ms, r / ideal }'
if [ "${#ceilings[@]}" -gt 0 ]; then
    ceiling=$(median "${ceilings[@]}")
    record hash_ceiling_median_rps "$ceiling"
    awk -v r="$login" -v h="$ceiling" \
        'BEGIN { printf "login: %.0f/s of %.0f/s with every core hashing in process = %.2f (medians, target >= 0.8)\n", r, h, r / h }'
fi
