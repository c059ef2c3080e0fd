"""The big pictures: backgrounds, clouds, the collection's items, story and tutorial pages, the
logo and the fight effect."""

import math
import random

from PIL import Image, ImageFilter

import figures
from paint import (BLUE, BROWN, CORAL, CREAM, GREY, INK, LEAF, NAVY, ORANGE, PAPER, PAPER_DARK,
                   PINK, PLUM, RED, SKY, SS, SUN, TEAL, WHITE, Canvas, colour, darker, lighter,
                   mix, regular_points, star_points)
from recipes import TILES, _gem, _mark


def _skyline(c, rnd, y0, y1, col, w, min_w=18, max_w=46, windows=None):
    x = -rnd.uniform(0, 20)
    while x < w:
        bw = rnd.uniform(min_w, max_w)
        top = rnd.uniform(y0, y1)
        c.rrect((x, top, x + bw, c.h + 2), 2, fill=col + (255,))
        if windows:
            wy = top + 6
            while wy < c.h - 6:
                wx = x + 4
                while wx < x + bw - 7:
                    if rnd.random() < 0.55:
                        c.rrect((wx, wy, wx + 4, wy + 5), 1, fill=windows + (200,))
                    wx += 8
                wy += 10
        x += bw + rnd.uniform(1, 6)


def _cloud(c, cx, cy, s, rnd, alpha=255, col=WHITE):
    puffs = [(0, 0, 1.0)] + [(rnd.uniform(-1.3, 1.3), rnd.uniform(-0.35, 0.2), rnd.uniform(0.5, 0.8)) for _ in range(4)]
    shade = mix(col, SKY, 0.25) + (alpha,)
    for dx, dy, r in puffs:
        c.circle(cx + dx * s, cy + dy * s + s * 0.12, r * s, fill=shade)
    for dx, dy, r in puffs:
        c.circle(cx + dx * s, cy + dy * s, r * s * 0.94, fill=col + (alpha,))


def cloud(w, h, art):
    rnd = random.Random(art.get("seed", 1))
    c = Canvas(w, h)
    s = min(w / 3.4, h / 2.2)
    _cloud(c, w / 2, h * 0.58, s, rnd)
    c.line([(w * 0.2, h * 0.86), (w * 0.8, h * 0.86)], (210, 225, 245, 160), s * 0.1)
    return c.finish()


def glow(w, h, art):
    col = colour(art.get("color", "sun"))[:3]
    img = Image.new("RGBA", (w, h), col + (0,))
    # The gradient is 0 at the centre and 181 at the middle of an edge: the glow fades to
    # nothing before it reaches the edges, so no corner of the square ever shows (it is drawn
    # additively over the menu's sky).
    mask = Image.radial_gradient("L").resize((w, h), Image.BILINEAR)
    mask = mask.point(lambda v: int(round(255 * max(0.0, 1.0 - v / 172.0) ** 2)))
    img.putalpha(mask)
    c = Canvas(w, h)
    c.overlay(img.resize((w * SS, h * SS)))
    c.poly(star_points(w / 2, h / 2, min(w, h) * 0.32, min(w, h) * 0.08, 4, 0), fill=WHITE + (230,))
    return c.finish()


def _unit(w, name):
    return w / 320.0 if name not in ("gallery", "settings", "briefing", "intro_bg", "intro_front") else w / 377.0


def scene(w, h, art):
    """A background. With "extend": [top, bottom] (picture units) the picture is drawn at its
    first height, h minus both, and continued above and below: the screens place it where they
    always did, and the rows a taller screen shows beyond the 480-unit layout are sky, ground or
    pattern instead of black."""
    name = art["scene"]
    u = _unit(w, name)
    top, bottom = (int(round(v * u)) for v in art.get("extend", [0, 0]))
    if top < 0 or bottom < 0 or top + bottom >= h:
        raise ValueError("scene %r: bad extension %r" % (name, art.get("extend")))
    core = _scene_core(w, h - top - bottom, art, name, u)  # a Canvas, at SS times the size
    if not top and not bottom:
        return core.finish()
    c = Canvas(w, h)
    _continue(c, name, top, h - top - bottom, art, u)
    c.paste(core, 0, top)
    return c.finish()


def _continue(c, name, top, h0, art, u):
    """Draws what lies beyond a background's first h0 rows, in the whole canvas c whose rows
    top .. top + h0 the first picture covers afterwards; patterns keep their phase across the
    seam and gradients go on from the colour at the seam."""
    w, h = c.w, c.h
    rnd = random.Random(art.get("seed", 7) * 7919 + 1)
    end = top + h0  # the first row below the first picture
    if name in ("battle", "battle_help"):
        help_ = name == "battle_help"
        sky = (255, 226, 140) if help_ else (150, 210, 245)
        c.vgradient((0, 0, w, top + 1), darker(sky, 0.12) + (255,), sky + (255,))
        if help_:
            cx, cy = w / 2, top + h0 * 0.2
            for i in range(14):
                a = math.radians(i * 360 / 14)
                c.poly([(cx, cy), (cx + math.cos(a) * w, cy + math.sin(a) * w),
                        (cx + math.cos(a + 0.12) * w, cy + math.sin(a + 0.12) * w)], fill=(255, 255, 255, 60))
        # the first picture's clouds again, so that one crossing its top edge goes on above it
        first = random.Random(art.get("seed", 7))
        for i in range(4):
            _cloud(c, first.uniform(0, w), top + first.uniform(h0 * 0.04, h0 * 0.16), first.uniform(12, 20) * u, first, 220)
        for i in range(2):
            _cloud(c, rnd.uniform(0, w), rnd.uniform(top * 0.25, top * 0.6), rnd.uniform(10, 15) * u, rnd, 200)
        floor = (214, 196, 170)
        c.vgradient((0, end - 1, w, h), floor + (255,), darker(floor, 0.06) + (255,))
        step = 35 * u * 2 / 0.86 / 2
        y, i = top + h0 * 0.34, 0
        while y < h:
            if y + step > end:
                x = (i % 2) * step
                while x < w:
                    c.rrect((x + 2, y + 2, x + step - 2, y + step - 2), step * 0.2, fill=(255, 255, 255, 40))
                    x += step * 2
            y += step
            i += 1
    elif name == "menu_sky":
        c.vgradient((0, 0, w, top + 1), (96, 176, 244, 255), (120, 196, 250, 255))
        c.vgradient((0, end - 1, w, h), (255, 236, 200, 255), (255, 240, 212, 255))
    elif name == "menu_ground":
        grass = (96, 170, 90)
        c.rrect((-10, end - 2, w + 10, h + 10), 0, fill=grass + (255,))
        for i in range(int(12 * (h - end) / (h0 * 0.4)) + 1):
            c.circle(rnd.uniform(0, w), rnd.uniform(end + 3 * u, h), rnd.uniform(1.5, 3) * u,
                     fill=rnd.choice([SUN, WHITE, PINK]) + (230,))
    elif name == "settings":
        c.vgradient((0, 0, w, top + 1), (255, 238, 214, 255), (255, 230, 200, 255))
        d = int(24 * u)
        for k in range(-(top // d) - 1, 0):
            y = top + k * d
            for x in range(0, int(w), d):
                if (x // d + k) % 2 == 0:
                    c.circle(x + 12 * u, y + 12 * u, 3 * u, fill=(255, 255, 255, 70))
    elif name == "gallery":
        c.vgradient((0, 0, w, top + 1), (254, 240, 214, 255), (252, 232, 200, 255))
        step = 34 * u
        for row in range(-int(top / step) - 1, 1):
            for col in range(int(w / step) + 2):
                x = col * step + (step / 2 if row % 2 else 0)
                y = top + row * step
                c.poly([(x, y - 5 * u), (x + 5 * u, y), (x, y + 5 * u), (x - 5 * u, y)], fill=(255, 255, 255, 70))
    elif name == "briefing":
        c.vgradient((0, 0, w, top + 1), (204, 160, 112, 255), (196, 150, 100, 255))
        for i in range(int(300 * top / h0) + 1):
            c.circle(rnd.uniform(0, w), rnd.uniform(0, top), rnd.uniform(0.6, 1.6) * u, fill=(120, 80, 50, 90))
    else:
        raise ValueError("scene %r cannot be extended" % name)


def _scene_core(w, h, art, name, u):
    rnd = random.Random(art.get("seed", 7))
    c = Canvas(w, h)
    if name in ("battle", "battle_help"):
        help_ = name == "battle_help"
        top, mid = ((255, 226, 140), (255, 170, 110)) if help_ else ((150, 210, 245), (230, 244, 250))
        c.vgradient((0, 0, w, h * 0.36), top + (255,), mid + (255,))
        if help_:
            for i in range(14):
                a = math.radians(i * 360 / 14)
                cx, cy = w / 2, h * 0.2
                c.poly([(cx, cy), (cx + math.cos(a) * w, cy + math.sin(a) * w),
                        (cx + math.cos(a + 0.12) * w, cy + math.sin(a + 0.12) * w)], fill=(255, 255, 255, 60))
        for i in range(4):
            _cloud(c, rnd.uniform(0, w), rnd.uniform(h * 0.04, h * 0.16), rnd.uniform(12, 20) * u, rnd, 220)
        _skyline(c, rnd, h * 0.22, h * 0.3, mix(mid, NAVY, 0.35), w, 16 * u, 40 * u, None)
        _skyline(c, rnd, h * 0.27, h * 0.33, mix(mid, NAVY, 0.55), w, 20 * u, 50 * u, (255, 240, 180))
        c.vgradient((0, h * 0.34, w, h), (236, 226, 206, 255), (214, 196, 170, 255))
        step = 35 * u * 2 / 0.86 / 2
        y = h * 0.34
        i = 0
        while y < h:
            x = (i % 2) * step
            while x < w:
                c.rrect((x + 2, y + 2, x + step - 2, y + step - 2), step * 0.2, fill=(255, 255, 255, 40))
                x += step * 2
            y += step
            i += 1
    elif name == "menu_sky":
        c.vgradient((0, 0, w, h), (120, 196, 250, 255), (255, 236, 200, 255))
        c.circle(w * 0.78, h * 0.28, 40 * u, fill=(255, 244, 180, 120))
        c.circle(w * 0.78, h * 0.28, 28 * u, fill=(255, 230, 120, 255))
    elif name == "menu_ground":
        gy = h * 0.52
        c.ellipse((-w * 0.4, gy, w * 0.9, gy + h * 0.5), fill=(140, 210, 120, 255), outline=INK + (255,), width=2 * u)
        c.ellipse((w * 0.2, gy + h * 0.04, w * 1.5, gy + h * 0.55), fill=(110, 190, 100, 255), outline=INK + (255,), width=2 * u)
        c.rrect((-10, gy + h * 0.2, w + 10, h + 10), 0, fill=(96, 170, 90, 255))
        for i in range(40):
            x, y = rnd.uniform(0, w), rnd.uniform(gy + h * 0.08, h)
            c.circle(x, y, rnd.uniform(1.5, 3) * u, fill=rnd.choice([SUN, WHITE, PINK]) + (230,))
        # a little town on the far hill
        for i in range(5):
            x = w * 0.1 + i * 26 * u
            y = gy + h * 0.03 + abs(i - 2) * 4 * u
            c.rrect((x, y - 14 * u, x + 18 * u, y + 6 * u), 2 * u, fill=CREAM + (255,), outline=INK + (255,), width=1.5 * u)
            c.poly([(x - 3 * u, y - 13 * u), (x + 9 * u, y - 24 * u), (x + 21 * u, y - 13 * u)], fill=CORAL + (255,), outline=INK + (255,), width=1.5 * u)
    elif name == "ranking":
        c.vgradient((0, 0, w, h), (90, 140, 220, 255), (170, 210, 250, 255))
        for i in range(-10, 20):
            x = i * 30 * u
            c.poly([(x, 0), (x + 12 * u, 0), (x + 12 * u + h * 0.5, h), (x + h * 0.5, h)], fill=(255, 255, 255, 22))
    elif name == "settings":
        c.vgradient((0, 0, w, h), (255, 230, 200, 255), (250, 200, 170, 255))
        for y in range(0, int(h), int(24 * u)):
            for x in range(0, int(w), int(24 * u)):
                if (x // int(24 * u) + y // int(24 * u)) % 2 == 0:
                    c.circle(x + 12 * u, y + 12 * u, 3 * u, fill=(255, 255, 255, 70))
        c.rrect((20 * u, 150 * u, w - 20 * u, h - 120 * u), 16 * u, fill=PAPER + (240,), outline=INK + (255,), width=2 * u)
    elif name == "gallery":
        c.vgradient((0, 0, w, h), (252, 232, 200, 255), (240, 204, 160, 255))
        step = 34 * u
        for row in range(int(h / step) + 1):
            for col in range(int(w / step) + 2):
                x = col * step + (step / 2 if row % 2 else 0)
                y = row * step
                c.poly([(x, y - 5 * u), (x + 5 * u, y), (x, y + 5 * u), (x - 5 * u, y)], fill=(255, 255, 255, 70))
        c.rrect((0, h * 0.9, w, h), 0, fill=(170, 112, 74, 255))
        c.line([(0, h * 0.9), (w, h * 0.9)], INK + (255,), 2 * u)
        # empty places where the entries will stand once they are unlocked
        for sx, sy in art.get("spots", []):
            px, py = sx / 0.85 * u, h - (sy + 60) / 0.85 * u
            c.ellipse((px - 28 * u, py + 22 * u, px + 28 * u, py + 34 * u), fill=(150, 100, 60, 45))
            c.circle(px, py, 30 * u, fill=(255, 255, 255, 50), outline=(255, 255, 255, 170), width=2 * u)
    elif name == "briefing":
        c.vgradient((0, 0, w, h), (196, 150, 100, 255), (170, 120, 80, 255))
        for i in range(300):
            c.circle(rnd.uniform(0, w), rnd.uniform(0, h), rnd.uniform(0.6, 1.6) * u, fill=(120, 80, 50, 90))
        # the portrait card above, the notes card below; the screen writes its text on the notes
        c.rrect((30 * u, 24 * u, w - 30 * u, 300 * u), 10 * u, fill=CREAM + (255,), outline=INK + (255,), width=2 * u)
        c.rrect((22 * u, 312 * u, w - 22 * u, 560 * u), 10 * u, fill=PAPER + (255,), outline=INK + (255,), width=2 * u)
        for y in range(372, 540, 22):
            c.line([(40 * u, y * u), (w - 40 * u, y * u)], PAPER_DARK + (160,), 1.2 * u)
        for x, y in ((46, 40), (w / u - 46, 40), (40, 326), (w / u - 40, 326)):
            c.circle(x * u, y * u, 6 * u, fill=RED + (255,), outline=INK + (255,), width=1.5 * u)
        c.text(w - 70 * u, 285 * u, "CASE FILE", 11 * u, (200, 80, 70, 150))
    elif name == "intro_bg":
        c.vgradient((0, 0, w, h), (30, 34, 80, 255), (110, 80, 140, 255))
        for i in range(90):
            x, y = rnd.uniform(0, w), rnd.uniform(0, h * 0.7)
            c.circle(x, y, rnd.uniform(0.6, 1.8) * u, fill=(255, 255, 230, rnd.randint(120, 255)))
        c.circle(w * 0.72, h * 0.2, 34 * u, fill=(255, 246, 200, 255))
        c.circle(w * 0.72 + 12 * u, h * 0.2 - 6 * u, 30 * u, fill=(40, 40, 88, 255))
    elif name == "intro_front":
        _skyline(c, rnd, h * 0.5, h * 0.62, (60, 50, 90), w, 20 * u, 60 * u, (255, 220, 140))
        c.rrect((0, h * 0.7, w, h), 0, fill=(50, 40, 70, 255))
        for i, who in enumerate(["gorilla", "eye", "isir", "girl"]):
            figures.draw_figure(c, who, w * (0.24 + i * 0.18), h * 0.71, 70 * u * (1.15 if who == "gorilla" else 1.0))
    else:
        raise ValueError("unknown scene %r" % name)
    return c


# ---- the collection's items -------------------------------------------------------------

def draw_item(c, item, cx, cy, s):
    """Draws one collection item centred at (cx, cy), about 2s wide."""
    ink = INK + (255,)
    lw = max(1.0, s * 0.06)
    if item == "coffee":
        c.ellipse((cx - s * 0.9, cy + s * 0.5, cx + s * 0.9, cy + s * 0.8), fill=CREAM + (255,), outline=ink, width=lw)
        c.rrect((cx - s * 0.6, cy - s * 0.35, cx + s * 0.5, cy + s * 0.65), s * 0.2, fill=WHITE + (255,), outline=ink, width=lw)
        c.arc((cx + s * 0.25, cy - s * 0.15, cx + s * 0.9, cy + s * 0.4), 270, 90, ink, lw * 2)
        c.ellipse((cx - s * 0.5, cy - s * 0.42, cx + s * 0.4, cy - s * 0.2), fill=(120, 74, 40, 255))
        c.circle(cx - s * 0.05, cy + s * 0.15, s * 0.18, fill=CORAL + (255,))
        for i in (-1, 0, 1):
            x = cx + i * s * 0.25 - s * 0.05
            c.arc((x - s * 0.1, cy - s * 0.95, x + s * 0.1, cy - s * 0.5), 90, 270, (255, 255, 255, 230), lw)
    elif item == "trophy":
        c.rrect((cx - s * 0.75, cy - s * 0.35, cx + s * 0.75, cy + s * 0.35), s * 0.3, fill=SUN + (255,), outline=ink, width=lw)
        for d in (-0.55, 0, 0.55):
            c.line([(cx + d * s, cy + s * 0.3), (cx + d * s * 1.2, cy + s * 0.9)], ink, lw * 3)
            c.line([(cx + d * s, cy + s * 0.3), (cx + d * s * 1.2, cy + s * 0.88)], (230, 170, 40, 255), lw * 1.6)
        for d in (-1, 1):
            c.arc((cx + d * s * 0.75 - s * 0.25, cy - s * 0.6, cx + d * s * 0.75 + s * 0.25, cy - s * 0.1), 0, 360, ink, lw * 1.5)
        c.rrect((cx - s * 0.9, cy - s * 0.5, cx + s * 0.9, cy - s * 0.3), s * 0.08, fill=(230, 170, 40, 255), outline=ink, width=lw)
        c.poly(star_points(cx, cy, s * 0.22, s * 0.1), fill=WHITE + (255,))
    elif item == "truck":
        c.rrect((cx - s * 0.95, cy - s * 0.55, cx + s * 0.35, cy + s * 0.35), s * 0.1, fill=TEAL + (255,), outline=ink, width=lw)
        c.text(cx - s * 0.3, cy - s * 0.1, "DRUX", s * 0.32, WHITE + (255,))
        c.rrect((cx + s * 0.35, cy - s * 0.25, cx + s * 0.95, cy + s * 0.35), s * 0.12, fill=SUN + (255,), outline=ink, width=lw)
        c.rrect((cx + s * 0.5, cy - s * 0.15, cx + s * 0.85, cy + s * 0.05), s * 0.05, fill=SKY + (255,), outline=ink, width=lw * 0.6)
        for x in (-0.6, 0.6):
            c.circle(cx + x * s, cy + s * 0.42, s * 0.2, fill=(60, 60, 70, 255), outline=ink, width=lw)
            c.circle(cx + x * s, cy + s * 0.42, s * 0.08, fill=GREY + (255,))
    elif item == "desk":
        c.poly([(cx, cy - s * 0.55), (cx + s * 0.95, cy - s * 0.05), (cx - s * 0.95, cy - s * 0.05)], fill=(200, 140, 90, 255), outline=ink, width=lw)
        for d in (-0.75, 0, 0.75):
            c.line([(cx + d * s, cy - s * 0.05 - (0 if d else 0.3) * s), (cx + d * s, cy + s * 0.8)], ink, lw * 2.5)
            c.line([(cx + d * s, cy - s * 0.05 - (0 if d else 0.3) * s), (cx + d * s, cy + s * 0.78)], (170, 110, 70, 255), lw * 1.3)
    elif item == "egg":
        c.ellipse((cx - s * 0.95, cy + s * 0.35, cx + s * 0.95, cy + s * 0.8), fill=(190, 140, 90, 255), outline=ink, width=lw)
        for dx, dy in ((-0.45, 0.05), (0.45, 0.05), (0, -0.25)):
            c.ellipse((cx + dx * s - s * 0.32, cy + dy * s - s * 0.45, cx + dx * s + s * 0.32, cy + dy * s + s * 0.4),
                      fill=CREAM + (255,), outline=ink, width=lw)
            c.ellipse((cx + dx * s - s * 0.18, cy + dy * s - s * 0.32, cx + dx * s - s * 0.02, cy + dy * s - s * 0.08), fill=WHITE + (255,))
    elif item == "phone":
        c.rrect((cx - s * 0.45, cy - s * 0.9, cx + s * 0.45, cy + s * 0.9), s * 0.15, fill=(60, 60, 80, 255), outline=ink, width=lw)
        c.rrect((cx - s * 0.35, cy - s * 0.72, cx + s * 0.35, cy + s * 0.6), s * 0.05, fill=SKY + (255,))
        c.circle(cx, cy + s * 0.76, s * 0.08, fill=GREY + (255,))
        c.poly(star_points(cx, cy - s * 0.08, s * 0.22, s * 0.1), fill=WHITE + (255,))
    elif item == "cd":
        c.circle(cx, cy, s * 0.9, fill=(210, 214, 230, 255), outline=ink, width=lw)
        for i, col in enumerate((PINK, SKY, SUN)):
            c.arc((cx - s * (0.75 - i * 0.12), cy - s * (0.75 - i * 0.12), cx + s * (0.75 - i * 0.12), cy + s * (0.75 - i * 0.12)),
                  200, 290, col + (200,), s * 0.08)
        c.circle(cx, cy, s * 0.25, fill=CREAM + (255,), outline=ink, width=lw)
        c.circle(cx, cy, s * 0.1, fill=(0, 0, 0, 0), outline=ink, width=lw)
    elif item == "lens":
        c.line([(cx + s * 0.2, cy + s * 0.2), (cx + s * 0.85, cy + s * 0.85)], ink, lw * 5)
        c.line([(cx + s * 0.25, cy + s * 0.25), (cx + s * 0.82, cy + s * 0.82)], BROWN + (255,), lw * 3)
        c.circle(cx - s * 0.2, cy - s * 0.2, s * 0.62, fill=(200, 235, 255, 200), outline=ink, width=lw * 2.5)
        c.circle(cx - s * 0.2, cy - s * 0.2, s * 0.6, outline=GREY + (255,), width=lw * 1.2)
        c.arc((cx - s * 0.6, cy - s * 0.6, cx + s * 0.2, cy + s * 0.2), 200, 250, WHITE + (255,), lw * 1.5)
    elif item == "monster":
        c.circle(cx, cy, s * 0.85, fill=(120, 200, 180, 255), outline=ink, width=lw)
        c.poly([(cx - s * 0.1, cy - s * 0.75), (cx, cy - s * 1.05), (cx + s * 0.1, cy - s * 0.75)], fill=SUN + (255,), outline=ink, width=lw)
        for i in range(10):
            a = math.radians(i * 36)
            c.circle(cx + math.cos(a) * s * 0.8, cy + math.sin(a) * s * 0.8, s * 0.18, fill=(90, 170, 150, 255))
        c.circle(cx, cy + s * 0.05, s * 0.58, fill=(170, 230, 210, 255), outline=ink, width=lw)
        for d in (-1, 1):
            c.circle(cx + d * s * 0.22, cy - s * 0.08, s * 0.09, fill=ink)
        c.arc((cx - s * 0.25, cy, cx + s * 0.25, cy + s * 0.35), 20, 160, ink, lw * 1.2)
    elif item == "board":
        c.circle(cx, cy - s * 0.3, s * 0.7, fill=(255, 240, 150, 120))
        c.rrect((cx - s * 0.7, cy - s * 0.1, cx + s * 0.7, cy + s * 0.8), s * 0.1, fill=SKY + (255,), outline=ink, width=lw)
        c.rrect((cx - s * 0.4, cy - s * 0.05, cx + s * 0.4, cy + s * 0.08), s * 0.04, fill=INK + (255,))
        c.rrect((cx - s * 0.3, cy - s * 0.75, cx + s * 0.3, cy + s * 0.02), s * 0.05, fill=WHITE + (255,), outline=ink, width=lw)
        c.line([(cx - s * 0.15, cy - s * 0.4), (cx - s * 0.02, cy - s * 0.25), (cx + s * 0.18, cy - s * 0.55)], LEAF + (255,), lw * 1.8)
    elif item == "shield":
        s2 = s * 0.9
        pts = [(cx - s2, cy - s2 * 0.8), (cx, cy - s2 * 1.05), (cx + s2, cy - s2 * 0.8), (cx + s2 * 0.85, cy + s2 * 0.2),
               (cx, cy + s2 * 1.05), (cx - s2 * 0.85, cy + s2 * 0.2)]
        c.poly(pts, fill=BLUE + (255,), outline=ink, width=lw * 1.4)
        inner = [(cx + (x - cx) * 0.75, cy + (y - cy) * 0.75) for x, y in pts]
        c.poly(inner, fill=SKY + (255,))
        c.poly(star_points(cx, cy, s2 * 0.42, s2 * 0.18), fill=SUN + (255,), outline=ink, width=lw * 0.6)
    elif item in figures.CAST:
        figures.draw_figure(c, item, cx, cy + s * 0.95, s * 1.9, figures.Pose(mouth="open", arm_front=-150))
    else:
        raise ValueError("unknown item %r" % item)


def item(w, h, art):
    c = Canvas(w, h)
    s = min(w, h) * 0.42
    if art.get("badge"):
        bc = colour(art["badge"])[:3]
        r = min(w, h) * 0.47
        c.circle(w / 2, h / 2 + r * 0.06, r, fill=darker(bc, 0.3) + (255,))
        c.circle(w / 2, h / 2, r, fill=bc + (255,), outline=INK + (255,), width=max(1.2, r * 0.07))
        c.circle(w / 2, h / 2, r * 0.82, fill=lighter(bc, 0.4) + (255,))
        s = r * 0.62
    elif art.get("glow"):
        c.circle(w / 2, h / 2, min(w, h) * 0.48, fill=(255, 244, 200, 200))
    draw_item(c, art["item"], w / 2, h / 2, s)
    return c.finish()


def portrait(w, h, art):
    who = art["who"]
    c = Canvas(w, h)
    if art.get("burst"):
        bc = colour(art["burst"])[:3]
        c.poly(star_points(w / 2, h / 2, min(w, h) * 0.55, min(w, h) * 0.34, 14), fill=bc + (255,), outline=INK + (255,), width=max(1, h * 0.012))
    if art.get("badge"):
        bc = colour(art["badge"])[:3]
        r = min(w, h) * 0.47
        c.circle(w / 2, h / 2, r, fill=bc + (255,), outline=INK + (255,), width=max(1.2, r * 0.05))
        c.circle(w / 2, h / 2, r * 0.85, fill=lighter(bc, 0.4) + (255,))
    mood = art.get("mood", "smile")
    height = h * art.get("height", 0.8)
    pose = figures.Pose(mouth="open" if mood in ("open", "laugh") else mood,
                        eyes="happy" if mood == "laugh" else ("angry" if mood == "grit" else "open"),
                        arm_front=-150 if mood in ("open", "laugh") else -20, scale=1.0)
    figures.draw_figure(c, who, w / 2, h / 2 + height * 0.5, height, pose, art.get("facing", 1))
    return c.finish()


def figure(w, h, art):
    return figures.figure_frame(w, h, art["who"], (art["frame"][0], art["frame"][1]), art.get("role", "player"))


def fx(w, h, art):
    i = art["frame"]
    c = Canvas(w, h)
    cx, cy = w / 2, h / 2
    r = min(w, h) * (0.34 + 0.04 * (i % 2))
    c.poly(star_points(cx, cy, r * 1.3, r * 0.75, 12, i * 15), fill=(255, 150, 60, 200))
    c.poly(star_points(cx, cy, r, r * 0.55, 10, i * 18 + 9), fill=SUN + (255,), outline=INK + (255,), width=r * 0.04)
    c.poly(star_points(cx, cy, r * 0.55, r * 0.3, 8, i * 22), fill=WHITE + (255,))
    for d in (-1, 1):
        a = math.radians(45 * d + (i % 2) * 6 * d)
        p0 = (cx - math.sin(a) * r * 1.1, cy + math.cos(a) * r * 1.1)
        p1 = (cx + math.sin(a) * r * 0.9, cy - math.cos(a) * r * 0.9)
        c.line([p0, p1], INK + (255,), r * 0.14)
        c.line([p0, p1], (226, 234, 246, 255), r * 0.08)
    rnd = random.Random(i)
    for k in range(8):
        a = rnd.uniform(0, math.tau)
        d = rnd.uniform(r * 1.0, r * 1.35)
        c.circle(cx + math.cos(a) * d, cy + math.sin(a) * d, r * 0.05, fill=WHITE + (255,))
    return c.finish()


def logo(w, h, art):
    c = Canvas(w, h)
    c.shadow(lambda s: s.rrect((6, 6, w - 6, h - 6), h * 0.3, fill=(0, 0, 0, 255)), 0, 3, 3, 80)
    c.rrect((6, 6, w - 6, h - 10), h * 0.3, fill=CORAL + (255,), outline=INK + (255,), width=3)
    c.rrect((14, 12, w - 14, h * 0.42), h * 0.2, fill=(255, 255, 255, 60))
    for i, t in enumerate(range(6)):
        x = (i + 0.5) * w / 6
        c.poly(star_points(x, h * 0.12, h * 0.05, h * 0.02), fill=SUN + (255,))
    c.fit_text((h * 0.3, h * 0.14, w - h * 0.3, h * (0.66 if art.get("sub") else 0.84)), art["text"], WHITE + (255,), INK + (255,), h * 0.06)
    if art.get("sub"):
        c.fit_text((h * 0.5, h * 0.64, w - h * 0.5, h * 0.86), art["sub"], SUN + (255,), INK + (255,), h * 0.03)
    return c.finish()


def story(w, h, art):
    c = Canvas(w, h)
    c.fit_text((w * 0.04, h * 0.02, w * 0.96, h * 0.98), art["text"], WHITE + (255,), INK + (255,),
               art.get("stroke", 3), max_size=art.get("size", 20) * w / 280, spacing=0.6)
    return c.finish()


def tutorial(w, h, art):
    page = art["page"]
    c = Canvas(w, h)
    m = w * 0.03
    c.rrect((m, m, w - m, h - m), w * 0.05, fill=PAPER + (255,), outline=INK + (255,), width=m * 0.5)
    c.rrect((m * 2.5, m * 2.5, w - m * 2.5, h * 0.13), w * 0.04, fill=TEAL + (255,), outline=INK + (255,), width=m * 0.35)
    c.fit_text((m * 4, m * 3, w - m * 4, h * 0.125), art["title"], WHITE + (255,), INK + (255,), h * 0.004)
    # a small picture of the rule on each page, drawn from the real tile art
    bx0, by0, bw = w * 0.18, h * 0.17, w * 0.64
    c.rrect((bx0, by0, bx0 + bw, by0 + bw * 0.8), w * 0.03, fill=(255, 255, 255, 255), outline=INK + (255,), width=m * 0.3)
    cell = bw / 5
    pattern = {
        1: ["12341", "23412", "11513", "34215"],
        2: ["45612", "16623", "21345", "34561"],
        3: ["44423", "21355", "33612", "55514"],
        4: ["12345", "66662", "32145", "45213"],
        5: ["13524", "21435", "35241", "42513"],
        6: ["25314", "31425", "14253", "52431"],
    }[(page - 1) % 6 + 1]
    for row, line in enumerate(pattern):
        for col, ch in enumerate(line):
            t = int(ch)
            spec = TILES[t]
            cx, cy = bx0 + cell * (col + 0.5), by0 + bw * 0.08 + cell * (row + 0.5) * 0.92
            _gem(c, spec["shape"], cx, cy, cell * 0.36, spec["col"], max(1, cell * 0.04))
            _mark(c, spec["mark"], cx, cy, cell * 0.27)
    if page == 1:
        c.line([(bx0 + cell * 2.5, by0 + bw * 0.08 + cell * 2.3 * 0.92), (bx0 + cell * 3.5, by0 + bw * 0.08 + cell * 2.3 * 0.92)], CORAL + (255,), cell * 0.12)
    if page == 3:
        c.rrect((bx0 + 2, by0 + bw * 0.08 + 2, bx0 + cell * 3, by0 + bw * 0.08 + cell * 0.92), cell * 0.2, outline=CORAL + (255,), width=cell * 0.08)
    if page == 5:
        figures.draw_figure(c, "isir", bx0 + bw * 0.25, by0 + bw * 0.75, bw * 0.5)
        figures.draw_figure(c, "enemy1", bx0 + bw * 0.75, by0 + bw * 0.75, bw * 0.5, facing=-1)
    c.fit_text((w * 0.1, by0 + bw * 0.85, w * 0.9, h * 0.9), art["text"], INK + (255,), None, 0,
               max_size=w * 0.055, spacing=0.45)
    c.text(w / 2, h * 0.935, "%d / 6" % page, h * 0.03, INK + (200,))
    return c.finish()
