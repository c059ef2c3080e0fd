#!/usr/bin/env python3
"""Walks the game's screens in the window backend and takes a picture of each, in both languages.

intro -> main menu -> settings -> gallery -> ranking -> briefing -> battle, on SDL's dummy video
driver with the software renderer (no display needed). Fails when a screen's picture is blank or
of one colour, when two screens in a row look the same, or when the game reports an error.
The pictures are written as game-<screen>-<zh|en>.png into --out.
"""
import argparse
import os
import subprocess
import sys
import tempfile

RANKING = ('{"ranking":[{"ranking":"1","id":"12","point":"900"},'
           '{"ranking":"2","id":"31","point":"850"}],'
           '"self":{"ranking":"2","id":"31","point":"850"}}')


def script(language, out):
    shot = lambda name: f"screenshot {out}/game-{name}-{language}.png"
    return "\n".join([
        f"store set Language string {'1' if language == 'zh' else '2'}",
        "launch",
        "http fail",
        "advance 1",
        shot("intro"),
        "tap 160 240", "advance 1.5",
        shot("menu"),
        "tap 265 60", "advance 0.5",
        shot("settings"),
        "tap 70 450", "advance 1.5",
        "tap 55 60", "advance 0.5",
        shot("gallery"),
        "tap 70 450", "advance 1.5",
        "tap 160 60", "advance 0.1",
        f"http reply 200 {RANKING}", "advance 0.5",
        shot("ranking"),
        "key back", "advance 1.5",
        "tap 160 115", "advance 1",
        shot("briefing"),
        "tap 268 65", "advance 4",
        shot("battle"),
    ]) + "\n"


SCREENS = ["intro", "menu", "settings", "gallery", "ranking", "briefing", "battle"]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    from PIL import Image, ImageChops

    os.makedirs(args.out, exist_ok=True)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_RENDER_DRIVER="software",
               SDL_AUDIODRIVER="dummy")
    for language in ("zh", "en"):
        with tempfile.TemporaryDirectory() as data:
            proc = subprocess.run(
                [args.game, "--offline", "--seed", "7", "--data-dir", data, "--resources",
                 args.resources, "--script", "-"],
                input=script(language, args.out).encode(), capture_output=True, env=env,
                timeout=120)
        if proc.returncode != 0:
            fail(f"{language}: exit status {proc.returncode}: "
                 f"{proc.stderr.decode(errors='replace')[-2000:]}")
        previous = None
        for screen in SCREENS:
            path = f"{args.out}/game-{screen}-{language}.png"
            with Image.open(path) as im:
                rgb = im.convert("RGB")
            if rgb.size != (640, 960):
                fail(f"{path}: {rgb.size}, expected 640 x 960")
            colours = rgb.getcolors(maxcolors=1 << 20)
            if colours is not None and len(colours) <= 8:
                fail(f"{path}: {len(colours)} colours; the screen was not drawn")
            if previous is not None and ImageChops.difference(previous, rgb).getbbox() is None:
                fail(f"{path} is the same picture as the screen before it")
            previous = rgb
    print(f"{2 * len(SCREENS)} pictures in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
