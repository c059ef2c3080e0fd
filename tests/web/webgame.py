"""The browser build in a real browser: the game server on 127.0.0.1 serving /play/, and
Debian's headless Chromium driven over WebDriver in a phone's shape (390 x 844 CSS pixels,
touch). Used by the browser tests and by bench/run."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

PHONE = {"width": 390, "height": 844, "pixelRatio": 3}
PHONE_AGENT = ("Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0 Mobile Safari/537.36")


class Server:
    """puzzle-battle-server serve on a free loopback port with a fresh SQLite file."""

    def __init__(self, binary, site, workdir, settings=None, members=()):
        self.db = os.path.join(workdir, "game.sqlite")
        for email, password in members:
            subprocess.run([binary, "member", "add", email, "--password-stdin", "--db", self.db],
                           input=password + "\n", text=True, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cmd = [binary, "serve", "--listen", "127.0.0.1:0", "--db", self.db, "--web-root", site,
               "--access-log", "off"]
        if settings:
            cmd += ["--settings", settings]
        self.log = open(os.path.join(workdir, "server.log"), "w")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not m:
            self.stop()
            raise RuntimeError(f"the server did not start: {line!r}")
        self.url = f"http://127.0.0.1:{m.group(1)}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def chromium_flags(profile, window=(PHONE["width"], PHONE["height"])):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={profile}", f"--window-size={window[0]},{window[1]}",
             "--hide-scrollbars",
             "--autoplay-policy=user-gesture-required", "--disable-dev-shm-usage"]
    if os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root; only then is it switched off.
        flags.append("--no-sandbox")
    return flags


class Browser:
    """A fresh profile each time, so nothing is cached or stored from an earlier run."""

    def __init__(self, workdir, phone=True, window=(PHONE["width"], PHONE["height"])):
        """phone: the phone's screen and touch; otherwise a desktop's window of `window`
        CSS pixels with a mouse."""
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=workdir)
        opts = webdriver.ChromeOptions()
        opts.binary_location = "/usr/bin/chromium"
        for f in chromium_flags(self.profile, window):
            opts.add_argument(f)
        if phone:
            opts.add_experimental_option("mobileEmulation",
                                         {"deviceMetrics": dict(PHONE, touch=True),
                                          "userAgent": PHONE_AGENT})
        opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
        self.driver.set_page_load_timeout(60)
        self.driver.set_script_timeout(60)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, what, condition, timeout=45.0, step=0.05):
        """Polls condition() until it returns something true; fails naming `what`."""
        end = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > end:
                errors = self.js("return window.pb ? window.pb.errors : ['no page state']")
                raise AssertionError(f"timed out waiting for {what}; page errors: {errors}")
            time.sleep(step)

    def open_game(self, url):
        self.driver.get(url)
        self.wait("the first frame", lambda: self.js("return window.pb && window.pb.firstFrameMs"),
                  timeout=60)

    def dump(self):
        return self.js("return window.pb.dump()")

    def advance(self, seconds):
        self.js("window.pb.advance(arguments[0])", seconds)

    def canvas_rect(self):
        return self.js("const r = document.getElementById('game').getBoundingClientRect();"
                       "return [r.left, r.top, r.width, r.height];")

    def set_viewport(self, width, height, mobile=True, pixel_ratio=3, safe_area=None):
        """The page's viewport in CSS pixels, as a rotation or a resized window makes it;
        safe_area: the insets a notch or a home bar takes (top, right, bottom, left), or None
        when the browser cannot emulate them."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": pixel_ratio,
            "mobile": mobile})
        if safe_area is not None:
            top, right, bottom, left = safe_area
            self.driver.execute_cdp_cmd("Emulation.setSafeAreaInsetsOverride", {"insets": {
                "top": top, "right": right, "bottom": bottom, "left": left}})

    def can_emulate_safe_area(self):
        try:
            self.driver.execute_cdp_cmd("Emulation.setSafeAreaInsetsOverride", {"insets": {}})
            return True
        except Exception:  # an older browser: the insets are then left untested
            return False

    def canvas_state(self):
        """The canvas on the page (CSS pixels), its pixel size and the viewport."""
        return self.js("const c = document.getElementById('game'), r = c.getBoundingClientRect();"
                       "return {left: r.left, top: r.top, width: r.width, height: r.height,"
                       " pixels: [c.width, c.height],"
                       " viewport: [window.innerWidth, window.innerHeight]};")

    def to_css(self, dump, wx, wy):
        """A design point of the window (y up) in CSS pixels of the page."""
        left, top, w, h = self.canvas_rect()
        win_w, win_h = dump["win"]
        return left + wx / win_w * w, top + (1 - wy / win_h) * h

    def touch(self, kind, points):
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind,
            "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)]})

    def tap_css(self, x, y):
        self.touch("touchStart", [(x, y)])
        self.touch("touchEnd", [])

    def click_css(self, x, y):
        """A mouse click (a desktop's pointer rather than a finger)."""
        for kind in ("mousePressed", "mouseReleased"):
            self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
                "type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def tap(self, wx, wy, dump=None):
        dump = dump or self.dump()
        self.tap_css(*self.to_css(dump, wx, wy))

    def tap_layout(self, x, y):
        """A touch at a point of the screens' 320 x 480 layout (y up)."""
        d = self.dump()
        self.tap(*layout_to_win(d, x, y), dump=d)

    def swipe(self, a, b, dump, steps=4):
        """A finger from design point a to b, in a few moves."""
        (x0, y0), (x1, y1) = self.to_css(dump, *a), self.to_css(dump, *b)
        self.touch("touchStart", [(x0, y0)])
        for i in range(1, steps + 1):
            t = i / steps
            self.touch("touchMove", [(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t)])
        self.touch("touchEnd", [])

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.js("window.pb.advance(0)")  # asks for a fresh frame
        time.sleep(0.15)
        self.driver.save_screenshot(path)
        # Half the phone's three device pixels a CSS pixel is plenty to see the screen by, and
        # keeps the pictures in the repository small.
        from PIL import Image
        with Image.open(path) as im:
            small = im.convert("RGB").resize((im.width // 2, im.height // 2), Image.LANCZOS)
        small.save(path, optimize=True)

    def console(self):
        try:
            return [e["message"] for e in self.driver.get_log("browser")]
        except Exception:  # the log is a help for failures only
            return []


def layout_to_win(dump, x, y):
    """A point of the screens' 320 x 480 layout (y up) as a point of the window: the layout
    sits in the middle of a taller area."""
    return x, y + (dump["win"][1] - 480) / 2


def find_nodes(node, pred, out=None):
    out = [] if out is None else out
    if node is None:
        return out
    if pred(node):
        out.append(node)
    for c in node.get("children", []):
        find_nodes(c, pred, out)
    return out


def visible_nodes(node, pred, out=None):
    out = [] if out is None else out
    if node is None or node.get("visible") is False:
        return out
    if pred(node):
        out.append(node)
    for c in node.get("children", []):
        visible_nodes(c, pred, out)
    return out


def scene_class(dump):
    return dump["scene"]["class"] if dump.get("scene") else None


def scene_classes(dump):
    return {n["class"] for n in find_nodes(dump.get("scene"), lambda n: True)}


def images(dump):
    return [n["image"] for n in visible_nodes(dump.get("scene"), lambda n: "image" in n)]


def load_json(path):
    with open(path) as f:
        return json.load(f)
