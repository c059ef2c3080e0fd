#!/usr/bin/env python3
"""Turns one bench/run's results into the table: our value, the reference measured in the same
run, their ratio, the target, and pass or miss.

report.py RESULTS_DIR [--doc docs/performance.md]

RESULTS_DIR holds figures.txt ("name value" lines from the load scripts and the peak-memory
runs) and one Google Benchmark JSON file per benchmark binary. A figure whose run is missing
shows as n/a and counts neither as a pass nor as a miss.
"""
import argparse
import datetime
import json
import os
import sys

FRAME_MS = 1000.0 / 60.0


def load_figures(path):
    figures = {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) != 2:
                    continue
                try:
                    figures[parts[0]] = float(parts[1])
                except ValueError:
                    pass
    except OSError:
        pass
    return figures


def load_bench(directory, binary):
    """name -> benchmark entry (iterations only), times converted to nanoseconds."""
    path = os.path.join(directory, binary + ".json")
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    out = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        unit = scale.get(b.get("time_unit", "ns"), 1.0)
        entry = dict(b)
        entry["real_ns"] = b["real_time"] * unit
        entry["cpu_ns"] = b["cpu_time"] * unit
        out[b["name"]] = entry
    return out


class Table:
    def __init__(self):
        self.rows = []

    def add(self, area, figure, ours, ref, ratio, target, ok, unit="", ref_note=""):
        """ok: True (pass), False (miss), None (information only or missing)."""
        if ours is None:
            status = "n/a"
        elif ok is None:
            status = "info"
        else:
            status = "pass" if ok else "MISS"
        self.rows.append((area, figure, fmt(ours, unit), fmt(ref, unit) + ref_note,
                          "" if ratio is None else f"{ratio:.2f}", target, status))

    def text(self):
        head = ("area", "figure", "ours", "reference", "ratio", "target", "")
        widths = [max(len(r[i]) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
        return "\n".join([line(head), line(tuple("-" * w for w in widths))] +
                         [line(r) for r in self.rows])

    def markdown(self):
        head = ("area", "figure", "ours", "reference", "ratio", "target", "")
        out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        for r in self.rows:
            out.append("| " + " | ".join(c.replace("|", "\\|") for c in r) + " |")
        return "\n".join(out)

    def counts(self):
        statuses = [r[-1] for r in self.rows]
        return statuses.count("pass"), statuses.count("MISS"), statuses.count("n/a")


def fmt(value, unit):
    if value is None:
        return "—"
    if isinstance(value, str):
        return value
    if abs(value) >= 100000:
        text = f"{value:,.0f}"
    elif abs(value) >= 100:
        text = f"{value:.0f}"
    elif abs(value) >= 10:
        text = f"{value:.1f}"
    else:
        text = f"{value:.3g}"
    return f"{text} {unit}".strip()


def div(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def percent(table, share):
    """Shows the last row's ratio as a share of the frame."""
    if share is not None:
        row = table.rows[-1]
        table.rows[-1] = row[:4] + (f"{share * 100:.3f} %",) + row[5:]


def check(value, pred):
    return None if value is None else bool(pred(value))


def build(directory):
    fig = load_figures(os.path.join(directory, "figures.txt"))
    g = lambda name: fig.get(name)
    t = Table()

    # --- game, headless
    cascade = load_bench(directory, "bench_game_cascade").get("BM_BattleCascadeFrameHeadless")
    us = cascade["cpu_ns"] / 1e3 if cascade else None
    share = div(us, FRAME_MS * 1e3)
    t.add("game headless", "CPU per battle frame while the board cascades", us, FRAME_MS * 1e3,
          None if share is None else share * 100, "≤ 200 µs, ≤ 1.2 % of the frame",
          check(us, lambda v: v <= 200 and share <= 0.012), "µs", " (frame)")
    percent(t, share)
    engine = load_bench(directory, "bench_engine_frame").get("BM_DirectorFrame1000Sprites")
    eus = engine["cpu_ns"] / 1e3 if engine else None
    t.add("game headless", "engine frame, 1,000 moving animated sprites", eus, FRAME_MS * 1e3,
          None, "", None, "µs", " (frame)")
    percent(t, div(eus, FRAME_MS * 1e3))
    mb = lambda k: None if g(k) is None else g(k) / 1024.0
    battle, empty = mb("headless_battle_kb"), mb("headless_empty_kb")
    t.add("game headless", "peak memory, scripted battle", battle, empty, div(battle, empty),
          "≤ 40 MB", check(battle, lambda v: v <= 40), "MB", " (no script)")

    # --- game, SDL software renderer
    sdl = load_bench(directory, "bench_sdl_render")
    # The battle frame is the game's own battle screen while tiles clear and fall.
    real = load_bench(directory, "bench_sdl_battle")
    rframe = next((b for n, b in real.items() if n.startswith("BM_RealBattleCascadeFrame")), None)
    rms = rframe["cpu_ns"] / 1e6 if rframe else None
    # A frame draws where the picture changed; the share it drew is in brackets.
    rdrawn = rframe.get("drawn_pct") if rframe else None
    rnote = " (frame)" if rdrawn is None else f" (frame) ({rdrawn:.0f} % of the picture drawn)"
    t.add("game SDL 640×960", "one battle frame of the game during a cascade", rms, FRAME_MS,
          div(rms, FRAME_MS), "≤ 4 ms", check(rms, lambda v: v <= 4), "ms", rnote)
    frames = [b for n, b in sdl.items() if n.startswith("BM_BattleCascadeFrame")]

    def arg(b):
        tail = b["name"].split("/")[1:2]
        return int(tail[0]) if tail and tail[0].isdigit() else 1 << 30
    # A made-up, busier screen (every node kind at once): a stress figure, not the target.
    frame = max(frames, key=arg) if frames else None
    fms = frame["cpu_ns"] / 1e6 if frame else None
    t.add("game SDL 640×960", "made-up busy frame (every node kind, turned tiles)", fms, FRAME_MS,
          div(fms, FRAME_MS), "", None, "ms", " (frame)")
    veil = sdl.get("BM_PauseVeilFrame/0")
    veil_tri = sdl.get("BM_PauseVeilFrame/1")
    vms = veil["cpu_ns"] / 1e6 if veil else None
    tms = veil_tri["cpu_ns"] / 1e6 if veil_tri else None
    t.add("game SDL 640×960", "a picture under the pause veil (tall translucent gradient), a frame",
          vms, tms, div(vms, tms), "", None, "ms", " (the veil drawn per pixel as triangles)")
    sizes = sorted({n.split("/")[1] for n in sdl if n.startswith("BM_SceneGraphSprites/")},
                   key=int)
    for n in sizes:
        ours = sdl.get(f"BM_SceneGraphSprites/{n}", {}).get("sprites/s")
        bare = sdl.get(f"BM_BareRenderCopy/{n}", {}).get("sprites/s")
        r = div(ours, bare)
        t.add("game SDL 640×960", f"sprites drawn per second, {int(n):,} a frame", ours, bare, r,
              "ratio ≥ 0.7", check(r, lambda v: v >= 0.7), "/s", " (bare SDL_RenderCopy)")
    # Start-up of the whole process on Xvfb (exec to the first intro frame presented, median).
    sms, bms = g("start_game_ms"), g("start_empty_ms")
    r = div(sms, bms)
    t.add("game SDL 640×960", "start: exec to first intro frame presented (median)", sms, bms, r,
          "ratio ≤ 4", check(r, lambda v: v <= 4), "ms", " (empty SDL program, same driver)")
    # Real time on Xvfb: the share of one core a screen left alone takes (frames drawn in
    # brackets: a still screen draws next to none).
    for key, what, limit in (("settings", "a still screen (settings)", 2),
                             ("pause", "the battle's pause overlay", 5),
                             ("menu", "the main menu (clouds turn, the light blinks)", None),
                             ("battle", "a battle, nobody touching the board", 15)):
        pct = g(f"cpu_{key}_pct")
        frames, secs = g(f"frames_{key}"), g(f"play_seconds_{key}")
        redrawn = g(f"redrawn_pct_{key}")
        note = "" if frames is None or not secs else f" ({frames / secs:.0f} frames/s drawn"
        if note and frames and redrawn is not None:
            note += f", {redrawn:.0f} % of their pixels each"
        if note:
            note += ")"
        t.add("game SDL 640×960", f"CPU, {what}", pct, 100.0, None,
              "" if limit is None else f"≤ {limit} % of a core",
              None if limit is None else check(pct, lambda v, m=limit: v <= m), "%",
              " (one core)" + note)
    sb, se = mb("sdl_battle_kb"), mb("sdl_empty_kb")
    t.add("game SDL 640×960", "peak memory, scripted battle (dummy driver)", sb, se, div(sb, se),
          "≤ 120 MB", check(sb, lambda v: v <= 120), "MB", " (no script)")
    # A real window on Xvfb through every screen and a whole battle, several times over.
    n = g("session_count")
    p1, pn = mb("session_peak_kb"), mb("session_peak_last_kb")
    r1, rn = mb("session_rss_first_kb"), mb("session_rss_last_kb")
    t.add("game SDL 640×960", "peak memory, window, a session through every screen and a battle",
          p1, None, None, "≤ 120 MB", check(p1, lambda v: v <= 120), "MB")
    t.add("game SDL 640×960", f"  the same after {n or 0:.0f} sessions (peak)", pn, p1,
          div(pn, p1), "≤ 120 MB", check(pn, lambda v: v <= 120), "MB", " (after one)")
    t.add("game SDL 640×960", f"  resident after {n or 0:.0f} sessions", rn, r1, div(rn, r1),
          "no growth (ratio ≤ 1.05)", check(div(rn, r1), lambda v: v <= 1.05), "MB",
          " (after one)")

    # --- the browser build in headless Chromium (software canvas, no GPU), phone-sized
    kb = lambda k: None if g(k) is None else g(k) / 1000.0
    wasm, wasm_sent = kb("web_wasm_bytes"), kb("web_wasm_transfer_bytes")
    t.add("browser", "game module (wasm), sent compressed", wasm_sent, wasm, div(wasm_sent, wasm),
          "", None, "kB", " (uncompressed)")
    first, packed = kb("web_first_screen_bytes"), kb("web_first_screen_packed_bytes")
    t.add("browser", "transferred until the first intro frame (cold cache)", first, packed,
          div(first, packed), "≤ 1,500 kB", check(first, lambda v: v <= 1500), "kB",
          " (packer's count)")
    t.add("browser", "whole site, every screen, compressed", kb("web_total_transfer_bytes"), None,
          None, "", None, "kB")
    fms = g("web_first_frame_ms")
    t.add("browser", "navigation to the first intro frame (loopback, fresh profile)", fms, None,
          None, "≤ 1,000 ms", check(fms, lambda v: v <= 1000), "ms")
    bms = g("web_battle_frame_ms")
    t.add("browser", "one battle frame drawn (game + canvas calls)", bms, FRAME_MS,
          div(bms, FRAME_MS), "≤ 16.7 ms (60 frames/s)", check(bms, lambda v: v <= FRAME_MS),
          "ms", " (frame)")

    # --- board
    board = load_bench(directory, "bench_board_scan")
    base = board.get("BM_RunScanAndMoveCheck/8")
    base_per_cell = base["cpu_ns"] / 64 if base else None
    for n in (8, 16, 32, 64):
        b = board.get(f"BM_RunScanAndMoveCheck/{n}")
        us_b = b["cpu_ns"] / 1e3 if b else None
        per_cell = b["cpu_ns"] / (n * n) if b else None
        t.add("board", f"run scan + move check, {n}×{n} ({per_cell or 0:.1f} ns a cell)", us_b,
              None if base_per_cell is None else base_per_cell * n * n / 1e3,
              div(per_cell, base_per_cell), "growth per cell ≈ 1 (linear)", None, "µs",
              " (8×8 per cell × cells)")

    # --- battle verification (the server's replay of a submitted battle)
    verify = load_bench(directory, "bench_battle_verify")
    for arg, name in ((0, "a won battle"), (1, "a lost battle")):
        v = verify.get(f"BM_VerifyBattle/{arg}")
        ms = v["cpu_ns"] / 1e6 if v else None
        ticks = v.get("ticks") if v else None
        t.add("battle replay", f"verify() of {name} ({ticks or 0:.0f} ticks), one record", ms,
              None if ticks is None else ticks / 60 * 1e3, div(ms, ticks / 60 * 1e3) if ticks else None,
              "info: records per second = 1000 / ms", None, "ms", " (its length in play)")

    # --- server over loopback
    settings = g("settings_rps")
    for n in (10000, 100000, 1000000):
        rps, p99 = g(f"ranking_{n}_rps"), g(f"ranking_{n}_p99_ms")
        if rps is None and n != 1000000:
            continue
        target = "≥ 20,000/s, p99 ≤ 5 ms" if n == 1000000 else "(growth)"
        ok = None if rps is None or n != 1000000 else (rps >= 20000 and p99 <= 5)
        t.add("server", f"ranking list, {n:,} players, 64 conn, 2 threads", rps, settings,
              div(rps, settings), target, ok, "/s", " (settings doc)")
        t.add("server", f"  its p99, {n:,} players", p99, None, None,
              "≤ 5 ms" if n == 1000000 else "", check(p99, lambda v: v <= 5) if n == 1000000 else
              None, "ms")
    scores = g("scores_rps")
    t.add("server", "durable score submissions (fsync per commit)", scores, None, None,
          "≥ 10,000/s", check(scores, lambda v: v >= 10000), "/s")
    nginx = g("nginx_settings_rps") if not g("nginx_settings_non2xx") else None
    r = div(settings, nginx)
    t.add("server", "settings document (response prepared at start)", settings, nginx, r,
          "ratio ≥ 1", None if r is None else r >= 1.0, "/s", " (nginx, same file)")
    login, hash_ms, cores = g("login_median_rps") or g("login_rps"), g("hash_ms"), g("cores")
    ideal = None if not hash_ms or not cores else cores * 1000.0 / hash_ms
    r = div(login, ideal)
    t.add("server", f"logins (ideal: {int(cores or 0)} cores × 1 s / {hash_ms or 0:.1f} ms a hash)",
          login, ideal, r, "ratio ≥ 0.8", check(r, lambda v: v >= 0.8), "/s")
    # Measured in turns with the login runs when run.sh found the benchmark; the earlier
    # in-process run is only the fallback.
    ceiling, most = g("hash_ceiling_median_rps"), 1
    earlier = load_bench(directory, "bench_hash_ceiling") if ceiling is None else {}
    for name, b in earlier.items():
        threads = int(name.rsplit("threads:", 1)[-1]) if "threads:" in name else 1
        if threads > most:
            ceiling, most = b.get("items_per_second"), threads
    r2 = div(login, ceiling)
    t.add("server", "logins against every core hashing in process", login, ceiling, r2,
          "ratio ≥ 0.8", check(r2, lambda v: v >= 0.8), "/s", " (argon2id ceiling)")
    pick = lambda name: g(name.replace("_ms", "_median_ms")) or g(name)
    idle, flood = pick("ranking_idle_p99_ms"), pick("ranking_flood_p99_ms")
    r = div(flood, idle)
    t.add("server", "ranking p99 during a login flood", flood, idle, r, "ratio ≤ 2",
          check(r, lambda v: v <= 2), "ms", " (no flood)")
    fresh, fresh_idle = pick("fresh_p99_ms"), pick("fresh_with_idle_p99_ms")
    r = div(fresh_idle, fresh)
    conns = int(g("idle_connections") or 0)
    t.add("server", f"fresh client p99 beside {conns} idle keep-alive connections", fresh_idle,
          fresh, r, "ratio ≤ 2", check(r, lambda v: v <= 2), "ms", " (none idle)")

    # --- PostgreSQL + Redis beside one SQLite instance (bench/server/pg_redis.sh): the three
    # take turns, and each figure is the median of its turns
    for n in (100000, 1000000):
        lite, lite_p99 = g(f"pgr_sqlite_ranking_{n}_rps"), g(f"pgr_sqlite_ranking_{n}_p99_ms")
        for label, key, need in (("one instance", "one", 1.0), ("two instances", "two", 1.8)):
            rps, p99 = g(f"pgr_{key}_ranking_{n}_rps"), g(f"pgr_{key}_ranking_{n}_p99_ms")
            if rps is None and lite is None:
                continue
            r = div(rps, lite)
            t.add("pg + redis", f"ranking list, {n:,} players, {label}", rps, lite, r,
                  f"ratio ≥ {need:g}, p99 ≤ 5 ms",
                  None if r is None or p99 is None else (r >= need and p99 <= 5), "/s",
                  " (one SQLite instance)")
            t.add("pg + redis", f"  its p99 ({label}, {n:,})", p99, lite_p99, div(p99, lite_p99),
                  "≤ 5 ms", check(p99, lambda v: v <= 5), "ms", " (SQLite)")
    for name, what, unit in (("pg_redis_scores_rps", "durable score submissions, one instance",
                              "/s"),
                             ("pg_redis_scores_two_instances_rps",
                              "durable score submissions, two instances", "/s"),
                             ("pg_redis_rebuild_seconds", "ranks rebuild, 1,000,000 players",
                              "s")):
        t.add("pg + redis", what, g(name), None, None, "", None, unit)
    n = 1000000
    t.add("pg + redis", "resident memory, one instance, 1,000,000 players (its copy)",
          g(f"pgr_one_rss_{n}_mb"), g(f"pgr_sqlite_rss_{n}_mb"),
          div(g(f"pgr_one_rss_{n}_mb"), g(f"pgr_sqlite_rss_{n}_mb")), "", None, "MB",
          " (SQLite instance)")
    t.add("pg + redis", "copy of the ranking loaded from Redis, 1,000,000 players",
          g(f"pgr_copy_load_{n}_seconds"), None, None, "", None, "s")
    busy = g("pgr_lag_busy_writes")
    for name, what in (("pgr_lag_quiet_p99_ms", "a best shown by another instance, p99 after "
                                                "its acknowledgement"),
                       ("pgr_lag_busy_p99_ms", "  the same beside "
                        + (f"{busy:,.0f}" if busy else "other") + " writes/s")):
        t.add("pg + redis", what, g(name), None, None, "", None, "ms")

    # --- rank index against Redis
    rank = load_bench(directory, "bench_rank_index")
    for op, bench in (("zadd", "BM_RankZadd"), ("zrevrank", "BM_RankZrevrank")):
        for n in (10000, 100000, 1000000):
            ours = rank.get(f"{bench}/{n}", {}).get("items_per_second")
            redis = g(f"redis_{op}_{n}")
            if ours is None and redis is None:
                continue
            t.add("rank index", f"{op.upper()}, {n:,} players (in process)", ours, redis,
                  div(ours, redis), "(ratio)", None, "/s", " (Redis, pipelined ×16)")
    return t, fig


def write_doc(path, table, fig):
    when = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    passed, missed, missing = table.counts()
    text = f"""# Performance

`bench/run` builds the game and the server in Release (`build-bench`), runs every benchmark
and load test, and prints the table below; each full run rewrites this file. It needs `wrk`,
`nginx`, `redis-server` and `redis-tools` (Debian packages) and takes a few minutes.
`bench/run --quick` is a shorter smoke run that leaves this file alone; `--no-build` reuses
the last build.

## Latest table

{when}, {int(fig.get('cores', 0))} cores, load average {fig.get('load_before', 0):.1f} before
and {fig.get('load_after', 0):.1f} after, {int(fig.get('seconds', 0))} s in all:
{passed} pass, {missed} miss, {missing} not measured.

{table.markdown()}

## How to read it

- **ours** is this build's figure; **reference** is measured in the same run on the same
  machine (named in brackets), so a busy machine moves both; **ratio** is ours / reference.
  **pass/MISS** compares with the target; **info** rows have none and show how a cost grows.
- *game headless*: `bench_game_cascade` runs the battle screen on the virtual clock while the
  board cascades without end (every refill row lands as a run), nothing drawn; the ratio is
  its share of a 60 Hz frame. Peak memory is the resident high-water mark (`/usr/bin/time`) of
  the game binary playing `tests/scenario/*battle*.script`, against the same binary with an
  empty script.
- *battle replay*: `bench_battle_verify` plays a won and a lost battle of the test player
  once, then verifies each record again and again in one process (a fresh director each
  time), checking every result; the reference is how long the battle took to play.
- *game SDL*: `bench_sdl_render` on SDL's dummy video driver with the software renderer at
  640 × 960: a busy battle frame and our scene graph's sprites per second against a bare
  `SDL_RenderCopy` loop (these draw the whole picture every frame; the game's own battle frame
  draws only where the picture changed, the share in brackets). The rest runs the game binary in a real window on its own Xvfb
  server, software renderer, 640 × 960. *Start* (`bench/sdl/start_time.py`) is the whole
  process from exec to the line the game prints right after its first intro frame is
  presented, median of 11 runs after a warm-up, against `bench_empty_window` (window,
  renderer, one present, the same driver); a dump checks the first screen is the intro.
  *CPU* (`bench/sdl/idle_cpu.py`) is user + system time over wall time while the window
  plays on in real time (`--then-play`) on a screen reached by a script and left alone; the
  game's own count of frames drawn meanwhile is in brackets, with the share of their pixels
  drawn again (a frame draws only where the picture changed; a still screen draws none; the
  battle redraws for its clock and the helpers' two-picture loops, also under the pause
  veil; the main menu's cloud ring turns and its light blinks without end). *Session memory*
  (`bench/sdl/session_memory.py`) drives the window through settings, gallery, ranking,
  briefing and a whole battle back to the menu, four times in one process, and reads the
  peak (VmHWM) and current (VmRSS) resident sizes after each.
- *browser*: `bench/web/browser_figures.py` serves the packed browser build from the real
  server on 127.0.0.1 and opens it in headless Chromium (`--disable-gpu`: a software canvas)
  as a 390 × 844 touch screen. Sizes come from the packer (`site.json`); the transfer until
  the first frame is the browser's own count (navigation plus every resource finished by
  then, a fresh profile each of three runs, the largest kept) and the reference is the
  packer's estimate. The first-frame time is the median of the three runs, from navigation
  to the first frame the game drew (the intro). The battle frame is 120 frames of the game's
  battle screen run and drawn back to back (`pb.frameCost`), after checking each was drawn
  and the battle is still on screen; the canvas is at most 2 pixels a CSS pixel.
- *board*: one run scan plus the move check at 8 × 8 … 64 × 64; the ratio is the cost per
  cell against the 8 × 8 board's, so 1 means linear growth.
- *server*: `bench/server/run.sh` with `wrk` over loopback, 2 network threads, 64
  connections, a few seconds a run. Ranking at 10,000 / 100,000 / 1,000,000 seeded players
  (its reference, the settings document from the same server, is the cost of a request with
  no rank work). Score submissions are durable: each is committed (fsync) before it is
  answered. Logins are set against two ceilings: every core times one hash's cost (the hash
  timed alone, fitting the cache), and every core hashing at once in process
  (`bench_hash_ceiling`, which pays the shared memory bus the way a flood does). These two are
  timed in turns with three login runs and the medians compared: a hash's cost here drifts
  by up to a factor of two within minutes, as neighbours load the memory bus. The flood row
  is the ranking p99 of 16 connections while 64 others sign in; the idle row is a single
  client's p99 while four times the worker count of keep-alive connections sit idle. Both
  alternate their two sides three times and compare the medians.
- *pg + redis*: `bench/server/pg_redis.sh` on PostgreSQL 15 (fsync on) and Redis 7 started
  by `scripts/pg-redis`: ranking lists of random existing players through one SQLite
  instance, one PostgreSQL + Redis instance and two at once (2 network threads and one wrk
  with 64 connections per instance), taking turns three times; the ratio is against that
  SQLite instance. Every run must be all 2xx replies carrying a ranking, or the script fails.
  The delay between instances is `bench_replica_lag`: a new best through one store, the time
  from its acknowledgement until a second store's copy shows it, quiet and beside a stream of
  other writes; every write must be acknowledged as a new best and shown, or it fails.
- *rank index*: the server's in-memory order against Redis sorted sets doing ZADD and
  ZREVRANK on the same number of members (`redis-benchmark`, 50 clients, pipelined by 16).
  Ours runs in process, Redis over loopback.
- Figures from a shared machine are noisy: the load average above says how quiet it was.
"""
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--doc")
    args = parser.parse_args()
    table, fig = build(args.results)
    print(table.text())
    passed, missed, missing = table.counts()
    print(f"\n{passed} pass, {missed} miss, {missing} not measured")
    if args.doc:
        write_doc(args.doc, table, fig)
        print(f"written to {args.doc}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
