#!/usr/bin/env bash
# Resident memory of one PostgreSQL + Redis instance as its copy of the ranking is loaded again
# and again (docs/deployment.md). Builds nothing:
#   bench/server/reload_memory.sh build/bin/puzzle-battle-server [PLAYERS] [RELOADS]
# (default 200000 players, 4 reloads). Uses the PostgreSQL and Redis named by
# PB_TEST_POSTGRES_URL / PB_TEST_REDIS_URL, or starts both with scripts/pg-redis.
#
# Seeds PLAYERS players (seed-players), starts one instance, and reads its VmRSS once the copy
# is loaded, then after each `ranks rebuild` (every instance loads the rebuilt ranking again)
# once this instance has loaded it. Before every figure it checks ten ranking lists of random
# players against PostgreSQL's players table (status 200, the player's own best and rank);
# any other answer ends the script with status 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${PB_TEST_POSTGRES_URL:-}" ] || [ -z "${PB_TEST_REDIS_URL:-}" ]; then
    exec "$root/scripts/pg-redis" -- "$0" "$@"
fi
server=$(realpath "$1")
players=${2:-200000}
reloads=${3:-4}
work=$(mktemp -d)
db=pbreload_$$
admin=$PB_TEST_POSTGRES_URL
dburl=${admin%/*}/$db
export PB_SERVER_DB=$dburl PB_SERVER_RANKS="$PB_TEST_REDIS_URL?prefix=$db:"
export PB_SERVER_DEVICE_ID=${PB_DEVICE_ID:-PBGAME0001} PB_SERVER_APP_KEY=${PB_APP_KEY:-k3yPb0x8}
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rhost=${PB_TEST_REDIS_URL#redis://}
    rhost=${rhost##*@}
    rhost=${rhost%%/*}
    rcli=(redis-cli -h "${rhost%:*}" -p "${rhost##*:}")
    "${rcli[@]}" --scan --pattern "$db:*" | xargs -r "${rcli[@]}" del >/dev/null || true
    psql "$admin" -qc "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
settings="$root/resources/data.txt"
[ -f "$settings" ] || settings="$root/tests/server/fixtures/data.txt"
rss() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }
hwm() { awk '/^VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }
loads() { grep -c "ranking copy loaded from Redis" "$work/server.err" || true; }

psql "$admin" -qc "CREATE DATABASE $db" >/dev/null
echo "== seeding $players players"
"$server" seed-players "$players" --max-score 1000 >/dev/null
"$server" serve --listen 127.0.0.1:0 --settings "$settings" --access-log off --threads 2 \
    >"$work/listen" 2>"$work/server.err" &
pid=$!
for _ in $(seq 600); do grep -q listening "$work/listen" 2>/dev/null && break; sleep 0.1; done
grep -q listening "$work/listen" || { echo "the server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/listen")

# check SEED: ten lists of random players, each the player's best and rank in PostgreSQL.
check() {
    python3 "$here/targets.py" ranking "$players" 10 "$1" >"$work/targets"
    python3 - "$port" "$dburl" "$work/targets" <<'EOF'
import json, re, subprocess, sys, time, urllib.request
port, dburl, path = sys.argv[1], sys.argv[2], sys.argv[3]
for target in open(path).read().split():
    pid = int(re.search(r"[?&]id=(\d+)", target).group(1))
    deadline = time.time() + 30
    while True:  # the copy may still be loading (503) for a moment
        try:
            with urllib.request.urlopen(urllib.request.Request(
                    f"http://127.0.0.1:{port}{target}", method="POST"), timeout=10) as r:
                body = json.loads(r.read())
            break
        except urllib.error.HTTPError as e:
            if e.code != 503 or time.time() > deadline:
                sys.exit(f"list of player {pid}: HTTP {e.code}")
            time.sleep(0.05)
    row = subprocess.run(["psql", dburl, "-Atc",
                          "SELECT coalesce(best, 0), CASE WHEN best IS NULL THEN 0 ELSE 1 + "
                          "(SELECT count(*) FROM players q WHERE q.best > p.best) END "
                          f"FROM players p WHERE id = {pid}"],
                         check=True, capture_output=True, text=True).stdout.strip()
    best, rank = row.split("|")
    self = body.get("self", {})
    if self.get("id") != str(pid) or self.get("point") != best or (
            rank != "0" and self.get("ranking") != rank):
        sys.exit(f"list of player {pid}: self {self}, PostgreSQL has best {best} rank {rank}")
EOF
}
wait_loads() { # N: until the server has loaded its copy N times
    for _ in $(seq 1200); do [ "$(loads)" -ge "$1" ] && return 0; sleep 0.1; done
    echo "the copy was not loaded again" >&2; cat "$work/server.err" >&2; exit 1
}

wait_loads 1
check 1
sleep 1
figures=("$(rss)")
echo "fresh: ${figures[0]} MB resident"
for i in $(seq "$reloads"); do
    "$server" ranks rebuild >/dev/null
    wait_loads "$((i + 1))"
    check "$((i + 1))"
    sleep 1
    figures+=("$(rss)")
    echo "after reload $i: ${figures[-1]} MB resident"
done
secs=$(sed -n 's/.*ranking copy loaded from Redis ([0-9]* players, \([0-9.]*\) s).*/\1/p' "$work/server.err" | sort -g | tail -1)
echo "$players players: resident MB fresh and after each reload: ${figures[*]}; peak (VmHWM) $(hwm) MB; slowest load ${secs} s"
