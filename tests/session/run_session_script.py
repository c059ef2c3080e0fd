#!/usr/bin/env python3
"""Plays a session regression script through the headless game and checks every dump.

A script is an ordinary scenario script. Lines starting with "#!" are checks on the dump just
before them, or (at the top) options of the run:

    #! seed N            (option) the game's --seed, 7 by default
    #! size WxH          (option) the frame, 640x960 by default
    #! without FILE      (option) the run's resources lack FILE (relative to the resource root);
                         the misses of that file are expected
    #! screen NAME       the screen shown: introScene, MainMenuScene, SettingScene, ...
    #! alerts N          that many alerts open
    #! busy true|false   the busy indicator
    #! shows IMAGE       a node of the scene shows that image (file or frame name)
    #! field KIND        the alert on screen has a plain or masked field, or none
    #! ended             the game ended at the line before (nothing after it runs)

Every dump must also keep the session rules: no asset miss, one of the game's screens on
show, at most one alert open.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

SCREENS = {"introScene", "MainMenuScene", "SettingScene", "RankingScene",
           "CollectionGalleryScene", "BossInfoScene", "GameLayer"}


def screen_of(dump):
    scene = dump.get("scene")
    if not scene:
        return None
    if scene["class"] != "Scene":
        return scene["class"]
    children = scene.get("children", [])
    return children[0]["class"] if children else "Scene"


def images(node):
    if "image" in node:
        yield node["image"]
    for child in node.get("children", []):
        yield from images(child)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--game", required=True)
    p.add_argument("--resources", required=True)
    p.add_argument("script")
    args = p.parse_args()

    with open(args.script, encoding="utf-8") as f:
        lines = f.read().splitlines()
    seed, size = "7", "640x960"
    without = []
    checks = {}  # dump index -> [(line number, check)]
    dumps_before = 0
    expect_end = None
    for number, line in enumerate(lines, 1):
        s = line.strip()
        if s.startswith("#!"):
            words = s[2:].split()
            if words and words[0] == "seed":
                seed = words[1]
            elif words and words[0] == "size":
                size = words[1]
            elif words and words[0] == "without":
                without.append(words[1])
            elif words and words[0] == "ended":
                expect_end = number
            elif dumps_before == 0:
                sys.exit(f"{args.script}:{number}: a check needs a dump before it")
            else:
                checks.setdefault(dumps_before - 1, []).append((number, words))
        elif s == "dump":
            dumps_before += 1

    with tempfile.TemporaryDirectory() as work:
        resources = args.resources
        if without:
            resources = os.path.join(work, "resources")
            shutil.copytree(args.resources, resources)
            for name in without:
                os.remove(os.path.join(resources, name))
        data = os.path.join(work, "data")
        proc = subprocess.run(
            [args.game, "--headless", "--offline", "--seed", seed, "--size", size,
             "--data-dir", data, "--resources", resources, "--script", args.script],
            capture_output=True, timeout=300)
    stderr = proc.stderr.decode(errors="replace")
    failures = []
    if proc.returncode != 0:
        failures.append(f"exit status {proc.returncode}: {stderr[-1500:]}")
    dumps = [json.loads(l) for l in proc.stdout.decode().splitlines() if l.strip()]
    if expect_end is None and len(dumps) != dumps_before:
        failures.append(f"{len(dumps)} dumps of {dumps_before}: {stderr[-1500:]}")
    if expect_end is not None and "the game ended" not in stderr:
        failures.append(f"line {expect_end}: the game should have ended")

    for i, d in enumerate(dumps):
        where = f"dump {i + 1}"
        screen = screen_of(d)
        misses = [m for m in d["misses"] if not any(w.endswith("/" + m["name"]) or w == m["name"]
                                                    for w in without)]
        if misses:
            failures.append(f"{where}: asset misses {misses}")
        if screen not in SCREENS:
            failures.append(f"{where}: not a screen of the game: {screen}")
        if len(d["alerts"]) > 1:
            failures.append(f"{where}: {len(d['alerts'])} alerts open")
        for number, words in checks.get(i, []):
            what, want = words[0], " ".join(words[1:])
            got = {"screen": lambda: screen,
                   "alerts": lambda: str(len(d["alerts"])),
                   "busy": lambda: "true" if d["busy"] else "false",
                   "shows": lambda: want if want in set(images(d["scene"])) else "not shown",
                   "field": lambda: ((d["alerts"][-1].get("field") or {}).get("kind", "none")
                                     if d["alerts"] else "no alert"),
                   }.get(what)
            if got is None:
                failures.append(f"line {number}: unknown check {what}")
            elif got() != want:
                failures.append(f"line {number} ({where}): {what} is {got()}, not {want}")
    if failures:
        print("FAIL", args.script)
        for f in failures:
            print("  " + f)
        sys.exit(1)
    print("ok", args.script, f"({len(dumps)} dumps)")


if __name__ == "__main__":
    main()
