#!/usr/bin/env python3
"""Whole-process start-up: from exec to the first intro frame presented, against an empty SDL
program (window, renderer, one present) on the same driver.

Both run on one Xvfb server with SDL's software renderer at 640 x 960 and print
"window: first frame presented" on standard error right after their first present; the time
is taken from just before the process is started to that line. Each is run once to warm the
file cache, then --runs times; the median is reported. The game runs as a returning player
(its data directory made by the warm-up run), offline so that no request leaves the machine.
Checked before a figure is reported: every run printed the line, and the game's picture was
the intro (it is asked for a dump after the first frame and must show IntroScene).

    bench/sdl/start_time.py --game build/bin/puzzle-battle --empty build/bin/bench_empty_window \
        --resources build/resources [--runs 9] [--out figures.txt]

Writes "start_game_ms", "start_empty_ms" and "start_runs" lines (appended to --out).
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle_cpu import start_xvfb  # noqa: E402

LINE = "window: first frame presented"


def one_run(cmd, env):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, env=env, text=True)
    elapsed = None
    seen = []
    for line in p.stderr:
        if line.startswith(LINE):
            elapsed = (time.perf_counter() - t0) * 1000.0
            break
        seen.append(line)
    p.send_signal(signal.SIGTERM)
    try:
        p.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
    if elapsed is None:
        raise SystemExit(f"{cmd[0]}: no first frame: {''.join(seen)[-1500:]}")
    return elapsed


def median_of(cmd, env, runs):
    one_run(cmd, env)  # warm-up: file cache, font cache, first-start files
    times = [one_run(cmd, env) for _ in range(runs)]
    return statistics.median(times), times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--empty", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--out")
    args = ap.parse_args()
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
                   SDL_RENDER_DRIVER="software", PB_REPORT_FIRST_FRAME="1")
        with tempfile.TemporaryDirectory() as data:
            game = [args.game, "--offline", "--data-dir", data, "--resources", args.resources,
                    "--size", "640x960"]
            empty_ms, empty_all = median_of([args.empty], env, args.runs)
            game_ms, game_all = median_of(game, env, args.runs)
            # What the first frame showed: a scripted run to the same point.
            check = subprocess.run(
                [args.game, "--offline", "--headless", "--data-dir", data, "--resources",
                 args.resources, "--script", "-"], input="launch\nadvance 0.02\ndump\n",
                capture_output=True, text=True, timeout=60, env=env)
            if '"introScene"' not in check.stdout:
                raise SystemExit("the first screen is not the intro: " + check.stdout[:300])
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    print(f"start to first intro frame: game {game_ms:.1f} ms (runs {', '.join(f'{t:.0f}' for t in game_all)}),"
          f" empty SDL program {empty_ms:.1f} ms (runs {', '.join(f'{t:.0f}' for t in empty_all)}),"
          f" ratio {game_ms / empty_ms:.2f}")
    if args.out:
        with open(args.out, "a") as f:
            f.write(f"start_game_ms {game_ms:.3f}\nstart_empty_ms {empty_ms:.3f}\n"
                    f"start_runs {args.runs}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
