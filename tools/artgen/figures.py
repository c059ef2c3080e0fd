"""The cast: the player, the three helpers, the three enemies and the rabbit mascot, drawn as
simple big-headed figures, and the poses their animations step through.

A figure is drawn in its own coordinates (feet at y 0, about 100 units tall, y upwards) and
placed on a canvas by its foot point and height; a pose moves the parts, never the art itself,
so every frame of one character stays recognisably the same person.
"""

import math

from PIL import Image

from paint import (BLUE, BROWN, Canvas, CORAL, CREAM, GREY, INK, LEAF, NAVY, ORANGE, PINK, PLUM,
                   RED, SKIN, SKY, SUN, SS, TEAL, WHITE, darker, lighter, rotated, star_points,
                   with_alpha)

CAST = {
    "isir": dict(body=BLUE, legs=NAVY, skin=SKIN, hair=BROWN, hat=TEAL, tie=RED, width=18),
    "eye": dict(body=LEAF, legs=(70, 80, 110), skin=SKIN, hair=(50, 40, 40), glasses=True, width=18),
    "girl": dict(body=PINK, legs=(250, 220, 230), skin=SKIN, hair=(120, 70, 40), pigtails=True,
                 bow=CORAL, width=16, dress=True),
    "gorilla": dict(body=(96, 90, 100), legs=(80, 74, 84), skin=(190, 170, 160), hair=None,
                    gorilla=True, width=27),
    "enemy1": dict(body=PLUM, legs=(90, 60, 110), skin=SKIN, hair=None, tophat=True,
                   moustache=True, tie=SUN, width=28, brows=True),
    "enemy2": dict(body=(120, 124, 136), legs=(80, 84, 96), skin=SKIN, hair=(30, 30, 40),
                   tie=RED, briefcase=True, width=19, brows=True, grin=True),
    "enemy3": dict(body=(58, 110, 86), legs=(40, 70, 60), skin=SKIN, hair=None, cap=(40, 70, 60),
                   shades=True, baton=True, width=21, brows=True),
    "rabbit": dict(body=(245, 240, 250), legs=(230, 224, 236), skin=(245, 240, 250), hair=None,
                   rabbit=True, width=18),
}


class Pose:
    def __init__(self, **kw):
        self.bob = kw.get("bob", 0.0)          # units up
        self.lean = kw.get("lean", 0.0)        # degrees, positive leans forward
        self.arm_front = kw.get("arm_front", -20.0)  # degrees from hanging down, forward positive
        self.arm_back = kw.get("arm_back", 15.0)
        self.eyes = kw.get("eyes", "open")     # open, closed, x, angry, happy
        self.mouth = kw.get("mouth", "smile")  # smile, open, grit, o, sad
        self.alpha = kw.get("alpha", 1.0)
        self.scale = kw.get("scale", 1.0)
        self.squash = kw.get("squash", 1.0)
        self.weapon = kw.get("weapon", False)
        self.stars = kw.get("stars", False)
        self.lie = kw.get("lie", 0.0)          # 0 standing .. 1 lying on the back


def draw_figure(c, who, fx, fy, height, pose=None, facing=1):
    """Draws `who` with its feet at canvas pixel (fx, fy), `height` pixels tall."""
    pose = pose or Pose()
    spec = CAST[who]
    size = int(height * 1.7)
    fc = Canvas(size, size)
    k = height / 100.0 * pose.scale
    ox, oy = size / 2, size * 0.8

    def P(x, y):
        return (ox + x * k * facing, oy - (y + pose.bob) * k * pose.squash)

    def R(x0, y0, x1, y1):
        a, b = P(x0, y0), P(x1, y1)
        return (min(a[0], b[0]), min(a[1], b[1]), max(a[0], b[0]), max(a[1], b[1]))

    ink = INK + (255,)
    lw = max(1.0, 2.2 * k)
    wdt = spec["width"]
    body = spec["body"] + (255,)

    def limb(x, y, angle, length, thick, col, hand=None):
        a = math.radians(angle)
        ex, ey = x + math.sin(a) * length, y - math.cos(a) * length
        fc.line([P(x, y), P(ex, ey)], ink, thick * k + lw * 2)
        fc.line([P(x, y), P(ex, ey)], col, thick * k)
        if hand:
            hx, hy = P(ex, ey)
            fc.circle(hx, hy, thick * 0.62 * k, fill=hand, outline=ink, width=lw * 0.8)
        return ex, ey

    # back arm, legs, body, front arm, head: painter's order
    skin = spec["skin"] + (255,)
    limb(-wdt * 0.7, 48, -pose.arm_back, 22, 8, darker(spec["body"], 0.15) + (255,), skin)
    for lx in (-wdt * 0.42, wdt * 0.42):
        fc.rrect(R(lx - 5, 0, lx + 5, 22), 4 * k, fill=spec["legs"] + (255,), outline=ink, width=lw)
        fc.ellipse(R(lx - 6, -2, lx + 8 , 5), fill=ink)
    if spec.get("dress"):
        fc.poly([P(-wdt - 6, 18), P(wdt + 6, 18), P(wdt * 0.6, 54), P(-wdt * 0.6, 54)],
                fill=body, outline=ink, width=lw)
    else:
        fc.rrect(R(-wdt, 18, wdt, 56), 10 * k, fill=body, outline=ink, width=lw)
        fc.rrect(R(-wdt + 3, 22, -wdt + 9, 50), 3 * k, fill=lighter(spec["body"], 0.3) + (120,))
    if spec.get("gorilla"):
        fc.ellipse(R(-wdt * 0.6, 22, wdt * 0.6, 48), fill=lighter(spec["body"], 0.35) + (255,))
    if spec.get("tie"):
        fc.poly([P(0, 54), P(-3.5, 47), P(0, 30), P(3.5, 47)], fill=spec["tie"] + (255,),
                outline=ink, width=lw * 0.6)
    if spec.get("rabbit"):
        fc.ellipse(R(-8, 24, 8, 44), fill=(255, 220, 230, 255))
    front_hand = limb(wdt * 0.7, 48, pose.arm_front, 22 if not spec.get("gorilla") else 28, 8,
                      darker(spec["body"], 0.05) + (255,), skin)
    if pose.weapon or spec.get("briefcase"):
        _weapon(fc, who, P, front_hand, pose, k, lw)

    # head
    hy = 74
    hr = 22 if not spec.get("gorilla") else 21
    if spec.get("rabbit"):
        for ex in (-8, 8):
            fc.ellipse(R(ex - 5, hy + 14, ex + 5, hy + 44), fill=body, outline=ink, width=lw)
            fc.ellipse(R(ex - 2.5, hy + 18, ex + 2.5, hy + 40), fill=(255, 190, 205, 255))
    if spec.get("pigtails"):
        for ex in (-hr - 4, hr + 4):
            fc.circle(*P(ex, hy + 4), 9 * k, fill=spec["hair"] + (255,), outline=ink, width=lw)
    fc.circle(*P(0, hy), hr * k, fill=skin, outline=ink, width=lw)
    if spec.get("gorilla"):
        fc.circle(*P(0, hy + 4), hr * k, fill=spec["body"] + (255,), outline=ink, width=lw)
        fc.ellipse(R(-15, hy - 16, 15, hy + 8), fill=skin, outline=ink, width=lw * 0.7)
    if spec.get("hair"):
        hair = spec["hair"] + (255,)
        fc.chord(R(-hr - 1, hy - hr + 6, hr + 1, hy + hr + 1), 180, 360, hair)
        if not spec.get("pigtails"):
            fc.poly([P(-hr, hy + 6), P(-hr + 8, hy + 16), P(-hr + 2, hy - 4)], fill=hair)
    if spec.get("bow"):
        bx, by = P(hr * 0.5, hy + hr - 2)
        fc.poly(star_points(bx, by, 7 * k, 3 * k, 2, 0), fill=spec["bow"] + (255,), outline=ink, width=lw * 0.6)
    if spec.get("hat"):
        fc.rrect(R(-hr + 2, hy + hr - 8, hr - 2, hy + hr + 6), 6 * k, fill=spec["hat"] + (255,), outline=ink, width=lw)
        fc.rrect(R(0, hy + hr - 8, hr + 10, hy + hr - 3), 2 * k, fill=darker(spec["hat"], 0.2) + (255,), outline=ink, width=lw * 0.7)
    if spec.get("tophat"):
        fc.rrect(R(-hr - 6, hy + hr - 6, hr + 6, hy + hr), 2 * k, fill=(40, 30, 50, 255), outline=ink, width=lw)
        fc.rrect(R(-hr + 5, hy + hr - 2, hr - 5, hy + hr + 20), 2 * k, fill=(40, 30, 50, 255), outline=ink, width=lw)
        fc.rrect(R(-hr + 5, hy + hr + 2, hr - 5, hy + hr + 6), 0, fill=SUN + (255,))
    if spec.get("cap"):
        fc.chord(R(-hr - 1, hy - 2, hr + 1, hy + hr + 8), 180, 360, spec["cap"] + (255,), ink, lw)
        fc.rrect(R(-2, hy + 3, hr + 12, hy + 8), 2 * k, fill=darker(spec["cap"], 0.3) + (255,), outline=ink, width=lw * 0.7)
        fc.circle(*P(0, hy + 14), 3.5 * k, fill=SUN + (255,))

    _face(fc, spec, P, R, hy, k, lw, pose)
    if pose.stars:
        for i in range(3):
            a = math.radians(i * 120 + pose.bob * 40)
            sx, sy = P(math.cos(a) * 20, hy + 26 + math.sin(a) * 5)
            fc.poly(star_points(sx, sy, 5 * k, 2.2 * k), fill=SUN + (255,), outline=ink, width=lw * 0.5)

    layer = fc.img
    # a fallen figure tips over backwards, away from the one it faced
    turn = pose.lean * facing - pose.lie * 80 * facing
    if turn:
        layer = rotated(layer, -turn, (ox * SS, oy * SS))
    if pose.alpha < 1.0:
        layer = with_alpha(layer, max(0.0, pose.alpha))
    c.paste(layer, fx - ox, fy - oy)


def _face(fc, spec, P, R, hy, k, lw, pose):
    ink = INK + (255,)
    ex1, ex2, ey = -7, 9, hy + 2
    if spec.get("gorilla"):
        ey = hy - 2
    if spec.get("shades") and pose.eyes not in ("x",):
        fc.rrect(R(-14, ey - 5, 18, ey + 5), 3 * k, fill=(30, 30, 40, 255))
        fc.line([P(-12, ey + 2), P(-8, ey + 4)], (200, 220, 255, 200), 1.2 * k)
    else:
        for ex in (ex1, ex2):
            x, y = P(ex, ey)
            if pose.eyes == "closed" or pose.eyes == "happy":
                fc.arc((x - 4 * k, y - 3 * k, x + 4 * k, y + 3 * k), 180, 360, ink, 1.6 * k)
            elif pose.eyes == "x":
                fc.line([(x - 3 * k, y - 3 * k), (x + 3 * k, y + 3 * k)], ink, 1.6 * k)
                fc.line([(x - 3 * k, y + 3 * k), (x + 3 * k, y - 3 * k)], ink, 1.6 * k)
            else:
                fc.ellipse((x - 2.6 * k, y - 3.4 * k, x + 2.6 * k, y + 3.4 * k), fill=ink)
                fc.circle(x + 0.9 * k, y - 1.2 * k, 0.9 * k, fill=WHITE + (255,))
        if spec.get("brows") or pose.eyes == "angry":
            for ex, d in ((ex1, 1), (ex2, -1)):
                x, y = P(ex, ey + 6)
                fc.line([(x - 4 * k, y - 2 * k * d), (x + 4 * k, y + 2 * k * d)], ink, 2 * k)
    if spec.get("glasses"):
        for ex in (ex1, ex2):
            x, y = P(ex, ey)
            fc.circle(x, y, 6 * k, outline=ink, width=1.8 * k)
        fc.line([P(ex1 + 6, ey), P(ex2 - 6, ey)], ink, 1.5 * k)
    # cheeks
    if not spec.get("gorilla"):
        for ex in (ex1 - 4, ex2 + 3):
            x, y = P(ex, hy - 6)
            fc.circle(x, y, 3 * k, fill=(255, 150, 150, 110))
    mx, my = P(1, hy - 9 if not spec.get("gorilla") else hy - 11)
    if spec.get("moustache"):
        fc.poly(star_points(mx, my - 2.5 * k, 9 * k, 2.5 * k, 2, 0), fill=(60, 40, 40, 255))
    if pose.mouth == "open" or pose.mouth == "o":
        r = 3.5 * k if pose.mouth == "open" else 2.5 * k
        fc.ellipse((mx - r, my - r * 0.8, mx + r, my + r * 1.2), fill=(150, 40, 60, 255), outline=ink, width=k)
    elif pose.mouth == "grit":
        fc.rrect((mx - 5 * k, my - 2 * k, mx + 5 * k, my + 2 * k), k, fill=WHITE + (255,), outline=ink, width=k)
    elif pose.mouth == "sad":
        fc.arc((mx - 4 * k, my, mx + 4 * k, my + 6 * k), 200, 340, ink, 1.6 * k)
    elif spec.get("grin"):
        fc.arc((mx - 6 * k, my - 6 * k, mx + 6 * k, my + 2 * k), 10, 170, ink, 1.8 * k)
    else:
        fc.arc((mx - 4 * k, my - 4 * k, mx + 4 * k, my + 2 * k), 20, 160, ink, 1.6 * k)


def _weapon(fc, who, P, hand, pose, k, lw):
    ink = INK + (255,)
    hx, hy = hand
    a = math.radians(pose.arm_front)
    dx, dy = math.sin(a), -math.cos(a)
    if who == "isir":
        tip = (hx + dx * 30, hy + dy * 30)
        fc.line([P(hx, hy), P(*tip)], ink, 6 * k)
        fc.line([P(hx, hy), P(*tip)], (225, 235, 245, 255), 4 * k)
        fc.line([P(hx - dy * 5, hy + dx * 5), P(hx + dy * 5, hy - dx * 5)], SUN + (255,), 3 * k)
    elif who == "enemy2":
        cx, cy = hx + dx * 8, hy + dy * 8
        fc.rrect((P(cx, cy)[0] - 11 * k, P(cx, cy)[1] - 8 * k, P(cx, cy)[0] + 11 * k, P(cx, cy)[1] + 8 * k),
                 3 * k, fill=(130, 80, 50, 255), outline=ink, width=lw)
    elif who == "enemy3":
        tip = (hx + dx * 26, hy + dy * 26)
        fc.line([P(hx, hy), P(*tip)], ink, 7 * k)
        fc.line([P(hx, hy), P(*tip)], (60, 60, 70, 255), 5 * k)
    else:
        # the company owner throws bags of coins
        cx, cy = P(hx + dx * 10, hy + dy * 10)
        fc.circle(cx, cy, 7 * k, fill=SUN + (255,), outline=ink, width=lw)
        fc.text(cx, cy, "$", 8 * k / SS * SS, INK + (255,))


def slash(c, cx, cy, r, progress, col=WHITE, facing=1):
    """A curved swish left by a fast swing; progress 0..1 opens the arc."""
    start = -60 if facing > 0 else 60
    span = 150 * progress
    for i, (w, a) in enumerate(((6, 90), (3.5, 200))):
        if facing > 0:
            c.arc((cx - r, cy - r, cx + r, cy + r), start, start + span, col + (a,), w * r / 40)
        else:
            c.arc((cx - r, cy - r, cx + r, cy + r), 180 - start - span, 180 - start, col + (a,), w * r / 40)


def impact(c, cx, cy, r, n=8, col=SUN, rot=0):
    c.poly(star_points(cx, cy, r, r * 0.45, n, rot), fill=col + (255,), outline=INK + (255,), width=max(1, r / 14))
    c.poly(star_points(cx, cy, r * 0.55, r * 0.25, n, rot + 10), fill=WHITE + (255,))


def figure_frame(w, h, who, frame, role):
    """One animation frame of a battle figure on a transparent w x h canvas."""
    c = Canvas(w, h)
    if role == "player":
        # the visible part of a player frame is its right three quarters, standing at the lower part
        fx, fy, height, facing = w * 0.62, h * 0.97, h * 0.58, 1
    else:
        # an enemy frame is centred off the right edge of the screen; only its left third shows
        fx, fy, height, facing = w * 0.21, h * 0.47, h * 0.32, -1
    kind, i = frame
    pose = Pose()
    extra = None
    if kind == "idle":
        pose = Pose(bob=2.0 * (i % 2), arm_front=-15 - 8 * (i % 2), arm_back=12 + 6 * (i % 2))
    elif kind == "enter":
        # four steps in: a hop from small to full size with a sparkle
        steps = [dict(scale=0.55, bob=14, alpha=0.55), dict(scale=0.8, bob=10, alpha=0.85),
                 dict(scale=1.05, bob=3, mouth="open"), dict(scale=1.0, bob=0, arm_front=-150, mouth="open")]
        pose = Pose(**steps[min(i, 3)])
        if i < 2:
            extra = ("sparkle", i)
    elif kind == "attack":
        swing = [-140, -170, 40, 80, 20, -40][i % 6]
        pose = Pose(arm_front=swing, lean=[0, -8, 10, 14, 6, 0][i % 6], weapon=True,
                    mouth=["grit", "grit", "open", "open", "grit", "smile"][i % 6], eyes="angry")
        if i in (2, 3):
            extra = ("slash", (i - 1) / 2)
        if i == 4 and role == "enemy":
            extra = ("impact", 0)
    elif kind == "death":
        t = i / 5.0
        pose = Pose(eyes="x", mouth="sad" if i < 2 else "o", lean=-10 * t, lie=min(1.0, t * 1.2),
                    alpha=1.0 - 0.65 * t, stars=True, bob=2 * math.sin(i), arm_front=60, arm_back=-40)
    draw_figure(c, who, fx, fy, height, pose, facing)
    if extra:
        kind2, v = extra
        ex = fx + facing * height * 0.38
        ey = fy - height * 0.55
        if kind2 == "slash":
            slash(c, ex - facing * height * 0.2, ey, height * 0.45, 0.5 + v / 2, WHITE, facing)
        elif kind2 == "impact":
            impact(c, ex, ey, height * 0.2)
        elif kind2 == "sparkle":
            for j in range(4):
                a = math.radians(j * 90 + 45 * v)
                sx, sy = fx + math.cos(a) * height * 0.45, fy - height * 0.5 + math.sin(a) * height * 0.45
                c.poly(star_points(sx, sy, height * 0.08, height * 0.03, 4, 0), fill=SUN + (255,))
    return c.finish()


def portrait(w, h, who, mood="smile", badge=None, facing=1):
    """A full figure filling most of a w x h canvas, optionally on a round badge."""
    c = Canvas(w, h)
    if badge:
        r = min(w, h) * 0.46
        c.circle(w / 2, h / 2, r, fill=badge + (255,), outline=INK + (255,), width=max(1.5, r / 22))
        c.circle(w / 2, h / 2, r * 0.84, fill=lighter(badge, 0.35) + (255,))
    height = h * (0.78 if not badge else 0.7)
    pose = Pose(mouth=mood, eyes="happy" if mood == "laugh" else "open",
                arm_front=-150 if mood in ("open", "laugh") else -20)
    if mood == "laugh":
        pose.mouth = "open"
    draw_figure(c, who, w / 2, h / 2 + height * 0.5, height, pose, facing)
    return c.finish()
