#!/usr/bin/env python3
"""Runs the game headless on a scenario and checks what it printed.

Each case is a function below: it runs the binary with a script in a fresh data directory and
asserts on the exit status, the dumps (one JSON object per stdout line) and stderr.
"""
import argparse
import json
import subprocess
import sys
import tempfile

TOP_LEVEL = ["time", "scene", "store", "alerts", "log", "sounds", "requests", "music",
             "effectsVolume"]


class Run:
    def __init__(self, status, dumps, stderr):
        self.status, self.dumps, self.stderr = status, dumps, stderr


def run(args, script, extra=()):
    with tempfile.TemporaryDirectory() as data:
        proc = subprocess.run(
            [args.game, "--headless", "--offline", "--seed", "7", "--data-dir", data,
             "--resources", args.resources, "--script", "-", *extra],
            input=script.encode(), capture_output=True, timeout=100)
    dumps = []
    for line in proc.stdout.decode().splitlines():
        try:
            dumps.append(json.loads(line))
        except json.JSONDecodeError as e:
            fail(f"stdout line is not JSON ({e}): {line[:200]}")
    return Run(proc.returncode, dumps, proc.stderr.decode(errors="replace"))


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def expect(cond, message):
    if not cond:
        fail(message)


def case_launch_dump(args):
    r = run(args, "launch\nadvance 1\ndump\n")
    expect(r.status == 0, f"exit status {r.status}; stderr: {r.stderr[-2000:]}")
    expect(len(r.dumps) == 1, f"expected one dump, got {len(r.dumps)}")
    d = r.dumps[0]
    for key in TOP_LEVEL:
        expect(key in d, f"dump lacks '{key}'")
    expect(abs(d["time"] - 1.0) < 1e-6, f"time {d['time']} after advance 1")
    expect(isinstance(d["scene"], dict) and "class" in d["scene"], "scene is not a node")
    for key in ("Language", "Music", "sound"):
        expect(d["store"].get(key) == {"kind": "string", "value": "1"},
               f"first launch should store {key} = '1', store is {d['store']}")


def case_bad_line(args):
    r = run(args, "launch\ndump\nfly to the moon\ndump\n")
    expect(r.status == 2, f"a line the driver does not understand must exit 2, got {r.status}")
    expect(len(r.dumps) == 1, "the run must stop at the bad line")
    expect("line 3" in r.stderr and "fly to the moon" in r.stderr,
           f"the message must name the line: {r.stderr}")


def nodes(node):
    """Every node of a dumped tree, depth first."""
    yield node
    for child in node.get("children", []):
        yield from nodes(child)


def screen_class(dump):
    """The game class on screen: the scene's own, or that of the layer it holds."""
    scene = dump["scene"]
    if scene["class"] != "Scene":
        return scene["class"]
    children = scene.get("children", [])
    return children[0]["class"] if children else "Scene"


def images(dump):
    return {n["image"] for n in nodes(dump["scene"]) if "image" in n}


def case_walk(args):
    with open(f"{args.dir}/walk.script") as f:
        script = f.read()
    r = run(args, script)
    expect(r.status == 0, f"exit status {r.status}; stderr: {r.stderr[-2000:]}")
    screens = ["introScene", "MainMenuScene", "SettingScene", "SettingScene", "MainMenuScene",
               "CollectionGalleryScene", "MainMenuScene", "RankingScene", "RankingScene",
               "MainMenuScene", "BossInfoScene", "GameLayer"]
    expect(len(r.dumps) == len(screens), f"expected {len(screens)} dumps, got {len(r.dumps)}")
    got = [screen_class(d) for d in r.dumps]
    expect(got == screens, f"screens walked: {got}")

    chinese, english = r.dumps[2], r.dumps[3]
    expect("sound_cn.png" in images(chinese), "the settings screen starts in Chinese")
    expect(english["store"]["Language"]["value"] == "2", "English is saved")
    en = images(english)
    for name in ("sound_en.png", "20131007_graphic/02_cover/title_setting_en.png",
                 "20131007_graphic/02_cover/login_en.png"):
        expect(name in en, f"rebuilt settings screen lacks {name}")
    expect(not any(n.endswith("_cn.png") for n in en), f"Chinese images left: {sorted(en)}")
    expect("20131007_graphic/02_cover/start_en.png" in images(r.dumps[4]),
           "the menu after the switch is English")

    waiting, listed = r.dumps[7], r.dumps[8]
    ranking = [q["url"] for q in waiting["requests"] if "getDRUXRanking" in q["url"]]
    expect(len(ranking) == 1 and "&id=0&score=0&" in ranking[0] and ranking[0].endswith("&ref=drux"),
           f"one ranking request of a new player: {waiting['requests']}")
    labels = [n.get("text") for n in nodes(waiting["scene"]) if n["class"] == "Label"]
    expect("你的成績" in labels, f"the waiting board shows its score label: {labels}")
    expect(not any(n["class"] == "TableView" for n in nodes(waiting["scene"])),
           "no table before the reply")
    tables = [n for n in nodes(listed["scene"]) if n["class"] == "TableView"]
    expect(len(tables) == 1, "the reply builds the table")
    cells = [n for n in nodes(tables[0]) if n["class"] == "TableViewCell"]
    expect(len(cells) == 2, f"two rows listed, got {len(cells)}")
    backs = sorted(n["image"] for c in cells for n in c.get("children", [])
                   if n.get("image", "").startswith("photobg"))
    expect(backs == ["photobg1.png", "photobg2.png"], f"own row highlighted once: {backs}")
    expect(listed["store"].get("player_id") == {"kind": "int", "value": 31},
           f"the new player's id is saved: {listed['store'].get('player_id')}")
    expect(r.dumps[11]["store"]["LastEnemyID"]["value"] in (1, 2, 3), "the briefing drew an enemy")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--game", required=True)
    p.add_argument("--resources", required=True)
    p.add_argument("--case", required=True)
    p.add_argument("--dir", required=True)
    args = p.parse_args()
    globals()["case_" + args.case](args)
    print("ok", args.case)


if __name__ == "__main__":
    main()
