#!/usr/bin/python3
"""The browser build played in headless Chromium on a phone-sized touch screen, against the
real game server on 127.0.0.1 (which also serves the page under /play/).

Steps, in one browser session: the intro is skipped with a touch; each of the main menu's
buttons opens its screen and the back gesture, Escape or the screen's own button returns; a
member signs in through the page's HTML dialog; the language switch survives a reload; a battle
is played with touch swipes to its result overlay. Each step writes a screenshot (--shots).
"""

import argparse
import brotli
import hashlib
import json
import os
import re
import sys
import tempfile
import time
import traceback
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webgame  # noqa: E402
from webgame import images, layout_to_win, scene_classes  # noqa: E402

EMAIL, PASSWORD = "web.player@example.com", "a web password 1"

# The board: first slot centre and cell size in the battle layer (packaged settings).
ORIGIN_X, ORIGIN_Y, CELL = 20, 30, 35
GEM_LAYER_TAG = 2
# The game's area: 320 units wide, as tall as the page's shape asks from 2:3 to 9:16.
SHORTEST, TALLEST = 480 / 320, 16 / 9
WIN_SOUND = "20131007_graphic/07_winlose/sfx_3_game-result_win.mp3"
LOSE_SOUND = "20131007_graphic/07_winlose/sfx_2_game-result_lose.mp3"


class Steps:
    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.results = []
        settings = os.path.join(workdir, "settings.txt")
        write_easy_settings(os.path.join(args.source, "resources", "data.txt"), settings)
        self.server = webgame.Server(args.server, args.site, workdir, settings=settings,
                                     members=[(EMAIL, PASSWORD)])
        self.browser = webgame.Browser(workdir)
        self.b = self.browser

    def close(self):
        self.browser.quit()
        self.server.stop()

    def shot(self, name):
        if self.args.shots:
            self.b.screenshot(os.path.join(self.args.shots, f"web-{name}.png"))

    def run(self, name, fn):
        t0 = time.monotonic()
        try:
            fn()
            self.results.append((name, True))
            print(f"[ ok ] {name} ({time.monotonic() - t0:.1f} s)", flush=True)
        except Exception:  # every step reports, and the next one still runs
            self.results.append((name, False))
            print(f"[FAIL] {name}\n{traceback.format_exc()}", flush=True)
            print("page log:", self.b.js("return window.pb ? window.pb.log.slice(-30) : []"))
            print("console:", self.b.console()[-20:])

    # ---- helpers --------------------------------------------------------------------------
    def wait_for(self, what, pred, timeout=45):
        return self.b.wait(what, lambda: (lambda d: d if pred(d) else None)(self.b.dump()),
                           timeout=timeout)

    def on_menu(self, d):
        return "MainMenuScene" in scene_classes(d) and not d["transition"]

    def wait_menu(self):
        return self.wait_for("the main menu", self.on_menu)

    def tap(self, x, y):
        """A touch at a point of the screens' 320 x 480 layout (y up)."""
        self.b.tap_layout(x, y)

    def wait_fitted(self, aspect, room, timeout=10):
        """The canvas settled into `room` (left, top, width, height in CSS pixels); fails
        naming what is wrong with it."""
        end = time.monotonic() + timeout
        while True:
            state = self.b.canvas_state()
            try:
                check_fit(state, aspect, room)
                return state
            except AssertionError:
                if time.monotonic() > end:
                    raise
            time.sleep(0.05)

    def back_gesture(self):
        self.b.js("history.back()")

    # ---- steps ----------------------------------------------------------------------------
    def page_headers(self):
        """What the server sends with the page: types, compression, caching, the policy."""
        req = urllib.request.Request(self.server.url + "/play/",
                                     headers={"Accept-Encoding": "br, gzip"})
        with urllib.request.urlopen(req, timeout=10) as r:
            h = r.headers
            html = r.read()
            if h.get("Content-Encoding") == "br":
                html = brotli.decompress(html)
            assert h["Content-Type"].startswith("text/html"), h["Content-Type"]
            assert h["Cache-Control"] == "no-cache", h["Cache-Control"]
            assert "script-src 'self' 'wasm-unsafe-eval'" in h["Content-Security-Policy"]
            assert h.get("Content-Encoding") in ("br", None)
        wasm = re.search(rb'"wasm":"([^"]+)"', fetch_manifest(self.server.url, html)).group(1)
        req = urllib.request.Request(self.server.url + "/play/" + wasm.decode(),
                                     headers={"Accept-Encoding": "gzip"})
        with urllib.request.urlopen(req, timeout=10) as r:
            assert r.headers["Content-Type"] == "application/wasm", r.headers["Content-Type"]
            assert r.headers["Content-Encoding"] == "gzip"
            assert "immutable" in r.headers["Cache-Control"]
        try:
            urllib.request.urlopen(self.server.url + "/play/../game.sqlite", timeout=10)
            raise AssertionError("a path outside the site was served")
        except urllib.error.HTTPError as e:
            assert e.code == 404, e.code

    def intro(self):
        self.b.open_game(self.server.url + "/play/")
        # A phone in portrait (about 9:19.5) gets the tallest area the screens are made for,
        # the whole width of the page, with bars above and below.
        win = self.b.dump()["win"]
        assert abs(win[0] - 320) < 0.01 and abs(win[1] - 320 * TALLEST) < 0.01, \
            f"window {win}: not 320 x 568.9"
        state = self.wait_fitted(TALLEST, (0, 0, webgame.PHONE["width"], webgame.PHONE["height"]))
        assert abs(state["width"] - webgame.PHONE["width"]) < 0.5, state
        d = self.wait_for("the intro", lambda d: any("09_intro/bg.png" in i for i in images(d)))
        assert not self.b.js("return window.pb.errors.length"), self.b.js("return window.pb.errors")
        boot = self.b.js("return window.pb.bootBytes")
        assert boot <= 1_500_000, f"first screen transfers {boot} bytes"
        time.sleep(1.0)
        self.shot("intro")
        late = [l for l in self.b.js("return window.pb.log") if l.startswith("late file")]
        assert not late, f"the first screen read files outside its boot list: {late}"
        self.tap(160, 240)
        self.wait_menu()
        time.sleep(0.3)
        self.shot("menu-zh")

    def second_finger_ignored(self):
        """A phone held with one finger resting on the screen: a second finger's tap on a
        button does nothing (the first finger plays)."""
        d = self.wait_menu()
        rest = self.b.to_css(d, *layout_to_win(d, 160, 300))
        button = self.b.to_css(d, *layout_to_win(d, 265, 60))  # settings
        self.b.touch("touchStart", [rest])
        self.b.touch("touchStart", [rest, button])
        self.b.touch("touchEnd", [rest])
        self.b.touch("touchEnd", [])
        time.sleep(1.0)
        d = self.b.dump()
        assert self.on_menu(d) and not d["transition"], "the second finger's tap opened a screen"

    def rotation(self):
        """Turning the phone (and back) keeps the area the game launched with: the canvas
        takes the new room in the same shape, clear of the notch and the home bar, its pixels
        not stretched, and a touch on a drawn button still opens its screen."""
        self.wait_menu()
        launched = self.b.dump()["win"]
        aspect = launched[1] / launched[0]
        safe_area = self.b.can_emulate_safe_area()
        if not safe_area:
            print("       (this browser cannot emulate safe-area insets: left unchecked)")
        # (name, viewport, insets top/right/bottom/left)
        cases = [("landscape", (844, 390), (0, 47, 21, 47)),
                 ("portrait", (390, 844), (47, 0, 34, 0)),
                 ("portrait, no insets", (390, 844), (0, 0, 0, 0))]
        for name, (w, h), insets in cases:
            self.b.set_viewport(w, h, safe_area=insets if safe_area else None)
            top, right, bottom, left = insets if safe_area else (0, 0, 0, 0)
            self.wait_fitted(aspect, (left, top, w - left - right, h - top - bottom))
            d = self.wait_menu()
            assert d["win"] == launched, f"{name}: the area changed from {launched} to {d['win']}"
            if name == "landscape":
                time.sleep(0.3)
                self.shot("landscape")
            self.tap(265, 60)  # settings
            self.wait_for(f"the settings ({name})",
                          lambda d: "SettingScene" in scene_classes(d) and not d["transition"])
            self.b.driver.find_element("tag name", "body").send_keys("\ue00c")  # Escape
            self.wait_menu()

    def menu_screens(self):
        # (button, what shows it, how to leave, screenshot)
        cases = [
            ((265, 60), "SettingScene", "gesture", "settings-zh"),
            ((55, 60), "CollectionGalleryScene", "escape", "gallery-zh"),
            ((160, 60), "RankingScene", "gesture", "ranking-zh"),
            ((160, 115), "BossInfoScene", "escape", "briefing-zh"),
        ]
        for (x, y), cls, leave, shot in cases:
            self.wait_menu()
            self.tap(x, y)
            d = self.wait_for(cls, lambda d: cls in scene_classes(d) and not d["transition"])
            if cls == "RankingScene":
                self.wait_for("the ranking's reply", lambda d: not d["busy"] and d["pending"] == 0)
            time.sleep(0.4)
            self.shot(shot)
            if cls == "SettingScene":
                # Nothing moves on the settings screen: frames run, none is drawn. The frames
                # are polled for (a busy machine runs them late), then the drawn count compared.
                drawn, frames = self.b.js("return [window.pb.drawn, window.pb.frames]")
                self.b.wait("frames on the still settings screen", lambda: self.b.js(
                    "return window.pb.frames > arguments[0] + 5", frames))
                drawn2 = self.b.js("return window.pb.drawn")
                assert drawn2 == drawn, f"a still screen drew {drawn2 - drawn} frames"
            if leave == "gesture":
                self.back_gesture()
            else:
                self.b.driver.find_element("tag name", "body").send_keys("\ue00c")  # Escape
            self.wait_menu()
        self.no_misses()

    def sign_in(self):
        self.wait_menu()
        self.tap(288, 120)
        dialog = self.b.wait("the e-mail dialog", lambda: self.b.js(
            "const d = document.getElementById('alert');"
            "return d.open && document.getElementById('alert-field').type === 'text'"))
        assert dialog
        field = self.b.driver.find_element("id", "alert-field")
        field.send_keys(EMAIL)
        self.shot("signin-email")
        self.b.driver.find_element("css selector", "#alert-buttons button[data-index='0']").click()
        self.b.wait("the password dialog", lambda: self.b.js(
            "return document.getElementById('alert').open &&"
            " document.getElementById('alert-field').type === 'password'"))
        field = self.b.driver.find_element("id", "alert-field")
        field.send_keys(PASSWORD)
        self.b.driver.find_element("css selector", "#alert-buttons button[data-index='0']").click()
        d = self.wait_for("the sign-in verdict",
                          lambda d: d["alerts"] and not d["busy"], timeout=90)
        assert d["alerts"][0]["message"] == "您已經成功登入", d["alerts"]
        self.b.wait("the verdict in the dialog", lambda: self.b.js(
            "return document.getElementById('alert').open &&"
            " document.getElementById('alert-message').textContent"))
        self.shot("signin-done")
        self.b.driver.find_element("css selector", "#alert-buttons button[data-index='0']").click()
        d = self.wait_for("the dialog closed", lambda d: not d["alerts"])
        assert d["store"]["loginCheck"]["value"] == "true", d["store"].get("loginCheck")
        assert d["store"]["login"]["value"] == EMAIL

    def hidden_page_stops(self):
        """A hidden page (another tab, the phone's screen off) is the game in the background:
        no frames run until it shows again."""
        self.wait_menu()
        set_hidden = ("Object.defineProperty(document, 'hidden', {value: arguments[0],"
                      " configurable: true});"
                      "document.dispatchEvent(new Event('visibilitychange'));")
        self.b.js(set_hidden, True)
        time.sleep(0.2)
        before = self.b.dump()["frames"]
        time.sleep(0.6)
        assert self.b.dump()["frames"] == before, "frames ran while the page was hidden"
        self.b.js(set_hidden, False)
        self.b.wait("frames again", lambda: self.b.dump()["frames"] > before + 5)
        self.wait_menu()

    def no_misses(self):
        """Every picture, sheet and sound the walk asked for was there, and the page saw no
        error (a decode, a drawing command, a sound)."""
        log = self.b.js("return window.pb.log")
        misses = [l for l in log if re.search(r"not found|not loaded|unreadable", l)]
        assert not misses, misses
        errors = self.b.js("return window.pb.errors")
        assert not errors, errors

    def language_survives_reload(self):
        self.wait_menu()
        self.tap(265, 60)
        self.wait_for("the settings", lambda d: "SettingScene" in scene_classes(d))
        before = self.b.dump()["store"]["Language"]["value"]
        self.tap(268, 240)
        d = self.wait_for("the settings in the other language",
                          lambda d: d["store"]["Language"]["value"] != before
                          and "SettingScene" in scene_classes(d))
        time.sleep(0.3)
        self.shot("settings-en")
        language = d["store"]["Language"]["value"]
        self.b.driver.refresh()
        self.b.wait("the first frame after the reload",
                    lambda: self.b.js("return window.pb && window.pb.firstFrameMs"), timeout=60)
        d = self.wait_for("the intro after the reload",
                          lambda d: any("09_intro/" in i for i in images(d)))
        assert d["store"]["Language"]["value"] == language, d["store"]["Language"]
        assert d["store"]["Language"]["kind"] == "string"
        assert d["store"]["loginCheck"]["kind"] == "bool"
        assert any("skip_en.png" in i for i in images(d)), images(d)
        boot = self.b.js("return window.pb.bootFiles")
        assert any("eng_txt" in f for f in boot) and not any("/cn_txt" in f for f in boot), boot
        time.sleep(0.5)
        self.tap(160, 240)
        d = self.wait_menu()
        time.sleep(0.3)
        assert any(i.endswith("_en.png") for i in images(d)), images(d)
        self.shot("menu-en")

    def quit_and_start_again(self):
        """Quitting from the main menu (the back key, then the alert's first button) ends the
        game; the page says so and a touch starts it again."""
        self.wait_menu()
        self.b.driver.find_element("tag name", "body").send_keys("\ue00c")  # Escape
        self.b.wait("the quit question", lambda: self.b.js(
            "return document.getElementById('alert').open"))
        self.b.driver.find_element("css selector", "#alert-buttons button[data-index='0']").click()
        self.b.wait("the game's end", lambda: self.b.js("return window.pb.ended === true"))
        assert self.b.js("return !document.getElementById('loading').hidden")
        self.b.driver.find_element("id", "loading").click()
        self.b.wait("the first frame after starting again",
                    lambda: self.b.js("return window.pb && !window.pb.ended && window.pb.firstFrameMs"),
                    timeout=60)
        time.sleep(1.0)
        self.tap(160, 240)
        self.wait_menu()

    def battle(self):
        self.wait_menu()
        self.tap(160, 115)
        self.wait_for("the briefing", lambda d: "BossInfoScene" in scene_classes(d)
                      and not d["transition"])
        self.tap(268, 65)
        d = self.wait_for("the battle", lambda d: "GameLayer" in scene_classes(d)
                          and not d["transition"])
        sounds, swipes, shot_taken = [], 0, False
        for _ in range(300):  # game seconds at most
            board = board_of(d)
            move = best_swap(board)
            if move:
                a, b = move
                self.b.swipe((a["wx"], a["wy"]), (b["wx"], b["wy"]), d)
                swipes += 1
                if swipes == 3 and not shot_taken:
                    time.sleep(0.3)
                    self.shot("battle")
                    shot_taken = True
            self.b.advance(1.0)
            d = self.b.dump()
            sounds += d["sounds"]
            if WIN_SOUND in sounds or LOSE_SOUND in sounds:
                break
        assert WIN_SOUND in sounds or LOSE_SOUND in sounds, "the battle did not end"
        # The first touch started WebAudio; the battle's music was decoded and plays.
        audio = self.b.wait("the battle music", lambda: (lambda a: a if a["sounding"] else None)(
            self.b.js("return window.pb.audioState()")))
        assert audio["context"] == "running", audio
        assert swipes > 0, "no swipe was possible"
        self.b.advance(2.5)
        d = self.b.dump()
        shown = images(d)
        assert any(re.search(r"(win|lose)", i) for i in shown), shown
        time.sleep(0.3)
        self.shot("result")
        print(f"       battle ended after {swipes} swipes: "
              f"{'won' if WIN_SOUND in sounds else 'lost'}")
        if WIN_SOUND in sounds:
            self.best_reached_server()

    def best_reached_server(self):
        """A won battle's best goes out signed with the player key the page keeps (its HMAC on
        the page's SHA-256): the server takes it only with a valid signature."""
        store = self.b.dump()["store"]
        best = int(store.get("hiscore", {}).get("value", 0))
        player = int(store.get("player_id", {}).get("value", 0))
        assert best > 0 and player > 0, f"no best or no id in the store: {best}, {player}"
        key = store.get("player_key", {}).get("value", "")
        assert key == "(hidden)", f"the player key shows in the page's dump: {key!r}"
        checksum = hashlib.md5(f"{player}00".encode()).hexdigest().upper()
        target = (f"/client/drux/api/api.php?f=getDRUXRanking&id={player}&score=0"
                  f"&checksum={checksum}&ref=drux")

        def listed():
            req = urllib.request.Request(self.server.url + target, data=b"", method="POST")
            with urllib.request.urlopen(req, timeout=10) as r:
                return int(json.loads(r.read())["self"]["point"])
        self.b.wait("the best on the server", lambda: listed() == best or None)

    def desktop(self):
        """Launched in a desktop's wide window the game has the 2:3 area, the window's full
        height with bars at the sides; in a page between 2:3 and 9:16 an area of the page's
        own shape, filling it. Mouse clicks land on what is drawn."""
        desktop = webgame.Browser(self.workdir, phone=False, window=(1280, 800))
        phone, self.b = self.b, desktop
        # (name, the page's size to emulate or None for the window's own, area's height / width)
        cases = [("a desktop window", None, SHORTEST),
                 ("a page between 2:3 and 9:16", (400, 650), 650 / 400)]
        try:
            for name, size, aspect in cases:
                if size:
                    self.b.set_viewport(*size, mobile=False, pixel_ratio=2)
                self.b.open_game(self.server.url + "/play/")
                d = self.b.dump()
                assert abs(d["win"][0] - 320) < 0.01 and abs(d["win"][1] - 320 * aspect) < 0.01, \
                    f"{name}: the area is {d['win']}"
                # The page: the window less the browser's own bars.
                vw, vh = self.b.canvas_state()["viewport"]
                state = self.wait_fitted(aspect, (0, 0, vw, vh))
                if not size:
                    assert vw / vh > 1.6, f"the window's page is {vw} x {vh}: not a wide one"
                    assert abs(state["height"] - vh) < 0.5 and state["left"] > 100, state
                else:
                    assert (vw, vh) == size, f"{name}: the page is {vw} x {vh}"
                self.wait_for("the intro", lambda d: any("09_intro/" in i for i in images(d)))
                time.sleep(0.5)
                self.b.click_css(*self.b.to_css(d, 160, 240))  # a touch anywhere skips the intro
                d = self.wait_menu()
                if not size:
                    time.sleep(0.3)
                    self.shot("desktop")
                self.b.click_css(*self.b.to_css(d, *layout_to_win(d, 265, 60)))  # settings
                self.wait_for(f"the settings ({name})",
                              lambda d: "SettingScene" in scene_classes(d))
        finally:
            self.b = phone
            desktop.quit()


def check_fit(state, aspect, room):
    """The canvas in the largest rectangle of the area's shape that fits room, centred, and
    its pixels in the same shape as its box (nothing stretched)."""
    left, top, w, h = room
    cw, ch = state["width"], state["height"]
    assert abs(ch / cw - aspect) < 2 / cw, f"canvas {cw:.1f} x {ch:.1f}: not {aspect:.4f} high"
    pw, ph = state["pixels"]
    assert abs(ph / pw - ch / cw) < 2 / pw, f"{pw} x {ph} pixels drawn into {cw:.1f} x {ch:.1f}"
    assert abs(cw - w) < 1 or abs(ch - h) < 1, f"canvas {cw:.1f} x {ch:.1f} in {w} x {h}: small"
    assert cw < w + 1 and ch < h + 1, f"canvas {cw:.1f} x {ch:.1f} beyond {w} x {h}"
    assert abs(state["left"] - (left + (w - cw) / 2)) < 1, f"not centred across: {state}"
    assert abs(state["top"] - (top + (h - ch) / 2)) < 1, f"not centred up and down: {state}"


def fetch_manifest(base, html):
    m = re.search(rb'data-manifest="([^"]+)"', html)
    with urllib.request.urlopen(base + "/play/" + m.group(1).decode(), timeout=10) as r:
        return r.read()


def write_easy_settings(packaged, out):
    """The packaged settings with harmless enemies and short rounds: a battle played with
    sensible swaps is won in a few rounds."""
    with open(packaged, encoding="utf-8") as f:
        text = f.read()
    numbers = {"TIME": "30"}
    for n in "123":
        numbers.update({f"ENEMYATK_{n}": "0", f"ENEMYDEF_{n}": "0", f"ENEMYHP_{n}": "100"})
    for key, value in numbers.items():
        pattern = re.compile(r'"%s"\s*:\s*\{\s*"value"\s*:\s*[^}]*\}' % re.escape(key))
        if not pattern.search(text):
            raise SystemExit(f"the packaged settings have no {key}")
        text = pattern.sub(f'"{key}": {{"value": {value}}}', text)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def board_of(d):
    """The settled tiles: (col, row) -> node (falling and matched ones left out)."""
    battle = webgame.find_nodes(d.get("scene"), lambda n: n["class"] == "GameLayer")
    tiles = {}
    if not battle:
        return tiles
    for layer in battle[0].get("children", []):
        if layer.get("tag") != GEM_LAYER_TAG:
            continue
        for t in layer.get("children", []):
            img = t.get("image", "")
            if not img.startswith("puzzle") or len(img) < 7 or t.get("scaleX") != 1:
                continue
            col, row = (t["x"] - ORIGIN_X) / CELL, (t["y"] - ORIGIN_Y) / CELL
            if abs(col - round(col)) > 1e-3 or abs(row - round(row)) > 1e-3:
                continue
            tiles[(round(col), round(row))] = dict(t, kind=int(img[6]))
        break
    return tiles


def best_swap(board):
    grid = {cell: t["kind"] for cell, t in board.items()}

    def run(g, c, r, k, dc, dr):
        n = 0
        while g.get((c + dc * (n + 1), r + dr * (n + 1))) == k:
            n += 1
        return n

    best, best_score = None, 0
    for cell in grid:
        for dc, dr in ((1, 0), (0, 1)):
            other = (cell[0] + dc, cell[1] + dr)
            if other not in grid:
                continue
            g = dict(grid)
            g[cell], g[other] = g[other], g[cell]
            score = 0
            for p in (cell, other):
                k = g[p]
                h = 1 + run(g, p[0], p[1], k, 1, 0) + run(g, p[0], p[1], k, -1, 0)
                v = 1 + run(g, p[0], p[1], k, 0, 1) + run(g, p[0], p[1], k, 0, -1)
                n = (h if h >= 3 else 0) + (v if v >= 3 else 0)
                score += n * (3 if k in (1, 2, 3, 6) else 1)
            if score > best_score:
                best, best_score = (board[cell], board[other]), score
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--server", required=True, help="puzzle-battle-server")
    ap.add_argument("--site", required=True, help="the packed browser build")
    ap.add_argument("--source", required=True, help="the source tree")
    ap.add_argument("--shots", help="folder for web-*.png screenshots")
    ap.add_argument("--only", help="run only the steps whose names contain this")
    args = ap.parse_args()
    for tool in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.path.exists(tool):
            print(f"{tool} is missing (Debian: chromium, chromium-driver)")
            return 1
    with tempfile.TemporaryDirectory(prefix="pb-web-") as workdir:
        steps = Steps(args, workdir)
        try:
            order = [("page headers", steps.page_headers), ("intro", steps.intro),
                     ("second finger ignored", steps.second_finger_ignored),
                     ("rotation keeps taps landing", steps.rotation),
                     ("menu screens", steps.menu_screens), ("sign in", steps.sign_in),
                     ("hidden page stops", steps.hidden_page_stops),
                     ("language survives reload", steps.language_survives_reload),
                     ("quit and start again", steps.quit_and_start_again),
                     ("battle to a result", steps.battle),
                     ("desktop and in-between shapes", steps.desktop),
                     ("nothing missing, no page error", steps.no_misses)]
            for name, fn in order:
                if not args.only or args.only in name or name in ("intro",):
                    steps.run(name, fn)
        finally:
            steps.close()
    failed = sum(1 for _, ok in steps.results if not ok)
    print(f"{len(steps.results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
