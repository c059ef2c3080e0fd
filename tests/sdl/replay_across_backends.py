#!/usr/bin/env python3
"""One battle record, two backends: the result must not depend on where it is played.

1. A battle is played headless through a pipe (a swap that makes a run whenever the board
   rests, as xvfb_battle.py plays) and writes last-battle.rec.
2. That record is replayed headless and in the window backend (a real X window under xvfb-run
   when it is installed, else SDL's offscreen driver), fast: both must give the recorded result.
3. The reverse: a battle played in the window backend writes its record, which replays headless
   to the same result.
A replay must leave the data folder as it was.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

from scenedump import fail
from xvfb_battle import Game, board_of, find_swap, result_shown

BUDGET = 900  # virtual seconds a battle may take


def play(cmd, env):
    g = Game(cmd, env)
    g.send("launch", "advance 2", "tap 160 240", "advance 1.5", "tap 160 115", "advance 1",
           "tap 268 65", "advance 2")
    d = g.dump()
    swaps = 0
    while not result_shown(d["scene"]):
        if d["time"] > BUDGET:
            fail(f"no result after {d['time']:.0f} s of battle; {swaps} swaps made")
        board = board_of(d["scene"])
        move = find_swap(board) if board else None
        if move:
            (_, ax, ay), (_, bx, by) = board[move[0]], board[move[1]]
            g.send(f"tap {ax} {ay}", "advance 0.1", f"down {bx} {by}", f"move {bx} {by + 1}",
                   f"up {bx} {by + 1}", "advance 1.2")
            swaps += 1
        else:
            g.send("advance 1")
        d = g.dump()
    status, _, err = g.finish()
    if status != 0:
        fail(f"the battle run ended with status {status}: {err[-2000:]}")
    return swaps


def replay(cmd, env, what):
    proc = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=600)
    lines = [l for l in proc.stdout.splitlines() if l.startswith('{"replay"')]
    if proc.returncode != 0 or not lines:
        fail(f"{what}: status {proc.returncode}, stdout {proc.stdout[:500]!r}, "
             f"stderr {proc.stderr[-2000:]}")
    result = json.loads(lines[0])
    if not result["replay"]["matches"]:
        fail(f"{what}: the replay gave another result: {result}")
    return result["replay"]


def listing(folder):
    return sorted((n, os.path.getsize(os.path.join(folder, n))) for n in os.listdir(folder))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--resources", required=True)
    args = ap.parse_args()

    env = dict(os.environ)
    env["SDL_AUDIODRIVER"] = "dummy"
    xvfb = shutil.which("xvfb-run")
    window_env = dict(env)
    if xvfb:
        window_env["SDL_VIDEODRIVER"] = "x11"
        window = [xvfb, "-a", "-s", "-screen 0 640x960x24"]
    else:
        window_env["SDL_VIDEODRIVER"] = "offscreen"
        window = []
    base = [args.game, "--offline", "--seed", "23", "--resources", args.resources]

    with tempfile.TemporaryDirectory() as top:
        headless_data = os.path.join(top, "headless")
        window_data = os.path.join(top, "window")
        os.makedirs(headless_data)
        os.makedirs(window_data)

        swaps = play(base + ["--data-dir", headless_data, "--headless", "--script", "-"], env)
        rec = os.path.join(headless_data, "last-battle.rec")
        if not os.path.exists(rec):
            fail("the headless battle wrote no record")
        before = listing(headless_data)
        got_headless = replay(base + ["--data-dir", headless_data, "--headless", "--replay", rec],
                              env, "headless replay")
        got_window = replay(window + base + ["--data-dir", headless_data, "--replay", rec,
                                             "--fast"], window_env, "window replay")
        if got_headless != got_window:
            fail(f"headless and window replays differ: {got_headless} vs {got_window}")
        if listing(headless_data) != before:
            fail("a replay changed the data folder")

        play(window + base + ["--data-dir", window_data, "--script", "-"], window_env)
        rec2 = os.path.join(window_data, "last-battle.rec")
        if not os.path.exists(rec2):
            fail("the window battle wrote no record")
        # The same seed and the same play: the window's battle is the headless one, to the byte.
        with open(rec, "rb") as a, open(rec2, "rb") as b:
            if a.read() != b.read():
                fail("the same play wrote another record in the window than headless")
        got_back = replay(base + ["--data-dir", window_data, "--headless", "--replay", rec2], env,
                          "headless replay of the window's record")
        print(f"ok: {swaps} swaps; headless battle replayed as {got_headless['outcome']} "
              f"{got_headless['score']} in both backends; the window's battle "
              f"({got_back['outcome']} {got_back['score']}, {got_back['ticks']} ticks) "
              f"replayed headless; {'Xvfb' if xvfb else 'offscreen driver'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
