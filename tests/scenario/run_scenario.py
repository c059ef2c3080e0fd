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


def run(args, script, extra=(), seed=7):
    with tempfile.TemporaryDirectory() as data:
        proc = subprocess.run(
            [args.game, "--headless", "--offline", "--seed", str(seed), "--data-dir", data,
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


WIN_SOUND = "20131007_graphic/07_winlose/sfx_3_game-result_win.mp3"
LOSE_SOUND = "20131007_graphic/07_winlose/sfx_2_game-result_lose.mp3"


def find(node, cls):
    """The first node of that class in the tree, depth first."""
    if node.get("class") == cls:
        return node
    for child in node.get("children", []):
        hit = find(child, cls)
        if hit:
            return hit
    return None


def board_of(dump):
    """The settled tiles of the battle's board: {(col, row): (type, wx, wy)}."""
    battle = find(dump["scene"], "GameLayer")
    if not battle:
        return {}
    gems = next((c for c in battle.get("children", []) if c.get("tag") == 2), None)
    tiles = {}
    for t in (gems or {}).get("children", []):
        image = t.get("image", "")
        if not image.startswith("puzzle") or t.get("scaleX", 1) != 1:
            continue
        col, row = (t["x"] - 20) / 35, (t["y"] - 30) / 35
        if abs(col - round(col)) > 1e-3 or abs(row - round(row)) > 1e-3:
            continue  # still falling
        kind = int(image[len("puzzle")])
        tiles[(round(col), round(row))] = (kind, t["wx"], t["wy"])
    return tiles


def best_swap(tiles):
    """The neighbour swap that clears the most attack tiles (types 1, 2, 3 and 6 attack)."""
    def run_len(grid, c, r, kind, dc, dr):
        n = 0
        while grid.get((c + dc * (n + 1), r + dr * (n + 1))) == kind:
            n += 1
        return n

    grid = {k: v[0] for k, v in tiles.items()}
    best, best_score = None, 0
    for (c, r) in grid:
        for (dc, dr) in ((1, 0), (0, 1)):
            other = (c + dc, r + dr)
            if other not in grid:
                continue
            g = dict(grid)
            g[(c, r)], g[other] = g[other], g[(c, r)]
            score = 0
            for (pc, pr) in ((c, r), other):
                kind = g[(pc, pr)]
                h = 1 + run_len(g, pc, pr, kind, 1, 0) + run_len(g, pc, pr, kind, -1, 0)
                v = 1 + run_len(g, pc, pr, kind, 0, 1) + run_len(g, pc, pr, kind, 0, -1)
                n = (h if h >= 3 else 0) + (v if v >= 3 else 0)
                score += n * (3 if kind in (1, 2, 3, 6) else 1)
            if score > best_score:
                best, best_score = ((c, r), other), score
    return best


class Player:
    """Talks to the game through its pipes: writes script lines, reads one dump a line."""

    def __init__(self, args, seed, data):
        self.proc = subprocess.Popen(
            [args.game, "--headless", "--offline", "--seed", str(seed), "--data-dir", data,
             "--resources", args.resources, "--script", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.sounds = []

    def send(self, lines):
        self.proc.stdin.write(("\n".join(lines) + "\n").encode())
        self.proc.stdin.flush()

    def dump(self, lines=()):
        self.send(list(lines) + ["dump"])
        line = self.proc.stdout.readline()
        if not line:
            fail("the game ended before its dump")
        d = json.loads(line)
        self.sounds += d.get("sounds", [])
        return d

    def close(self):
        self.proc.stdin.close()
        status = self.proc.wait(timeout=30)
        expect(status == 0, f"exit status {status}")


def case_battle_win(args):
    with open(f"{args.dir}/battle_win.script") as f:
        prologue = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    with tempfile.TemporaryDirectory() as data:
        p = Player(args, 5, data)
        p.send(prologue[:-1])
        d = p.dump()
        expect(find(d["scene"], "GameLayer") is not None, "the briefing's go button opens the battle")
        enemy = d["store"]["LastEnemyID"]["value"]
        # At most three rounds of 60 s; one move a second.
        for _ in range(260):
            if WIN_SOUND in p.sounds or LOSE_SOUND in p.sounds:
                break
            swap = best_swap(board_of(d))
            lines = []
            if swap:
                a, b = board_of(d)[swap[0]], board_of(d)[swap[1]]
                lines = [f"tap {a[1]} {a[2]}", f"tap {b[1]} {b[2]}"]
            d = p.dump(lines + ["advance 1"])
        d = p.dump(["advance 0.5"])
        p.close()
    expect(WIN_SOUND in p.sounds, f"the battle against enemy {enemy} was not won")
    expect(LOSE_SOUND not in p.sounds, "a won battle must not also be lost")
    expect(d["store"].get("winNum") == {"kind": "int", "value": 1},
           f"a win adds one to the saved win count: {d['store'].get('winNum')}")
    battle = find(d["scene"], "GameLayer")
    expect(battle is not None, "the win overlay is shown over the battle")
    overlay = [c for c in battle["children"] if c.get("z") == 100]
    expect(len(overlay) == 1 and overlay[0].get("x") == 160 and overlay[0].get("y") == 240,
           "one win overlay at the frame's centre, z 100")


def case_battle_lose(args):
    with open(f"{args.dir}/battle_lose.script") as f:
        r = run(args, f.read(), seed=7)
    expect(r.status == 0, f"exit status {r.status}; stderr: {r.stderr[-2000:]}")
    expect(len(r.dumps) == 2, f"expected two dumps, got {len(r.dumps)}")
    first, last = r.dumps
    expect(find(first["scene"], "GameLayer") is not None, "the battle is open")
    expect(LOSE_SOUND in last["sounds"] and WIN_SOUND not in last["sounds"],
           f"the battle must end lost: {last['sounds'][-5:]}")
    expect(last["store"].get("winNum", {"value": 0})["value"] == 0, "a loss wins nothing")
    battle = find(last["scene"], "GameLayer")
    overlay = [c for c in battle["children"] if c.get("z") == 100]
    expect(len(overlay) == 1, "one lose overlay over the battle")
    lights = [c for c in battle["children"] if c.get("image") == "icon_win_light.png"]
    expect(len(lights) == 0 or len(lights) < 3, "spent rounds have lost their lights")


def case_quiet_terminal(args):
    # The game's trace (a back key, every English image name, the board's batches) stays in
    # the dump's log; the terminal shows it only with --verbose. A warning always shows.
    script = ("store set Language string 2\nlaunch\nhttp fail\nadvance 1\ntap 160 240\n"
              "advance 1.5\nkey back\nadvance 0.1\ndump\n")
    trace = ["BACK clicked!", "20131007_graphic/02_cover/start_en.png", "data.txt - - "]
    quiet = run(args, script)
    loud = run(args, script, extra=["--verbose"])
    for r in (quiet, loud):
        expect(r.status == 0, f"exit status {r.status}; stderr: {r.stderr[-2000:]}")
        logged = r.dumps[-1]["log"]
        for line in trace:
            expect(any(line in l for l in logged), f"the dump's log lacks {line}: {logged[:20]}")
        expect(not any(l.startswith("debug: ") for l in logged),
               "the dump's log keeps the texts without their level")
    for line in trace:
        expect(line not in quiet.stderr, f"a normal run printed {line}: {quiet.stderr[-1500:]}")
        expect(f"debug: {line}" in loud.stderr or any(
            l.startswith("debug: ") and line in l for l in loud.stderr.splitlines()),
            f"--verbose did not print {line}: {loud.stderr[-1500:]}")
    # A plain-http server that is not on this machine is refused, and the player is told why.
    refused = run(args, "launch\nadvance 1\ndump\n", extra=["--server", "http://example.com"])
    expect(any(l.startswith("warning: ") and "refused" in l for l in refused.stderr.splitlines()),
           f"a warning must reach the terminal: {refused.stderr[-1500:]}")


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
