#!/usr/bin/env python3
"""Walks every screen of the game in the window backend and takes a picture of each.

For each frame size (--sizes, default 640x960 768x1024 720x1280) and each language, on SDL's
dummy video driver with the software renderer (no display needed), the game is driven through a
pipe: buttons are found in its dumps and tapped where they are, so the walk holds on any size.

  screens: intro, menu, settings, disclaimer, gallery, gallery-item, gallery-character, ranking,
           briefing, briefing-tutorial, battle-ready, battle, pause, quit, lose, win-popups, win

Fails when a picture is blank or of one colour, when two pictures in a row are the same, when the
top or bottom row of the design area (inside the window's bars) is bare black (a background that
does not reach the edge), when a button to press is not on screen, or when the game stops with
an error. The pictures go to
<out>/<W>x<H>/game-<screen>-<zh|en>.png.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

from scenedump import fail, walk

RANKING = ('{"ranking":[{"ranking":"1","id":"12","point":"900"},'
           '{"ranking":"2","id":"31","point":"850"}],'
           '"self":{"ranking":"2","id":"31","point":"850"}}')
STEP = 35  # tile spacing on the board, design units
BATTLE_BUDGET = 400  # virtual seconds a battle may take


def visible_nodes(node):
    if not node.get("visible", True):
        return
    yield node
    for child in node.get("children", []):
        yield from visible_nodes(child)


def write_settings(data_dir, source_dir, numbers):
    """Puts the packaged settings document, with some numbers changed, in the data directory
    as the working copy the game reads at launch."""
    with open(os.path.join(source_dir, "resources", "data.txt"), encoding="utf-8") as f:
        text = f.read()
    for key, value in numbers.items():
        entry = re.compile(r'"%s"\s*:\s*\{\s*"value"\s*:\s*[^}]*\}' % re.escape(key))
        if not entry.search(text):
            fail(f"the packaged settings have no {key}")
        text = entry.sub('"%s": {"value": %s}' % (key, value), text)
    with open(os.path.join(data_dir, "data.txt"), "w", encoding="utf-8") as f:
        f.write(text)


def quick_loss():
    numbers = {"TIME": "3", "HP": "100"}
    for n in "123":
        numbers["ENEMYATK_" + n] = "500"
    return numbers


def easy_win():
    numbers = {"TIME": "30"}
    for n in "123":
        numbers["ENEMYATK_" + n] = "0"
        numbers["ENEMYDEF_" + n] = "0"
        numbers["ENEMYATK_RAND_" + n] = "1"
        numbers["ENEMYDEF_RAND_" + n] = "1"
        numbers["ENEMYHP_" + n] = "100"
    return numbers


class Game:
    def __init__(self, args, size, language, data, extra_store=()):
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_RENDER_DRIVER="software",
                   SDL_AUDIODRIVER="dummy")
        self.proc = subprocess.Popen(
            [args.game, "--offline", "--seed", "7", "--size", size, "--data-dir", data,
             "--resources", args.resources, "--script", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
            text=True, encoding="utf-8")
        self.out = os.path.join(args.out, size)
        self.language = language
        self.shots = []
        self.send(f"store set Language string {'1' if language == 'zh' else '2'}",
                  "store set bool bool true", *extra_store)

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

    def shot(self, screen):
        path = os.path.join(self.out, f"game-{screen}-{self.language}.png")
        self.send(f"screenshot {path}")
        self.shots.append(path)

    def tap_image(self, fragment, seconds=0.5, nth=0):
        """Taps the nth visible node whose image name holds `fragment` (a button's picture or
        the caption drawn over it)."""
        scene = self.dump()["scene"]
        hits = [n for n in visible_nodes(scene) if fragment in n.get("image", "")]
        if len(hits) <= nth:
            fail(f"{self.out} {self.language}: nothing showing '{fragment}' to tap")
        node = hits[nth]
        # A button's picture is a child of its menu item: tap the item's centre.
        self.send(f"tap {node['wx']:.2f} {node['wy']:.2f}", f"advance {seconds}")

    def tap_item(self, fragment, seconds=0.5):
        """Taps the menu item whose picture's name holds `fragment`."""
        scene = self.dump()["scene"]
        for n in visible_nodes(scene):
            if n.get("class") == "MenuItem" and any(
                    fragment in c.get("image", "") for c in n.get("children", [])):
                self.send(f"tap {n['wx']:.2f} {n['wy']:.2f}", f"advance {seconds}")
                return
        fail(f"{self.out} {self.language}: no button showing '{fragment}'")

    def finish(self):
        self.proc.stdin.close()
        self.proc.stdout.read()
        err = self.proc.stderr.read()
        status = self.proc.wait(timeout=60)
        if status != 0:
            fail(f"{self.out} {self.language}: exit status {status}: {err[-2000:]}")
        return self.shots


def board_of(scene):
    """The settled tiles as {(col, row): (type, wx, wy)}, or None while any is moving."""
    layer = next((n for n in walk(scene) if n.get("class") == "GameLayer"), None)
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
            return None
        board[(col, row)] = (t["tag"], t["wx"], t["wy"])
    return board


def find_swap(board):
    """The neighbour swap that clears the most attack tiles (types 1, 2, 3, 6), else any swap
    that clears something, else None."""
    def cleared_attack(a, b):
        swapped = dict(board)
        swapped[a], swapped[b] = board[b], board[a]
        total, runs = 0, 0
        for cell in (a, b):
            kind = swapped[cell][0]
            for dc, dr in ((1, 0), (0, 1)):
                n = 1
                for sign in (1, -1):
                    c, r = cell
                    while swapped.get((c + sign * dc, r + sign * dr), (None,))[0] == kind:
                        c, r = c + sign * dc, r + sign * dr
                        n += 1
                if n >= 3:
                    runs += 1
                    total += n if kind in (1, 2, 3, 6) else 0
        return (total, runs) if runs else None

    best, best_score = None, None
    for (c, r) in sorted(board):
        for nb in ((c + 1, r), (c, r + 1)):
            score = cleared_attack((c, r), nb) if nb in board else None
            if score and (best_score is None or score > best_score):
                best, best_score = ((c, r), nb), score
    return best


def result_shown(scene):
    return any("07_winlose/" in n.get("image", "") for n in walk(scene))


def into_battle(g):
    # With a working copy of the settings in place the game asks no server for them.
    g.send("launch", "advance 1", "tap 160 240", "advance 1.5")
    g.tap_item("02_cover/start_", 1)
    g.tap_image("btn_go_", 2)


def play_until_result(g, play):
    d = g.dump()
    while not result_shown(d["scene"]):
        if d["time"] > BATTLE_BUDGET:
            fail(f"{g.out} {g.language}: no result after {d['time']:.0f} s of battle")
        board = board_of(d["scene"]) if play else None
        move = find_swap(board) if board else None
        if move:
            (_, ax, ay), (_, bx, by) = board[move[0]], board[move[1]]
            g.send(f"tap {ax} {ay}", "advance 0.1", f"tap {bx} {by}", "advance 1.5")
        else:
            g.send("advance 1")
        d = g.dump()
    g.send("advance 1.5")
    # The result sends its points: answer them, so the busy indicator is gone from the picture.
    for _ in range(4):
        if not g.dump().get("busy"):
            break
        g.send("http fail", "advance 0.3")


def walk_screens(args, size, language):
    shots = []
    with tempfile.TemporaryDirectory() as data:
        g = Game(args, size, language, data, ["store set winNum int 12"])
        g.send("launch", "http fail", "advance 1")
        g.shot("intro")
        g.send("tap 160 240", "advance 1.5")
        g.shot("menu")
        g.tap_item("02_cover/setting_")
        g.shot("settings")
        g.tap_item("02_cover/terms_")
        g.shot("disclaimer")
        g.send("alert 0", "advance 0.2")
        g.tap_item("back_up.png", 1.5)
        g.tap_item("02_cover/gallery_")
        g.shot("gallery")
        g.tap_item("coffee11abc.png")
        g.shot("gallery-item")
        g.tap_item("btn_close.png")
        g.tap_item("isir1abc.png")
        g.shot("gallery-character")
        g.tap_item("btn_close.png")
        g.tap_item("back_up.png", 1.5)
        g.tap_item("ranking(", 0.1)
        g.send(f"http reply 200 {RANKING}", "advance 0.5")
        g.shot("ranking")
        g.send("key back", "advance 1.5")
        g.tap_item("02_cover/start_", 1)
        g.shot("briefing")
        g.tap_image("btn_text_instruction_")
        g.shot("briefing-tutorial")
        for _ in range(6):
            g.send("tap 160 300", "advance 0.2")
        g.tap_image("btn_go_", 0.5)
        g.shot("battle-ready")
        g.send("advance 4")
        g.shot("battle")
        g.tap_item("05_pause/btn_pause")
        g.shot("pause")
        g.tap_image("backtext_")
        g.shot("quit")
        shots += g.finish()

    with tempfile.TemporaryDirectory() as data:
        write_settings(data, args.source, quick_loss())
        g = Game(args, size, language, data, ["store set winNum int 12"])
        into_battle(g)
        play_until_result(g, play=False)
        g.shot("lose")
        shots += g.finish()

    with tempfile.TemporaryDirectory() as data:
        # The fourth win opens both reward popups.
        write_settings(data, args.source, easy_win())
        g = Game(args, size, language, data, ["store set winNum int 3"])
        into_battle(g)
        play_until_result(g, play=True)
        g.shot("win-popups")
        g.tap_item("btn_close.png")
        g.tap_item("btn_close.png")
        g.shot("win")
        shots += g.finish()
    return shots


def design_area(w, h):
    """Where the window draws the design area in a w x h frame, as (x, y, width, height): 320
    units wide, 480 to 568.9 high (platform/core Director::designSizeForFrame), centred with bars
    beside or above it."""
    aspect = 320 / min(max(320 / w * h, 480), 320 * 16 / 9)
    if w / h > aspect + 1e-4:
        vw = round(h * aspect)
        return (w - vw) // 2, 0, vw, h
    if w / h < aspect - 1e-4:
        vh = round(w / aspect)
        return 0, (h - vh) // 2, w, vh
    return 0, 0, w, h


# Screens whose own art is black at an edge: the intro's front picture starts tinted black.
BLACK_EDGE_ALLOWED = ("game-intro-",)


def bare_edge(rgb):
    """The name of an edge row of the design area that is black from side to side, or None."""
    x, y, w, h = design_area(*rgb.size)
    for name, row in (("top", y), ("bottom", y + h - 1)):
        strip = rgb.crop((x, row, x + w, row + 1))
        if strip.getcolors(maxcolors=4) == [(w, (0, 0, 0))]:
            return name
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    ap.add_argument("--out", required=True)
    ap.add_argument("--sizes", nargs="+", default=["640x960", "768x1024", "720x1280"])
    ap.add_argument("--languages", nargs="+", default=["zh", "en"])
    ap.add_argument("--for-docs", action="store_true",
                    help="save the pictures in 256 colours (docs/screenshots keeps them small)")
    args = ap.parse_args()
    from PIL import Image, ImageChops

    count = 0
    for size in args.sizes:
        os.makedirs(os.path.join(args.out, size), exist_ok=True)
        want = tuple(int(v) for v in size.split("x"))
        for language in args.languages:
            previous = None
            for path in walk_screens(args, size, language):
                with Image.open(path) as im:
                    rgb = im.convert("RGB")
                if rgb.size != want:
                    fail(f"{path}: {rgb.size}, expected {want}")
                colours = rgb.getcolors(maxcolors=1 << 20)
                if colours is not None and len(colours) <= 8:
                    fail(f"{path}: {len(colours)} colours; the screen was not drawn")
                edge = bare_edge(rgb)
                if edge and not os.path.basename(path).startswith(BLACK_EDGE_ALLOWED):
                    fail(f"{path}: the {edge} row of the design area is bare black")
                if previous is not None and ImageChops.difference(previous, rgb).getbbox() is None:
                    fail(f"{path} is the same picture as the screen before it")
                previous = rgb
                count += 1
                if args.for_docs:
                    rgb.quantize(colors=256, method=Image.Quantize.MEDIANCUT,
                                 dither=Image.Dither.NONE).save(path, optimize=True)
    print(f"{count} pictures in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
