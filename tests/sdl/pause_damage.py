#!/usr/bin/env python3
"""Under the battle's pause veil only the helpers' two-picture loops move: the window must draw
those frames where they changed, a small part of the picture, not the whole of it.

A script brings the game (offline, fixed seed, the software renderer on SDL's dummy driver)
to the pause overlay, then the window plays on in real time for a few seconds. The game's own
count at the end says how many frames it drew, how many whole, and what share of their pixels
it drew again; the frames drawn where they changed must have drawn little.

    tests/sdl/pause_damage.py --game build/bin/puzzle-battle --resources build/resources
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from scenedump import fail, walk

INTRO = ["launch", "http fail", "advance 1", "tap 160 240", "advance 1.5"]
PAUSE = INTRO + ["tap 160 115", "advance 1", "tap 268 65", "advance 4", "tap 307 460",
                 "advance 1", "dump"]
# Of the picture, at most this share is drawn again by a frame of the loop (about 7 % today:
# the parts of the two figures' poses that differ).
MAX_SHARE = 20.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--seconds", type=float, default=3.0)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   SDL_RENDER_DRIVER="software")
        cmd = [args.game, "--offline", "--seed", "7", "--data-dir", data, "--resources",
               args.resources, "--size", "640x960", "--script", "-", "--then-play"]
        game = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, text=True)
        game.stdin.write("\n".join(PAUSE) + "\n")
        game.stdin.close()
        game.stdin = None
        dump = game.stdout.readline()
        if not dump:
            game.wait(timeout=60)
            fail(f"the game stopped: {game.stderr.read()[-1500:]}")
        scene = json.loads(dump)["scene"]
        if not any("icon_coffee" in n.get("image", "") for n in walk(scene)):
            game.kill()
            fail("the pause overlay is not showing")
        time.sleep(args.seconds)
        game.send_signal(signal.SIGTERM)
        try:
            _, err = game.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            game.kill()
            fail("the game did not close")
    m = re.search(r"window: (\d+) frames drawn in ([\d.]+) s of play, (\d+) of them whole, "
                  r"([\d.]+) % of their pixels drawn again", err)
    if not m:
        fail(f"no frame count from the game: {err[-1500:]}")
    frames, whole, share = int(m.group(1)), int(m.group(3)), float(m.group(4))
    changed = frames - whole
    print(f"{frames} frames drawn, {whole} whole, {share:.1f} % of their pixels drawn again")
    if changed < 3:
        fail(f"only {changed} frames drawn where they changed: the loop did not move, or every "
             "frame was drawn whole")
    # The whole frames (the first one of play) drew all their pixels; the rest drew this share.
    rest = (share * frames - 100.0 * whole) / changed
    print(f"frames drawn where they changed: {rest:.1f} % of the picture each")
    if rest > MAX_SHARE:
        fail(f"the loop's frames drew {rest:.1f} % of the picture each (at most {MAX_SHARE} %)")
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
