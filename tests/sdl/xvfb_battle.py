#!/usr/bin/env python3
"""Plays one whole battle in a real window on an X server (Xvfb), through a script on a pipe.

The game runs without --headless under xvfb-run; this driver feeds it script lines on standard
input and reads its dumps back: past the intro, start, the briefing's go, then on the board it
looks for a swap that makes a run, taps the two tiles, and lets the clock run until the result
overlay shows. It fails when the window was not a real X window, when the battle does not end
within the time budget, when no swap was ever made or when the last picture is one colour.

Skips (exit 77) only when xvfb-run is not installed.
"""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from scenedump import fail, walk

SKIP = 77
STEP = 35  # tile spacing in design units
BUDGET = 900  # virtual seconds a battle may take


def find_class(node, name):
    return next((n for n in walk(node) if n.get("class") == name), None)


def result_shown(scene):
    return any("07_winlose/" in n.get("image", "") for n in walk(scene))


def board_of(scene):
    """The tiles as {(col, row): (type, wx, wy)} when every tile rests on its slot, else None."""
    layer = find_class(scene, "GameLayer")
    if not layer:
        return None
    gems = next((c for c in layer.get("children", [])
                 if c.get("class") == "ColorLayer" and c.get("tag") == 2), None)
    if not gems or not gems.get("children"):
        return None
    tiles = [c for c in gems["children"] if 1 <= c.get("tag", 0) <= 6 and c.get("visible", True)]
    if not tiles:
        return None
    x0 = min(t["wx"] for t in tiles)
    y0 = min(t["wy"] for t in tiles)
    board = {}
    for t in tiles:
        fc, fr = (t["wx"] - x0) / STEP, (t["wy"] - y0) / STEP
        col, row = round(fc), round(fr)
        if abs(fc - col) > 0.01 or abs(fr - row) > 0.01 or (col, row) in board:
            return None  # still moving
        board[(col, row)] = (t["tag"], t["wx"], t["wy"])
    return board


def makes_run(board, a, b):
    swapped = dict(board)
    swapped[a], swapped[b] = board[b], board[a]
    for cell in (a, b):
        kind = swapped[cell][0]
        for dc, dr in ((1, 0), (0, 1)):
            n = 1
            for sign in (1, -1):
                c, r = cell
                while True:
                    c, r = c + sign * dc, r + sign * dr
                    if swapped.get((c, r), (None,))[0] != kind:
                        break
                    n += 1
            if n >= 3:
                return True
    return False


def find_swap(board):
    for (c, r) in sorted(board):
        for nb in ((c + 1, r), (c, r + 1)):
            if nb in board and makes_run(board, (c, r), nb):
                return (c, r), nb
    return None


class Game:
    def __init__(self, cmd, env):
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True)

    def send(self, *lines):
        self.proc.stdin.write("".join(line + "\n" for line in lines))
        self.proc.stdin.flush()

    def dump(self):
        self.send("dump")
        line = self.proc.stdout.readline()
        if not line:
            self.proc.wait(timeout=30)
            fail(f"the game stopped (status {self.proc.returncode}): "
                 f"{self.proc.stderr.read()[-2000:]}")
        return json.loads(line)

    def finish(self):
        self.proc.stdin.close()
        rest = self.proc.stdout.read()
        err = self.proc.stderr.read()
        return self.proc.wait(timeout=60), rest, err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--out", required=True, help="where the last picture goes")
    ap.add_argument("--headless", action="store_true", help="develop the driver without X")
    ap.add_argument("--wrap", default="",
                    help="a command the game runs under, e.g. '/usr/bin/time -v -o FILE'")
    args = ap.parse_args()

    xvfb = shutil.which("xvfb-run")
    if not args.headless and not xvfb:
        print("SKIP: xvfb-run is not installed (Debian package xvfb)")
        return SKIP

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    env = dict(os.environ)
    env.pop("SDL_RENDER_DRIVER", None)
    env["SDL_VIDEODRIVER"] = "x11"
    env["SDL_AUDIODRIVER"] = "dummy"
    with tempfile.TemporaryDirectory() as data:
        game = shlex.split(args.wrap) + [args.game, "--offline", "--seed", "11", "--data-dir", data, "--resources",
                args.resources, "--script", "-"]
        if args.headless:
            cmd = game + ["--headless"]
        else:
            cmd = [xvfb, "-a", "-s", "-screen 0 640x960x24"] + game
        g = Game(cmd, env)
        # Intro, main menu's start, the briefing's go.
        g.send("launch", "advance 2", "tap 160 240", "advance 1.5", "tap 160 115", "advance 1",
               "tap 268 65", "advance 2")
        swaps, shots = 0, 0
        d = g.dump()
        while not result_shown(d["scene"]):
            if d["time"] > BUDGET:
                fail(f"no result after {d['time']:.0f} s of battle; {swaps} swaps made")
            board = board_of(d["scene"])
            move = find_swap(board) if board else None
            if move:
                (_, ax, ay), (_, bx, by) = board[move[0]], board[move[1]]
                g.send(f"tap {ax} {ay}", "advance 0.1", f"tap {bx} {by}", "advance 1.5")
                swaps += 1
                if swaps == 3 and not args.headless:
                    # One picture mid-cascade, for a look at the board in play.
                    g.send("advance 0.1", f"screenshot {args.out}.cascade.png")
                    shots += 1
            else:
                g.send("advance 1")
            d = g.dump()
        g.send("advance 1")
        if not args.headless:
            g.send(f"screenshot {args.out}")
        status, _, err = g.finish()

    if status != 0:
        fail(f"exit status {status}: {err[-2000:]}")
    if swaps == 0:
        fail("the battle ended without a single swap")
    if not args.headless:
        if "video driver x11" not in err:
            fail("the window was not an X window: " + err[-1500:])
        check_picture(args.out)
    print(f"battle over after {d['time']:.1f} s of play, {swaps} swaps")
    return 0


def check_picture(path):
    try:
        from PIL import Image
    except ImportError:
        fail("python3-pil is needed to look at the picture")
    with Image.open(path) as im:
        if im.size != (640, 960):
            fail(f"picture {im.size}, expected 640 x 960")
        colours = im.convert("RGB").getcolors(maxcolors=1 << 20)
        if colours is not None and len(colours) <= 8:
            fail(f"the picture has {len(colours)} colours: nothing was drawn")


if __name__ == "__main__":
    sys.exit(main())
