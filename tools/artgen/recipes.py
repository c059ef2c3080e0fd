"""The small pictures: tiles, texts and digits, buttons, icons, panels and bars.

Each recipe takes the picture's size in pixels and the manifest entry's "art" object and
returns an RGBA image of exactly that size.
"""

import math
from PIL import Image

from paint import (BLUE, CORAL, CREAM, GREY, INK, LEAF, NAVY, ORANGE, PAPER, PAPER_DARK, PINK,
                   PLUM, RED, SKY, SUN, TEAL, WHITE, Canvas, colour, darker, lighter, mix,
                   regular_points, star_points)

# Six tile types: each differs in colour and in outline shape, so that colour-blind players can
# tell them apart; attack types carry a blade, the two defence types (4 and 5) a shield.
TILES = {
    1: dict(col=RED, shape="circle", mark="blade"),
    2: dict(col=SUN, shape="star", mark="blade"),
    3: dict(col=LEAF, shape="triangle", mark="blade"),
    4: dict(col=BLUE, shape="square", mark="shield"),
    5: dict(col=PLUM, shape="hexagon", mark="shield"),
    6: dict(col=ORANGE, shape="diamond", mark="blade"),
}


def _shape_points(shape, cx, cy, r):
    if shape == "star":
        return star_points(cx, cy, r * 1.08, r * 0.62, 5)
    if shape == "triangle":
        return regular_points(cx, cy + r * 0.18, r * 1.12, 3)
    if shape == "square":
        return None
    if shape == "hexagon":
        return regular_points(cx, cy, r * 1.02, 6, -90)
    if shape == "diamond":
        return [(cx, cy - r * 1.05), (cx + r * 0.92, cy), (cx, cy + r * 1.05), (cx - r * 0.92, cy)]
    return None


def _gem(c, shape, cx, cy, r, col, outline_w):
    ink = INK + (255,)
    hi = lighter(col, 0.45) + (255,)
    base = col + (255,)
    if shape == "circle":
        c.circle(cx, cy, r, fill=base, outline=ink, width=outline_w)
        c.ellipse((cx - r * 0.6, cy - r * 0.72, cx + r * 0.2, cy - r * 0.12), fill=hi)
    elif shape == "square":
        c.rrect((cx - r * 0.9, cy - r * 0.9, cx + r * 0.9, cy + r * 0.9), r * 0.25, fill=base,
                outline=ink, width=outline_w)
        c.rrect((cx - r * 0.68, cy - r * 0.7, cx + r * 0.1, cy - r * 0.38), r * 0.12, fill=hi)
    else:
        pts = _shape_points(shape, cx, cy, r)
        c.poly(pts, fill=base, outline=ink, width=outline_w)
        inner = _shape_points(shape, cx - r * 0.05, cy - r * 0.08, r * 0.55)
        c.poly(inner, fill=mix(col, WHITE, 0.25) + (255,))


def _mark(c, mark, cx, cy, r):
    ink = INK + (220,)
    white = WHITE + (245,)
    if mark == "blade":
        # a short sword, point up-right
        pts = [(cx - r * 0.38, cy + r * 0.38), (cx + r * 0.3, cy - r * 0.3)]
        c.line(pts, ink, r * 0.26)
        c.line(pts, white, r * 0.15)
        c.line([(cx - r * 0.48, cy + r * 0.14), (cx - r * 0.14, cy + r * 0.48)], ink, r * 0.16)
    else:
        s = r * 0.42
        pts = [(cx - s, cy - s * 0.9), (cx + s, cy - s * 0.9), (cx + s, cy), (cx, cy + s * 1.1), (cx - s, cy)]
        c.poly(pts, fill=white, outline=ink, width=r * 0.09)
        c.line([(cx, cy - s * 0.7), (cx, cy + s * 0.8)], INK + (150,), r * 0.07)


def tile(w, h, art):
    t = TILES[art["type"]]
    variant = art.get("variant", "normal")
    level = art.get("level", 3)
    c = Canvas(w, h)
    cx, cy = w / 2, h / 2
    r = min(w, h) * 0.4
    if variant == "hint":
        for i, a in ((1.0, 70), (0.9, 120)):
            c.circle(cx, cy, r * 1.22 * i, fill=SUN[:3] + (a,))
        c.circle(cx, cy, r * 1.2, outline=WHITE + (255,), width=r * 0.12)
    if variant == "combo":
        n = 6 + 2 * level
        burst = r * (1.0 + 0.1 * level)
        c.poly(star_points(cx, cy, burst * 1.2, burst * 0.7, n, -90 + 7 * level),
               fill=lighter(t["col"], 0.6) + (230,))
        c.poly(star_points(cx, cy, burst * 0.95, burst * 0.5, n, -90 + 7 * level + 180 / n),
               fill=WHITE + (230,))
    _gem(c, t["shape"], cx, cy, r, t["col"], max(1.2, r * 0.1))
    _mark(c, t["mark"], cx, cy + (r * 0.05 if t["shape"] == "triangle" else 0), r * 0.75)
    if variant == "combo":
        for i in range(level - 1):
            a = math.radians(i * 360 / max(1, level - 1) + 20 * level)
            c.poly(star_points(cx + math.cos(a) * r * 1.05, cy + math.sin(a) * r * 1.05, r * 0.22,
                               r * 0.08, 4, 0), fill=WHITE + (255,))
    return c.finish()


TEXT_STYLES = {
    # fill, outline, outline width (fraction of height), shadow
    "title": (WHITE, INK, 0.09, True),
    "caption": (WHITE, INK, 0.1, False),
    "label": (INK, None, 0, False),
    "dark": (NAVY, CREAM, 0.06, False),
    "warm": (CORAL, WHITE, 0.09, False),
    "gold": (SUN, INK, 0.1, True),
}


def text(w, h, art):
    style = art.get("style", "caption")
    c = Canvas(w, h)
    fill, stroke, sw, shadow = TEXT_STYLES[style]
    if "color" in art:
        fill = colour(art["color"])[:3]
    pad = max(1, h * 0.08)
    box = (pad, pad, w - pad, h - pad)
    if art.get("plate"):
        pc = colour(art["plate"])[:3]
        c.rrect((0.5, 0.5, w - 0.5, h - 0.5), h * 0.3, fill=pc + (255,), outline=INK + (255,), width=max(1, h * 0.06))
        c.rrect((h * 0.12, h * 0.12, w - h * 0.12, h * 0.45), h * 0.2, fill=lighter(pc, 0.35) + (160,))
        box = (h * 0.3, h * 0.12, w - h * 0.3, h - h * 0.12)
    if art.get("ribbon"):
        rc = colour(art["ribbon"])[:3]
        notch = h * 0.25
        c.poly([(0, h * 0.2), (notch, h * 0.5), (0, h * 0.8), (w * 0.12, h * 0.8), (w * 0.12, h * 0.2)],
               fill=darker(rc, 0.25) + (255,), outline=INK + (255,), width=max(1, h * 0.04))
        c.poly([(w, h * 0.2), (w - notch, h * 0.5), (w, h * 0.8), (w * 0.88, h * 0.8), (w * 0.88, h * 0.2)],
               fill=darker(rc, 0.25) + (255,), outline=INK + (255,), width=max(1, h * 0.04))
        c.rrect((w * 0.07, h * 0.06, w * 0.93, h * 0.88), h * 0.12, fill=rc + (255,), outline=INK + (255,), width=max(1, h * 0.05))
        box = (w * 0.12, h * 0.12, w * 0.88, h * 0.82)
    size_hint = (box[3] - box[1])
    if shadow:
        # The shadow's offset follows the size the text is set at, not the height of the
        # picture: long text shrunk into a wide banner would otherwise show a second, ghost
        # line of text under it.
        size = c.fit_size(box, art["text"], stroke + (255,) if stroke else None, size_hint * sw)
        dx, dy = size * 0.05, size * 0.07
        c.fit_text((box[0] + dx, box[1] + dy, box[2] + dx, box[3] + dy),
                   art["text"], INK + (120,), INK + (120,), size_hint * sw)
    c.fit_text(box, art["text"], fill + (255,), (stroke + (255,)) if stroke else None, size_hint * sw)
    return c.finish()


DIGIT_STYLES = {
    "atk": (CORAL, INK),
    "def": (SKY, INK),
    "time": (WHITE, INK),
    "result": (NAVY, WHITE),
    "help": (SUN, INK),
    "rank": (WHITE, NAVY),
}


# Digit styles drawn condensed: the win overlay places the score's hundreds and tens only 6
# units apart, so these digits keep to the middle 6 of their 10 units, at full height.
NARROW_DIGITS = ("atk", "def")


def digit(w, h, art):
    style = art.get("style", "atk")
    fill, stroke = DIGIT_STYLES[style]
    c = Canvas(w, h)
    c.fit_text((0, 0, w, h * 0.98), str(art["digit"]), fill + (255,), stroke + (255,), h * 0.14, max_size=h * 1.15)
    img = c.finish()
    if style in NARROW_DIGITS:
        narrow = max(1, int(round(w * 0.58)))
        squeezed = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        squeezed.paste(img.resize((narrow, h), Image.LANCZOS), ((w - narrow) // 2, 0))
        img = squeezed
    return img


def button(w, h, art):
    col = colour(art.get("color", "yellow"))[:3]
    pressed = art.get("pressed", False)
    dim = art.get("dim", False)
    if dim:
        col = mix(col, (200, 200, 205), 0.65)
    if pressed:
        col = darker(col, 0.12)
    c = Canvas(w, h)
    shape = art.get("shape", "plain")
    lw = max(1.2, min(w, h) * 0.05)
    ink = INK + (255,)
    r = min(w, h) * (0.22 if shape != "round" else 0.5)
    depth = 0 if pressed else max(1.5, h * 0.06)
    body = (lw / 2, lw / 2, w - lw / 2, h - lw / 2 - depth)
    if shape == "round":
        s = min(w, h) - lw
        body = ((w - s) / 2, (h - s) / 2, (w + s) / 2, (h + s) / 2 - depth)
    c.rrect((body[0], body[1] + depth, body[2], body[3] + depth), r, fill=darker(col, 0.3) + (255,), outline=ink, width=lw)
    c.rrect(body, r, fill=col + (255,), outline=ink, width=lw)
    c.vgradient((body[0] + lw, body[1] + lw, body[2] - lw, (body[1] + body[3]) / 2), lighter(col, 0.5) + (200,),
                lighter(col, 0.1) + (40,), r * 0.8)
    if shape == "tag":
        # a luggage tag: a punched hole with a string loop at the top
        hx, hy = w / 2, body[1] + h * 0.1
        c.circle(hx, hy, h * 0.045, fill=CREAM + (255,), outline=ink, width=lw * 0.6)
    if art.get("text"):
        fc = INK if art.get("dark_text") or dim else WHITE
        st = None if art.get("dark_text") or dim else INK + (255,)
        bh = body[3] - body[1]
        c.fit_text((body[0] + bh * 0.25, body[1] + bh * 0.12, body[2] - bh * 0.25, body[3] - bh * 0.12),
                   art["text"], fc + (255,), st, bh * 0.07)
    if art.get("icon"):
        bh = body[3] - body[1]
        _icon_into(c, art["icon"], (body[0] + body[2]) / 2, (body[1] + body[3]) / 2, bh * 0.32, WHITE)
    return c.finish()


def _icon_into(c, name, cx, cy, r, col=WHITE):
    ink = INK + (255,)
    lw = max(1.0, r * 0.16)
    fill = col + (255,)
    if name in ("back", "next"):
        d = -1 if name == "back" else 1
        pts = [(cx - d * r * 0.8, cy - r * 0.35), (cx + d * r * 0.05, cy - r * 0.35), (cx + d * r * 0.05, cy - r * 0.8),
               (cx + d * r * 0.9, cy), (cx + d * r * 0.05, cy + r * 0.8), (cx + d * r * 0.05, cy + r * 0.35),
               (cx - d * r * 0.8, cy + r * 0.35)]
        c.poly(pts, fill=fill, outline=ink, width=lw)
    elif name == "instruction":
        c.rrect((cx - r * 0.9, cy - r * 0.75, cx + r * 0.9, cy + r * 0.75), r * 0.15, fill=fill, outline=ink, width=lw)
        c.line([(cx, cy - r * 0.7), (cx, cy + r * 0.7)], ink, lw)
        for i in range(3):
            y = cy - r * 0.35 + i * r * 0.32
            c.line([(cx - r * 0.7, y), (cx - r * 0.2, y)], INK + (160,), lw * 0.6)
            c.line([(cx + r * 0.2, y), (cx + r * 0.7, y)], INK + (160,), lw * 0.6)
    elif name == "cross":
        for a, b in (((-1, -1), (1, 1)), ((-1, 1), (1, -1))):
            p = [(cx + a[0] * r * 0.6, cy + a[1] * r * 0.6), (cx + b[0] * r * 0.6, cy + b[1] * r * 0.6)]
            c.line(p, ink, r * 0.5)
            c.line(p, fill, r * 0.3)
    elif name == "tick":
        p = [(cx - r * 0.65, cy), (cx - r * 0.15, cy + r * 0.5), (cx + r * 0.7, cy - r * 0.55)]
        c.line(p, ink, r * 0.5)
        c.line(p, fill, r * 0.3)
    elif name == "pause":
        for d in (-1, 1):
            c.rrect((cx + d * r * 0.35 - r * 0.17, cy - r * 0.55, cx + d * r * 0.35 + r * 0.17, cy + r * 0.55), r * 0.08,
                    fill=fill, outline=ink, width=lw * 0.6)
    elif name == "question":
        c.text(cx, cy, "?", r * 1.6, fill, ink, r * 0.12)
    elif name == "plus":
        for p in ([(cx - r * 0.6, cy), (cx + r * 0.6, cy)], [(cx, cy - r * 0.6), (cx, cy + r * 0.6)]):
            c.line(p, ink, r * 0.45)
            c.line(p, fill, r * 0.26)
    elif name == "sword":
        p = [(cx - r * 0.7, cy + r * 0.7), (cx + r * 0.6, cy - r * 0.6)]
        c.line(p, ink, r * 0.42)
        c.line(p, (230, 236, 246, 255), r * 0.26)
        c.line([(cx - r * 0.85, cy + r * 0.2), (cx - r * 0.2, cy + r * 0.85)], ink, r * 0.3)
        c.line([(cx - r * 0.8, cy + r * 0.25), (cx - r * 0.25, cy + r * 0.8)], SUN + (255,), r * 0.16)
    elif name == "shield":
        s = r * 0.85
        pts = [(cx - s, cy - s * 0.85), (cx, cy - s * 1.05), (cx + s, cy - s * 0.85), (cx + s * 0.9, cy + s * 0.1),
               (cx, cy + s * 1.05), (cx - s * 0.9, cy + s * 0.1)]
        c.poly(pts, fill=SKY + (255,), outline=ink, width=lw)
        c.poly(star_points(cx, cy, s * 0.45, s * 0.2), fill=WHITE + (255,))


def icon(w, h, art):
    name = art["icon"]
    c = Canvas(w, h)
    cx, cy, r = w / 2, h / 2, min(w, h) * 0.42
    ink = INK + (255,)
    lw = max(1.0, r * 0.1)
    if name in ("back", "next", "instruction", "cross", "tick", "plus", "sword", "shield", "pause", "question"):
        col = colour(art.get("color", "white"))[:3]
        if art.get("disc"):
            dc = colour(art["disc"])[:3]
            c.circle(cx, cy, r * 1.1, fill=dc + (255,), outline=ink, width=lw)
            c.circle(cx, cy - r * 0.1, r * 0.9, fill=lighter(dc, 0.2) + (255,))
            _icon_into(c, name, cx, cy, r * 0.7, col)
        else:
            _icon_into(c, name, cx, cy, r, col)
    elif name == "close":
        col = colour(art.get("disc", "coral"))[:3]
        c.circle(cx, cy, r * 1.1, fill=col + (255,), outline=ink, width=lw * 1.4)
        _icon_into(c, "cross", cx, cy, r * 0.7, WHITE)
    elif name == "coffee":
        c.ellipse((cx - r * 0.95, cy + r * 0.45, cx + r * 0.95, cy + r * 0.85), fill=CREAM + (255,), outline=ink, width=lw)
        c.rrect((cx - r * 0.65, cy - r * 0.3, cx + r * 0.55, cy + r * 0.65), r * 0.25, fill=CORAL + (255,), outline=ink, width=lw)
        c.arc((cx + r * 0.3, cy - r * 0.1, cx + r * 0.95, cy + r * 0.45), 270, 90, ink, lw * 1.8)
        c.ellipse((cx - r * 0.55, cy - r * 0.38, cx + r * 0.45, cy - r * 0.15), fill=(110, 70, 40, 255))
        for i in (-1, 0, 1):
            x = cx + i * r * 0.3
            c.arc((x - r * 0.15, cy - r * 0.95, x + r * 0.15, cy - r * 0.45), 90, 270, WHITE + (220,), lw)
    elif name == "devil":
        for d in (-1, 1):
            c.poly([(cx + d * r * 0.4, cy - r * 0.5), (cx + d * r * 0.95, cy - r * 1.0), (cx + d * r * 0.75, cy - r * 0.25)],
                   fill=RED + (255,), outline=ink, width=lw)
        c.circle(cx, cy + r * 0.1, r * 0.8, fill=PLUM + (255,), outline=ink, width=lw)
        for d in (-1, 1):
            c.poly([(cx + d * r * 0.1, cy - r * 0.05), (cx + d * r * 0.5, cy - r * 0.15), (cx + d * r * 0.35, cy + r * 0.15)], fill=SUN + (255,))
        c.arc((cx - r * 0.35, cy + r * 0.1, cx + r * 0.35, cy + r * 0.55), 20, 160, ink, lw)
    elif name == "clock":
        red = art.get("red", False)
        face = (255, 220, 216) if red else CREAM
        rim = RED if red else TEAL
        for d in (-1, 1):
            c.circle(cx + d * r * 0.62, cy - r * 0.7, r * 0.3, fill=rim + (255,), outline=ink, width=lw)
        c.circle(cx, cy + r * 0.05, r * 0.95, fill=rim + (255,), outline=ink, width=lw)
        c.circle(cx, cy + r * 0.05, r * 0.75, fill=face + (255,))
        if art.get("hands", True):
            c.line([(cx, cy + r * 0.05), (cx, cy - r * 0.45)], ink, lw * 1.2)
            c.line([(cx, cy + r * 0.05), (cx + r * 0.35, cy + r * 0.2)], ink, lw * 1.2)
    elif name in ("light_on", "light_off"):
        on = name == "light_on"
        col = SUN if on else (120, 110, 130)
        if on:
            c.circle(cx, cy, r * 1.15, fill=SUN + (90,))
        c.circle(cx, cy, r * 0.8, fill=col + (255,), outline=ink, width=lw)
        c.circle(cx - r * 0.25, cy - r * 0.25, r * 0.25, fill=(255, 255, 255, 200 if on else 80))
    elif name == "select":
        c.rrect((lw, lw, w - lw, h - lw), min(w, h) * 0.4, outline=CORAL + (255,), width=lw * 1.6)
        c.poly(star_points(w - h * 0.25, h * 0.25, h * 0.22, h * 0.09), fill=SUN + (255,), outline=ink, width=lw * 0.5)
    elif name == "ring":
        c.ellipse((lw, lw, w - lw, h - lw), outline=CORAL + (255,), width=lw * 1.3)
    elif name == "add":
        c.circle(cx, cy, r, fill=LEAF + (255,), outline=ink, width=lw)
        _icon_into(c, "plus", cx, cy, r * 0.7, WHITE)
    elif name == "atk":
        c.circle(cx, cy, r, fill=CORAL + (255,), outline=ink, width=lw)
        _icon_into(c, "sword", cx, cy, r * 0.75)
    elif name == "def":
        c.circle(cx, cy, r, fill=BLUE + (255,), outline=ink, width=lw)
        _icon_into(c, "shield", cx, cy, r * 0.75)
    else:
        raise ValueError("unknown icon %r" % name)
    return c.finish()


def panel(w, h, art):
    style = art.get("style", "paper")
    c = Canvas(w, h)
    ink = INK + (255,)
    m = max(2.0, min(w, h) * 0.02)
    if style in ("paper", "poppaper", "paper_collection"):
        r = min(w, h) * 0.06
        c.shadow(lambda s: s.rrect((m, m * 2, w - m, h - m), r, fill=(0, 0, 0, 255)), 0, m, m, 90)
        c.rrect((m, m, w - m, h - m * 2), r, fill=PAPER + (255,), outline=ink, width=m * 0.9)
        # The gallery's detail paper carries a description box 247 units wide over a paper of
        # 290: its inner border sits nearer the edge so the text stays inside it.
        inset = m * 2.6 if style == "paper_collection" else m * 4
        c.rrect((inset, inset, w - inset, h - inset - m), r * 0.6, outline=PAPER_DARK + (255,), width=m * 0.6)
        step = h / 14
        y = h * 0.3
        while y < h * 0.82:
            c.line([(m * 7, y), (w - m * 7, y)], PAPER_DARK[:3] + (90,), m * 0.35)
            y += step
        # tape at the top
        c.poly([(w * 0.38, -m), (w * 0.62, -m), (w * 0.6, m * 5), (w * 0.4, m * 5)], fill=(255, 236, 150, 200))
    elif style == "top":
        c.vgradient((0, 0, w, h), NAVY + (255,), darker(NAVY, 0.25) + (255,))
        c.line([(0, h - 1), (w, h - 1)], SUN + (255,), 2)
    elif style == "row":
        col = colour(art.get("color", "cream"))[:3]
        c.rrect((m, m, w - m, h - m), h * 0.25, fill=col + (255,), outline=mix(col, INK, 0.4) + (255,), width=m * 0.8)
    elif style == "counter":
        c.rrect((m, m, w - m, h - m), h * 0.45, fill=NAVY + (230,), outline=SUN + (255,), width=m)
    else:
        raise ValueError("unknown panel %r" % style)
    return c.finish()


def bar(w, h, art):
    style = art["style"]
    c = Canvas(w, h)
    ink = INK + (255,)
    r = h * 0.5
    lw = max(1.0, h * 0.12)
    if style in ("hp_zero", "empty"):
        c.rrect((0.5, 0.5, w - 0.5, h - 0.5), r, fill=(70, 60, 80, 255), outline=ink, width=lw)
        c.rrect((lw * 1.5, lw * 1.5, w - lw * 1.5, h * 0.45), r * 0.6, fill=(255, 255, 255, 40))
    else:
        col = LEAF if style == "hp_full" else SUN
        c.rrect((0.5, 0.5, w - 0.5, h - 0.5), r, fill=col + (255,), outline=ink, width=lw)
        c.rrect((lw * 1.5, lw * 1.2, w - lw * 1.5, h * 0.45), r * 0.6, fill=lighter(col, 0.55) + (200,))
    return c.finish()


def line(w, h, art):
    c = Canvas(w, h)
    style = art.get("style", "dots")
    if style == "dots":
        step = h * 3
        x = h
        while x < w - h / 2:
            c.circle(x, h / 2, h * 0.42, fill=WHITE + (230,))
            x += step
    else:
        c.rrect((w * 0.2, 0, w * 0.8, h), w * 0.3, fill=colour(art.get("color", "paperdark"))[:3] + (255,))
    return c.finish()
