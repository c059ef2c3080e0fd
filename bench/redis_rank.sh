#!/usr/bin/env bash
# Redis sorted sets doing the rank index's work, for bench/run's comparison: for each player
# count, fill one sorted set, then time ZADD (a random member's new score) and ZREVRANK (a
# random member's position) with redis-benchmark on loopback, 50 clients, pipelined by 16.
#   bench/redis_rank.sh RESULTS_FILE PLAYERS...
# Appends "redis_zadd_N ops/s" and "redis_zrevrank_N ops/s" lines. Needs redis-server,
# redis-cli and redis-benchmark (Debian redis-server, redis-tools).
set -euo pipefail
out=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
redis-server --port "$port" --bind 127.0.0.1 --save '' --appendonly no --dir "$work" \
    >"$work/redis.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do redis-cli -p "$port" ping >/dev/null 2>&1 && break; sleep 0.1; done
rps() { # redis-benchmark --csv output -> requests per second of its one test
    awk -F'","' 'NR == 2 { print $2 }'
}
for n in "$@"; do
    redis-cli -p "$port" flushall >/dev/null
    python3 "$here/redis_fill.py" "$n" | redis-cli -p "$port" --pipe >/dev/null
    zadd=$(redis-benchmark -p "$port" -n 200000 -r "$n" -P 16 -c 50 --csv \
        ZADD rank __rand_int__ m:__rand_int__ | rps)
    zrevrank=$(redis-benchmark -p "$port" -n 300000 -r "$n" -P 16 -c 50 --csv \
        ZREVRANK rank m:__rand_int__ | rps)
    echo "redis_zadd_$n $zadd" >>"$out"
    echo "redis_zrevrank_$n $zrevrank" >>"$out"
    echo "redis $n: ZADD $zadd/s, ZREVRANK $zrevrank/s ($(redis-cli -p "$port" zcard rank) members)"
done
