"""Drawing primitives shared by every recipe: a supersampled canvas, the palette, gradients,
soft shapes and text set in the CJK font.

Everything is drawn at SS times the final pixel size and reduced at the end, because Pillow's
shape drawing has no antialiasing of its own.
"""

import math
import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

SS = 3

# One palette for the whole set, so that screens made of many files still look like one game.
INK = (62, 45, 70)
CREAM = (255, 248, 232)
PAPER = (250, 237, 208)
PAPER_DARK = (226, 200, 158)
CORAL = (240, 106, 96)
RED = (222, 64, 70)
SUN = (255, 200, 64)
ORANGE = (255, 150, 60)
LEAF = (108, 190, 92)
TEAL = (48, 176, 170)
SKY = (112, 186, 238)
BLUE = (64, 120, 214)
NAVY = (44, 60, 118)
PLUM = (150, 92, 186)
PINK = (244, 132, 176)
GREY = (150, 150, 160)
WHITE = (255, 255, 255)
BROWN = (150, 98, 60)
SKIN = (255, 214, 178)

COLOURS = {
    "ink": INK, "cream": CREAM, "paper": PAPER, "paperdark": PAPER_DARK, "coral": CORAL,
    "red": RED, "sun": SUN, "yellow": SUN, "orange": ORANGE, "leaf": LEAF, "green": LEAF,
    "teal": TEAL, "sky": SKY, "blue": BLUE, "navy": NAVY, "plum": PLUM, "purple": PLUM,
    "pink": PINK, "grey": GREY, "white": WHITE, "brown": BROWN, "skin": SKIN,
}

FONT_CANDIDATES = [
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
]
# Face 3 of the Noto CJK collections is Traditional Chinese, the script of the "_cn" texts.
FONT_FACE = 3
_font_cache = {}


def colour(value, alpha=255):
    """A palette name, or an [r, g, b] list, as an RGBA tuple."""
    if isinstance(value, str):
        rgb = COLOURS[value]
    else:
        rgb = tuple(value[:3])
    return (rgb[0], rgb[1], rgb[2], alpha)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def lighter(c, t=0.35):
    return mix(c, WHITE, t)


def darker(c, t=0.3):
    return mix(c, (0, 0, 0), t)


def font_path():
    for path in FONT_CANDIDATES:
        if os.path.exists(path):
            return path
    raise SystemExit("artgen: the Noto CJK font is missing (install fonts-noto-cjk)")


def font(size):
    size = max(4, int(size))
    if size not in _font_cache:
        _font_cache[size] = ImageFont.truetype(font_path(), size, index=FONT_FACE)
    return _font_cache[size]


class Canvas:
    """An RGBA picture of w x h final pixels, drawn at SS times that size."""

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), fill)
        self.draw = ImageDraw.Draw(self.img, "RGBA")

    # Coordinates below are final pixels; y grows downwards as in every image format.
    @staticmethod
    def s(v):
        return int(round(v * SS))

    def box(self, b):
        return [self.s(b[0]), self.s(b[1]), self.s(b[2]), self.s(b[3])]

    def _blend(self, colours, bbox, fn, grow=0):
        """Runs fn(draw, dx, dy). Translucent colours are drawn on a scratch layer and laid over
        the picture, because Pillow replaces RGBA pixels instead of blending into them."""
        if all(c is None or len(c) < 4 or c[3] == 255 for c in colours):
            fn(self.draw, 0, 0)
            return
        g = int(grow) + 2
        x0, y0 = max(0, int(bbox[0]) - g), max(0, int(bbox[1]) - g)
        x1, y1 = min(self.img.width, int(bbox[2]) + g + 1), min(self.img.height, int(bbox[3]) + g + 1)
        if x1 <= x0 or y1 <= y0:
            return
        tmp = Image.new("RGBA", (x1 - x0, y1 - y0), (0, 0, 0, 0))
        fn(ImageDraw.Draw(tmp), -x0, -y0)
        self.img.alpha_composite(tmp, (x0, y0))

    def rrect(self, b, r, fill=None, outline=None, width=0):
        b = self.box(b)
        if b[2] <= b[0] or b[3] <= b[1]:
            return
        r = min(self.s(r), (b[2] - b[0]) // 2, (b[3] - b[1]) // 2)
        w = self.s(width)
        self._blend([fill, outline], b, lambda d, dx, dy: d.rounded_rectangle(
            [b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy], r, fill=fill, outline=outline, width=w))

    def ellipse(self, b, fill=None, outline=None, width=0):
        b = self.box(b)
        if b[2] <= b[0] or b[3] <= b[1]:
            return
        w = self.s(width)
        self._blend([fill, outline], b, lambda d, dx, dy: d.ellipse(
            [b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy], fill=fill, outline=outline, width=w))

    def circle(self, cx, cy, r, fill=None, outline=None, width=0):
        self.ellipse((cx - r, cy - r, cx + r, cy + r), fill, outline, width)

    def poly(self, pts, fill=None, outline=None, width=0):
        p = [(self.s(x), self.s(y)) for x, y in pts]
        xs, ys = [q[0] for q in p], [q[1] for q in p]
        w = self.s(width)

        def fn(d, dx, dy):
            q = [(x + dx, y + dy) for x, y in p]
            d.polygon(q, fill=fill)
            if outline and width:
                d.line(q + [q[0]], fill=outline, width=w, joint="curve")
        self._blend([fill, outline], (min(xs), min(ys), max(xs), max(ys)), fn, w)

    def line(self, pts, fill, width):
        p = [(self.s(x), self.s(y)) for x, y in pts]
        xs, ys = [q[0] for q in p], [q[1] for q in p]
        w = max(1, self.s(width))
        self._blend([fill], (min(xs), min(ys), max(xs), max(ys)), lambda d, dx, dy: d.line(
            [(x + dx, y + dy) for x, y in p], fill=fill, width=w, joint="curve"), w)

    def arc(self, b, start, end, fill, width):
        bb = self.box(b)
        w = max(1, self.s(width))
        self._blend([fill], bb, lambda d, dx, dy: d.arc(
            [bb[0] + dx, bb[1] + dy, bb[2] + dx, bb[3] + dy], start, end, fill=fill, width=w))

    def chord(self, b, start, end, fill, outline=None, width=0):
        bb = self.box(b)
        w = self.s(width)
        self._blend([fill, outline], bb, lambda d, dx, dy: d.chord(
            [bb[0] + dx, bb[1] + dy, bb[2] + dx, bb[3] + dy], start, end, fill=fill, outline=outline, width=w))

    def paste(self, other, x, y):
        """Lays another canvas (or an SS-scaled RGBA image) over this one at final pixels x, y."""
        img = other.img if isinstance(other, Canvas) else other
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        layer.paste(img, (self.s(x), self.s(y)))
        self.img = Image.alpha_composite(self.img, layer)
        self.draw = ImageDraw.Draw(self.img, "RGBA")

    def overlay(self, img):
        self.img = Image.alpha_composite(self.img, img)
        self.draw = ImageDraw.Draw(self.img, "RGBA")

    def vgradient(self, b, top, bottom, r=0):
        """A vertical gradient inside box b, optionally with rounded corners."""
        b = self.box(b)
        w, h = max(1, b[2] - b[0]), max(1, b[3] - b[1])
        grad = Image.linear_gradient("L").resize((w, h))
        top_img = Image.new("RGBA", (w, h), top)
        bot_img = Image.new("RGBA", (w, h), bottom)
        g = Image.composite(bot_img, top_img, grad)
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).rounded_rectangle([0, 0, w - 1, h - 1], min(self.s(r), w // 2, h // 2), fill=255)
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        layer.paste(g, (b[0], b[1]), mask)
        self.overlay(layer)

    def shadow(self, draw_fn, dx=0, dy=2, blur=2, alpha=90):
        """Draws a soft drop shadow of whatever draw_fn(canvas) draws."""
        c = Canvas(self.w, self.h)
        draw_fn(c)
        a = c.img.split()[3].point(lambda v: v * alpha // 255)
        sh = Image.new("RGBA", c.img.size, INK + (0,))
        sh.putalpha(a)
        sh = sh.filter(ImageFilter.GaussianBlur(self.s(blur)))
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        layer.paste(sh, (self.s(dx), self.s(dy)))
        self.overlay(layer)

    def _text(self, xy, text, f, fill, stroke, sw, anchor, spacing, multiline=False):
        kw = dict(font=f, anchor=anchor, stroke_width=sw, spacing=spacing)
        if multiline:
            kw["align"] = "center"
        bbox = self.draw.multiline_textbbox(xy, text, **kw)
        self._blend([fill, stroke, (0, 0, 0, 0)], bbox, lambda d, dx, dy: d.multiline_text(
            (xy[0] + dx, xy[1] + dy), text, fill=fill, stroke_fill=stroke, **kw), sw)

    def text(self, cx, cy, text, size, fill, stroke=None, stroke_width=0, anchor="mm", spacing=0.25):
        f = font(self.s(size))
        self._text((self.s(cx), self.s(cy)), text, f, fill, stroke,
                   self.s(stroke_width) if stroke else 0, anchor, self.s(size * spacing))

    def fit_size(self, b, text, stroke=None, stroke_width=0, max_size=None, spacing=0.25):
        """The largest size (in steps of 0.5) at which text fits box b."""
        bw, bh = b[2] - b[0], b[3] - b[1]
        size = max_size or bh
        while size > 4:
            f = font(self.s(size))
            sw = self.s(stroke_width * size / (max_size or bh)) if stroke else 0
            l, t, r, btm = self.draw.multiline_textbbox((0, 0), text, font=f, stroke_width=sw,
                                                        spacing=self.s(size * spacing))
            if r - l <= self.s(bw) and btm - t <= self.s(bh):
                break
            size -= 0.5
        return size

    def fit_text(self, b, text, fill, stroke=None, stroke_width=0, max_size=None, spacing=0.25):
        """Sets text as large as it fits in box b, centred."""
        bh = b[3] - b[1]
        size = self.fit_size(b, text, stroke, stroke_width, max_size, spacing)
        f = font(self.s(size))
        sw = self.s(stroke_width * size / (max_size or bh)) if stroke else 0
        cx, cy = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
        self._text((self.s(cx), self.s(cy)), text, f, fill, stroke, sw, "mm", self.s(size * spacing), True)
        return size

    def finish(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)


def star_points(cx, cy, r_out, r_in, n=5, rot=-90):
    pts = []
    for i in range(n * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def regular_points(cx, cy, r, n, rot=-90):
    return [(cx + r * math.cos(math.radians(rot + i * 360 / n)),
             cy + r * math.sin(math.radians(rot + i * 360 / n))) for i in range(n)]


def rotated(img, degrees, center=None):
    """An SS-scaled RGBA layer turned about center (default its middle), counter-clockwise."""
    return img.rotate(degrees, resample=Image.BICUBIC, expand=False, center=center)


def with_alpha(img, factor):
    r, g, b, a = img.split()
    a = a.point(lambda v: int(v * factor))
    return Image.merge("RGBA", (r, g, b, a))
