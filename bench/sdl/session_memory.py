#!/usr/bin/env python3
"""Resident memory of the game's window over repeated sessions through every screen.

The game runs in a real window on Xvfb (SDL's software renderer, 640 x 960), offline, driven
through a script on a pipe. One session goes from the main menu through the settings, the
gallery, the ranking board (answered with a short list), the enemy briefing and a whole battle
(nobody touching the board, three rounds) back to the main menu. After each session the
game's peak (VmHWM) and current (VmRSS) resident sizes are read from /proc. Checked before a
figure is reported: each session ends on the main menu and the battle reached its result.

    bench/sdl/session_memory.py --game build/bin/puzzle-battle --resources build/resources \
        [--sessions 4] [--out figures.txt]

Writes "session_peak_kb" (after the first session), "session_peak_last_kb" and
"session_rss_first_kb" / "session_rss_last_kb" (after the first and the last session).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle_cpu import start_xvfb, walk  # noqa: E402

RANKING = ('{"ranking":[{"ranking":"1","id":"12","point":"900"},'
           '{"ranking":"2","id":"31","point":"850"}],'
           '"self":{"ranking":"2","id":"31","point":"850"}}')
SESSION = [
    "tap 265 60", "advance 0.5", "tap 70 450", "advance 1.5",  # settings and back
    "tap 55 60", "advance 0.5", "tap 70 450", "advance 1.5",  # gallery and back
    "tap 160 60", "advance 0.1", f"http reply 200 {RANKING}", "advance 0.5", "key back",
    "advance 1.5",  # ranking and back
    "tap 160 115", "advance 1", "tap 268 65", "advance 4", "dump",  # briefing, battle
    "advance 200", "dump",  # the whole battle, to its result
    "tap 95 80", "advance 2", "dump",  # back to the main menu
]


def memory_kb(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                out[key] = int(value.split()[0])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--sessions", type=int, default=4)
    ap.add_argument("--out")
    args = ap.parse_args()
    xvfb, display = start_xvfb()
    samples = []
    try:
        with tempfile.TemporaryDirectory() as data:
            env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11",
                       SDL_AUDIODRIVER="dummy", SDL_RENDER_DRIVER="software")
            game = subprocess.Popen(
                [args.game, "--offline", "--seed", "5", "--data-dir", data, "--resources",
                 args.resources, "--size", "640x960", "--script", "-"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                env=env, text=True)

            def send(lines):
                game.stdin.write("\n".join(lines) + "\n")
                game.stdin.flush()

            def dump():
                line = game.stdout.readline()
                if not line:
                    raise SystemExit("the game stopped")
                return json.loads(line)["scene"]

            send(["launch", "http fail", "advance 1", "tap 160 240", "advance 1.5"])
            for n in range(args.sessions):
                send(SESSION)
                battle, result, menu = dump(), dump(), dump()
                classes = lambda s: {x.get("class") for x in walk(s)}
                if "GameLayer" not in classes(battle):
                    raise SystemExit(f"session {n + 1}: the battle did not start")
                if not any("07_winlose/" in x.get("image", "") for x in walk(result)):
                    raise SystemExit(f"session {n + 1}: the battle did not reach its result")
                if "MainMenuScene" not in classes(menu):
                    raise SystemExit(f"session {n + 1}: not back on the main menu")
                samples.append(memory_kb(game.pid))
                print(f"after session {n + 1}: peak {samples[-1]['VmHWM'] / 1024:.1f} MB, "
                      f"now {samples[-1]['VmRSS'] / 1024:.1f} MB")
            game.stdin.close()
            game.wait(timeout=60)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    if args.out:
        with open(args.out, "a") as f:
            f.write(f"session_peak_kb {samples[0]['VmHWM']}\n"
                    f"session_peak_last_kb {samples[-1]['VmHWM']}\n"
                    f"session_rss_first_kb {samples[0]['VmRSS']}\n"
                    f"session_rss_last_kb {samples[-1]['VmRSS']}\n"
                    f"session_count {len(samples)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
