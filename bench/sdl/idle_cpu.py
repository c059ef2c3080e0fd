#!/usr/bin/env python3
"""CPU share of one core the game's window takes on a screen left alone, in real time.

For each screen a script brings the game there (offline, fixed seed), then the window plays on
in real time (--then-play) on its own Xvfb server with SDL's software renderer at 640 x 960.
After a second to settle, the process's user + system time over a few seconds of wall time is
its share of one core. Checked before a figure is reported: the dump at the end of the script
shows the screen asked for, and the game's own count of frames drawn while playing is there
(a still screen draws next to none, the battle does draw).

    bench/sdl/idle_cpu.py --game build/bin/puzzle-battle --resources build/resources \
        [--seconds 5] [--out figures.txt]

Writes "cpu_<screen>_pct VALUE", "frames_<screen> COUNT", "whole_frames_<screen> COUNT" and
"redrawn_pct_<screen> SHARE" lines (appended to --out): a frame draws only where the picture
changed, and the game counts how many were drawn whole and how much of the picture the
frames drew again.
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

INTRO = ["launch", "http fail", "advance 1"]
MENU = INTRO + ["tap 160 240", "advance 1.5"]
SCREENS = {
    # name: (script lines, a class the scene must hold, a node image that must show)
    "settings": (MENU + ["tap 265 60", "advance 1"], "SettingScene"),
    "menu": (MENU + ["advance 1"], "MainMenuScene"),
    "battle": (MENU + ["tap 160 115", "advance 1", "tap 268 65", "advance 4"], "GameLayer"),
    "pause": (MENU + ["tap 160 115", "advance 1", "tap 268 65", "advance 4", "tap 307 460",
                      "advance 1"], "GameLayer"),
}


def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "640x960x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        xvfb.kill()
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def measure(args, name, lines, scene_class, display):
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
                   SDL_RENDER_DRIVER="software")
        cmd = [args.game, "--offline", "--seed", "7", "--data-dir", data, "--resources",
               args.resources, "--size", "640x960", "--script", "-", "--then-play"]
        game = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, text=True)
        game.stdin.write("\n".join(lines + ["dump"]) + "\n")
        game.stdin.close()
        game.stdin = None
        dump = game.stdout.readline()
        if not dump:
            game.wait(timeout=30)
            raise SystemExit(f"{name}: the game stopped: {game.stderr.read()[-1500:]}")
        scene = json.loads(dump)["scene"]
        if not any(n.get("class") == scene_class for n in walk(scene)):
            game.kill()
            raise SystemExit(f"{name}: the script did not reach {scene_class}")
        if name == "pause" and not any("icon_coffee" in n.get("image", "") for n in walk(scene)):
            game.kill()
            raise SystemExit("pause: the pause overlay is not showing")
        time.sleep(1.0)
        c0, t0 = cpu_seconds(game.pid), time.monotonic()
        time.sleep(args.seconds)
        c1, t1 = cpu_seconds(game.pid), time.monotonic()
        game.send_signal(signal.SIGTERM)
        try:
            _, err = game.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            game.kill()
            raise SystemExit(f"{name}: the game did not close")
        m = re.search(r"window: (\d+) frames drawn in ([\d.]+) s of play, (\d+) of them whole, "
                      r"([\d.]+) % of their pixels drawn again", err)
        if not m:
            raise SystemExit(f"{name}: no frame count from the game: {err[-1500:]}")
        return (100.0 * (c1 - c0) / (t1 - t0), int(m.group(1)), float(m.group(2)),
                int(m.group(3)), float(m.group(4)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--seconds", type=float, default=5.0)
    ap.add_argument("--out", help="figures file to append to")
    ap.add_argument("--only", nargs="*", default=list(SCREENS))
    args = ap.parse_args()
    xvfb, display = start_xvfb()
    lines = []
    try:
        for name in args.only:
            script, scene_class = SCREENS[name]
            pct, frames, seconds, whole, redrawn = measure(args, name, script, scene_class,
                                                           display)
            print(f"{name}: {pct:.2f} % of a core, {frames} frames drawn in {seconds:.1f} s "
                  f"({whole} whole, {redrawn:.1f} % of their pixels drawn)")
            lines += [f"cpu_{name}_pct {pct:.3f}", f"frames_{name} {frames}",
                      f"play_seconds_{name} {seconds:.2f}", f"whole_frames_{name} {whole}",
                      f"redrawn_pct_{name} {redrawn:.2f}"]
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    if args.out:
        with open(args.out, "a") as f:
            f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
