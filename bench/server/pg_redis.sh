#!/usr/bin/env bash
# Load measurements of the PostgreSQL + Redis backend beside one SQLite instance, on loopback,
# in the same run on the same machine. Builds nothing:
#   bench/server/pg_redis.sh build/bin/puzzle-battle-server [PLAYERS ...]
# Uses the PostgreSQL and Redis named by PB_TEST_POSTGRES_URL / PB_TEST_REDIS_URL, or starts
# both with scripts/pg-redis (fsync on, as in production).
#
# For every PLAYERS count (default 100000 1000000): signed ranking lists of random existing
# players through one SQLite instance, one PostgreSQL + Redis instance, and two PostgreSQL +
# Redis instances at once (each instance 2 network threads and its own wrk with 64
# connections). The three alternate PB_BENCH_ROUNDS times (default 3) and the medians count.
# At the largest count also: seeding, `ranks rebuild`, Redis memory, durable score
# submissions through one and two instances, and how far one instance's copy of the ranking
# trails another's (bench_replica_lag, next to the server binary).
#
# Every run must be clean: any non-2xx reply, socket error or reply without its expected
# member ends the script with status 1. PB_BENCH_SECONDS sets each run's length (default 6);
# with PB_BENCH_RESULTS set, figures are appended there as "name value" lines (bench/run).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${PB_TEST_POSTGRES_URL:-}" ] || [ -z "${PB_TEST_REDIS_URL:-}" ]; then
    PB_PG_OPTIONS=${PB_PG_OPTIONS-} exec "$root/scripts/pg-redis" -- "$0" "$@"
fi
# shellcheck source=wrk_check.sh
. "$here/wrk_check.sh"
server=$(realpath "$1")
shift
if [ $# -gt 0 ]; then sizes=("$@"); else sizes=(100000 1000000); fi
largest=${sizes[-1]}
dur=${PB_BENCH_SECONDS:-6}
rounds=${PB_BENCH_ROUNDS:-3}
results=${PB_BENCH_RESULTS:-}
work=$(mktemp -d)
name=pbbench_$$
admin=$PB_TEST_POSTGRES_URL
rhost=${PB_TEST_REDIS_URL#redis://}
rhost=${rhost##*@}
rhost=${rhost%%/*}
rhost=${rhost%%\?*}
rcli() { redis-cli -h "${rhost%:*}" -p "${rhost##*:}" "$@"; }
pids=()
databases=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for d in "${databases[@]}"; do
        rcli --scan --pattern "$d:*" | xargs -r redis-cli -h "${rhost%:*}" -p "${rhost##*:}" del >/dev/null || true
        psql "$admin" -qc "DROP DATABASE IF EXISTS $d WITH (FORCE)" >/dev/null 2>&1 || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
settings="$root/resources/data.txt"
[ -f "$settings" ] || settings="$root/tests/server/fixtures/data.txt"
export PB_SERVER_DEVICE_ID=${PB_DEVICE_ID:-PBGAME0001} PB_SERVER_APP_KEY=${PB_APP_KEY:-k3yPb0x8}
ranked='"self":{'
scored='"code":"100"'

record() { [ -n "$results" ] && echo "$1 $2" >>"$results"; return 0; }
seconds() { local s=$(date +%s.%N); "$@" >/dev/null; awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
to_ms() { # wrk latency text -> milliseconds
    awk -v v="$1" 'BEGIN { n=v+0; if (v ~ /us$/) n/=1000; else if (v ~ /ms$/) n=n; else if (v ~ /s$/) n*=1000; printf "%.3f", n }'
}
rss() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# pg N COMMAND...: runs COMMAND on the PostgreSQL database and Redis prefix of N players (the
# environment keeps the URLs off the process list).
pg() {
    local n=$1
    shift
    PB_SERVER_DB=${admin%/*}/${name}_$n PB_SERVER_RANKS="$PB_TEST_REDIS_URL?prefix=${name}_$n:" "$@"
}
# The load comes from one address (127.0.0.1): its connections are not capped.
uncapped=()
if "$server" --help | grep max-connections-per-address >/dev/null; then
    uncapped=(--max-connections-per-address 100000)
fi
# Every new best of the score runs comes from one address: its per-address quota is lifted.
lift=()
if "$server" --help | grep new-bests-per-minute >/dev/null; then
    lift=(--new-bests-per-minute 1000000000 --new-bests-per-hour 0)
fi
start_server() { # LABEL extra args...; sets port_LABEL
    local label=$1
    shift
    : >"$work/listen-$label"
    "$server" serve --listen 127.0.0.1:0 --settings "$settings" --access-log off \
        --score-ceiling 1000000000 --min-interval-ms 0 --threads 2 "${uncapped[@]}" "${lift[@]}" "$@" \
        >"$work/listen-$label" 2>>"$work/server.err" &
    pids+=($!)
    for _ in $(seq 600); do grep -q listening "$work/listen-$label" 2>/dev/null && break; sleep 0.1; done
    grep -q listening "$work/listen-$label" || { echo "server $label did not start" >&2; cat "$work/server.err" >&2; exit 1; }
    eval "port_$label=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/listen-$label")"
}
stop_servers() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
}
# wrk_run NAME PORT TARGETS EXPECT -> "requests/s p99_ms" (report in out-NAME.txt, checked)
wrk_run() {
    local out="$work/out-$1.txt"
    wrk -t2 -c64 -d"${dur}s" --latency -s "$here/paths.lua" "http://127.0.0.1:$2" -- "$3" POST \
        "$4" 2 >"$out"
    wrk_check "$out" "$1"
    echo "$(awk '/Requests\/sec/ {print $2}' "$out") $(to_ms "$(awk '$1=="99%" {print $2}' "$out")")"
}
# wrk_pair NAME PORT_A PORT_B TARGETS_A TARGETS_B EXPECT -> "total requests/s worst p99_ms"
wrk_pair() {
    wrk_run "$1-a" "$2" "$4" "$6" >"$work/$1-a.fig" &
    local a=$!
    wrk_run "$1-b" "$3" "$5" "$6" >"$work/$1-b.fig"
    wait "$a" # a failed check in the background run fails here
    awk '{ s += $1; if ($2 > p) p = $2 } END { printf "%.2f %.3f\n", s, p }' "$work/$1-a.fig" "$work/$1-b.fig"
}
report() { # LABEL N "rps p99" [REF_RPS]
    local label=$1 n=$2 rps p99
    read -r rps p99 <<<"$3"
    if [ -n "${4:-}" ]; then
        printf '%-36s %10s req/s   p99 %6s ms   %s x SQLite\n' "$label" "$rps" "$p99" \
            "$(awk -v a="$rps" -v b="$4" 'BEGIN { printf "%.2f", a / b }')"
    else
        printf '%-36s %10s req/s   p99 %6s ms\n' "$label" "$rps" "$p99"
    fi
}

echo "== $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
record pgr_load_before "$(cut -d' ' -f1 /proc/loadavg)"
for n in "${sizes[@]}"; do
    databases+=("${name}_$n")
    psql "$admin" -qc "CREATE DATABASE ${name}_$n" >/dev/null
    echo "== $n players: seeding PostgreSQL (ranked in Redis) and SQLite"
    # Seeded bests stay at or below 1,000 so that the submissions below are new bests within
    # what a battle can score (the server refuses more); each id gets two of them in a row.
    t=$(pg "$n" seconds "$server" seed-players "$n" --max-score 1000)
    echo "seed-players $n into PostgreSQL, with the ranking: ${t} s"
    if [ "$n" = "$largest" ]; then
        record pg_redis_seed_seconds "$t"
        t=$(pg "$n" seconds "$server" ranks rebuild)
        echo "ranks rebuild of $n players: ${t} s"
        record pg_redis_rebuild_seconds "$t"
        mem=$(rcli info memory | sed -n 's/^used_memory_human:\(.*\)\r$/\1/p')
        echo "Redis memory with $n players (and any smaller sets before them): $mem"
    fi
    "$server" seed-players "$n" --max-score 1000 --db "$work/sqlite-$n.db" >/dev/null
    python3 "$here/targets.py" ranking "$n" 20000 >"$work/ranking-$n.targets"
    python3 "$here/targets.py" ranking "$n" 20000 11 >"$work/ranking-$n-b.targets"

    start_server sqlite --db "$work/sqlite-$n.db"
    pg "$n" start_server pg1
    pg "$n" start_server pg2
    lite=() one=() two=() lite_p=() one_p=() two_p=()
    for r in $(seq "$rounds"); do
        read -r a b <<<"$(wrk_run "sqlite-$n-$r" "$port_sqlite" "$work/ranking-$n.targets" "$ranked")"
        lite+=("$a") lite_p+=("$b")
        read -r a b <<<"$(wrk_run "one-$n-$r" "$port_pg1" "$work/ranking-$n.targets" "$ranked")"
        one+=("$a") one_p+=("$b")
        read -r a b <<<"$(wrk_pair "two-$n-$r" "$port_pg1" "$port_pg2" "$work/ranking-$n.targets" \
            "$work/ranking-$n-b.targets" "$ranked")"
        two+=("$a") two_p+=("$b")
    done
    # Both hold every player in process; the PostgreSQL + Redis one also its copy's spare
    # (none while no copy is being loaded).
    rss_lite=$(rss "${pids[0]}") rss_one=$(rss "${pids[1]}")
    stop_servers
    loaded=$(sed -n 's/.*ranking copy loaded from Redis (\([0-9]*\) players, \([0-9.]*\) s).*/\1 \2/p' "$work/server.err" | awk -v n="$n" '$1 == n { print $2 }' | sort -g | tail -1)
    ref=$(median "${lite[@]}")
    echo "ranking lists, $n players (medians of $rounds rounds of ${dur} s):"
    echo "  rounds, lists/s: SQLite ${lite[*]}; one ${one[*]}; two ${two[*]}"
    report "one SQLite instance" "$n" "$ref $(median "${lite_p[@]}")"
    report "one PostgreSQL + Redis instance" "$n" "$(median "${one[@]}") $(median "${one_p[@]}")" "$ref"
    report "two PostgreSQL + Redis instances" "$n" "$(median "${two[@]}") $(median "${two_p[@]}")" "$ref"
    record "pgr_sqlite_ranking_${n}_rps" "$ref"
    record "pgr_sqlite_ranking_${n}_p99_ms" "$(median "${lite_p[@]}")"
    record "pgr_one_ranking_${n}_rps" "$(median "${one[@]}")"
    record "pgr_one_ranking_${n}_p99_ms" "$(median "${one_p[@]}")"
    record "pgr_two_ranking_${n}_rps" "$(median "${two[@]}")"
    record "pgr_two_ranking_${n}_p99_ms" "$(median "${two_p[@]}")"
    echo "resident memory: SQLite instance ${rss_lite} MB, PostgreSQL + Redis instance ${rss_one} MB; copy of the ranking loaded from Redis in ${loaded:-?} s (slowest instance)"
    record "pgr_sqlite_rss_${n}_mb" "$rss_lite"
    record "pgr_one_rss_${n}_mb" "$rss_one"
    [ -n "$loaded" ] && record "pgr_copy_load_${n}_seconds" "$loaded"
done

n=$largest
echo "== durable score submissions, $n players (each a new best; PostgreSQL fsync on)"
python3 "$here/targets.py" scores 1 "$((n / 2))" 1001 10000 >"$work/scores-1.targets"
python3 "$here/targets.py" scores "$((n / 2 + 1))" "$((n / 2))" 1001 10000 >"$work/scores-2.targets"
pg "$n" start_server pg1
read -r a b <<<"$(wrk_run scores-one "$port_pg1" "$work/scores-1.targets" "$scored")"
report "score submissions, one instance" "$n" "$a $b"
record pg_redis_scores_rps "$a"
stop_servers
python3 "$here/targets.py" scores 1 "$((n / 2))" 11001 10000 >"$work/scores-1.targets"
python3 "$here/targets.py" scores "$((n / 2 + 1))" "$((n / 2))" 11001 10000 >"$work/scores-2.targets"
pg "$n" start_server pg1
pg "$n" start_server pg2
read -r a b <<<"$(wrk_pair scores-two "$port_pg1" "$port_pg2" "$work/scores-1.targets" \
    "$work/scores-2.targets" "$scored")"
report "score submissions, two instances" "$n" "$a $b"
record pg_redis_scores_two_instances_rps "$a"
stop_servers
lag=$(dirname "$server")/bench_replica_lag
if [ -x "$lag" ]; then
    echo "== how far one instance's copy trails another's, $n players"
    pg "$n" "$lag" 2000 2>>"$work/server.err" | tee "$work/lag.txt"
    record pgr_lag_quiet_p99_ms "$(awk '/quiet/ { for (i = 1; i <= NF; i++) if ($i == "p99") print $(i + 1) }' "$work/lag.txt")"
    record pgr_lag_busy_p99_ms "$(awk '/beside/ { for (i = 1; i <= NF; i++) if ($i == "p99") print $(i + 1) }' "$work/lag.txt")"
    record pgr_lag_busy_writes "$(awk '/beside/ { for (i = 1; i <= NF; i++) if ($i == "beside") print $(i + 1) }' "$work/lag.txt")"
else
    echo "bench_replica_lag not built: replica lag not measured"
fi
echo "== load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
record pgr_load_after "$(cut -d' ' -f1 /proc/loadavg)"
