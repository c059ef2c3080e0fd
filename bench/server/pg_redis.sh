#!/usr/bin/env bash
# Load measurements of the PostgreSQL + Redis backend on loopback. Builds nothing:
#   bench/server/pg_redis.sh build/bin/puzzle-battle-server [PLAYERS]
# Uses the PostgreSQL and Redis named by PB_TEST_POSTGRES_URL / PB_TEST_REDIS_URL, or starts
# both with scripts/pg-redis (fsync on, as in production). PLAYERS (default 1000000) are
# seeded, then: the seeding and a `ranks rebuild`, ranking lists and score submissions through
# one instance, and score submissions through two instances at once. PB_BENCH_SECONDS sets each
# wrk run's length (default 6); with PB_BENCH_RESULTS set, figures are appended there as
# "name value" lines.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${PB_TEST_POSTGRES_URL:-}" ] || [ -z "${PB_TEST_REDIS_URL:-}" ]; then
    PB_PG_OPTIONS=${PB_PG_OPTIONS-} exec "$root/scripts/pg-redis" -- "$0" "$@"
fi
server=$(realpath "$1")
players=${2:-1000000}
dur=${PB_BENCH_SECONDS:-6}
results=${PB_BENCH_RESULTS:-}
work=$(mktemp -d)
name=pbbench_$$
admin=$PB_TEST_POSTGRES_URL
db=${admin%/*}/$name
ranks="$PB_TEST_REDIS_URL?prefix=$name:"
rhost=${PB_TEST_REDIS_URL#redis://}
rhost=${rhost##*@}
rhost=${rhost%%/*}
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    redis-cli -h "${rhost%:*}" -p "${rhost##*:}" del "$name:rank" "$name:players" >/dev/null || true
    psql "$admin" -qc "DROP DATABASE IF EXISTS $name WITH (FORCE)" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
settings="$root/resources/data.txt"
[ -f "$settings" ] || settings="$root/tests/server/fixtures/data.txt"
export PB_SERVER_DEVICE_ID=${PB_DEVICE_ID:-PBGAME0001} PB_SERVER_APP_KEY=${PB_APP_KEY:-k3yPb0x8}
export PB_SERVER_DB=$db PB_SERVER_RANKS=$ranks # the environment keeps URLs off the process list

record() { [ -n "$results" ] && echo "$1 $2" >>"$results"; return 0; }
seconds() { local s=$(date +%s.%N); "$@" >/dev/null; awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

start_server() { # N extra args...; sets port_N
    local n=$1; shift
    "$server" serve --listen 127.0.0.1:0 --settings "$settings" --access-log off \
        --score-ceiling 1000000000 "$@" >"$work/listen$n" 2>>"$work/server.err" &
    pids+=($!)
    for _ in $(seq 100); do grep -q listening "$work/listen$n" 2>/dev/null && break; sleep 0.1; done
    grep -q listening "$work/listen$n" || { cat "$work/server.err" >&2; exit 1; }
    eval "port_$n=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/listen$n")"
}
stop_servers() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
}
wrk_run() { # NAME CONNS URL FILE -> "requests/s p99"
    wrk -t2 -c"$2" -d"${dur}s" --latency -s "$here/paths.lua" "$3" -- "$4" >"$work/$1.txt"
    echo "$(awk '/Requests\/sec/ {print $2}' "$work/$1.txt") $(awk '$1=="99%" {print $2}' "$work/$1.txt")"
}
report() { # NAME "rps p99"
    set -- "$1" $2
    printf '%-34s %12s req/s   p99 %s\n' "$1" "$2" "$3"
    record "pg_redis_${1}_rps" "$2"
}

psql "$admin" -qc "CREATE DATABASE $name" >/dev/null
echo "== seeding $players players into PostgreSQL and ranking them in Redis"
t=$(seconds "$server" seed-players "$players")
echo "seed-players $players (with ranking): ${t} s"
record pg_redis_seed_seconds "$t"
t=$(seconds "$server" ranks rebuild)
echo "ranks rebuild of $players players: ${t} s"
record pg_redis_rebuild_seconds "$t"
mem=$(redis-cli -h "${rhost%:*}" -p "${rhost##*:}" info memory | sed -n 's/^used_memory_human:\(.*\)\r$/\1/p')
echo "Redis memory with $players players: $mem"

python3 "$here/targets.py" ranking "$players" 20000 >"$work/ranking.txt"
python3 "$here/targets.py" scores 1 "$((players / 2))" 2000000 >"$work/scores1.txt"
python3 "$here/targets.py" scores "$((players / 2 + 1))" "$((players / 2))" 3000000 >"$work/scores2.txt"

echo "== one instance (2 network threads, 64 connections)"
start_server 1 --threads 2
report ranking "$(wrk_run ranking 64 "http://127.0.0.1:$port_1" "$work/ranking.txt")"
report scores "$(wrk_run scores 64 "http://127.0.0.1:$port_1" "$work/scores1.txt")"
stop_servers

echo "== two instances on the same stores (64 connections each)"
start_server 1 --threads 2
start_server 2 --threads 2
wrk_run scores-a 64 "http://127.0.0.1:$port_1" "$work/scores1.txt" >"$work/a" &
wa=$!
wrk_run scores-b 64 "http://127.0.0.1:$port_2" "$work/scores2.txt" >"$work/b"
wait "$wa"
total=$(awk '{ s += $1 } END { printf "%.2f", s }' "$work/a" "$work/b")
printf '%-34s %12s req/s   (p99 %s / %s)\n' "scores-two-instances" "$total" \
    "$(cut -d' ' -f2 "$work/a")" "$(cut -d' ' -f2 "$work/b")"
record pg_redis_scores_two_instances_rps "$total"
stop_servers
