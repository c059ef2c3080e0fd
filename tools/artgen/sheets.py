"""Packs a sheet's frames into one texture and writes its property list (format 2 layout:
"frames" with frame / offset / rotated / sourceSize, "metadata" naming the texture)."""

import math
from xml.sax.saxutils import escape

from PIL import Image

PAD = 2  # transparent pixels round every frame, so filtering never bleeds a neighbour in


def pack(sizes):
    """Shelf packing. Returns (width, height, [(x, y)]) for the sizes in the given order."""
    area = sum((w + PAD) * (h + PAD) for w, h in sizes)
    widest = max(w for w, _ in sizes) + 2 * PAD
    width = 64
    while width < widest or width * width < area * 1.1:
        width *= 2
    order = sorted(range(len(sizes)), key=lambda i: (-sizes[i][1], -sizes[i][0], i))
    pos = [None] * len(sizes)
    x, y, shelf = PAD, PAD, 0
    for i in order:
        w, h = sizes[i]
        if x + w + PAD > width:
            x, y, shelf = PAD, y + shelf + PAD, 0
        pos[i] = (x, y)
        x += w + PAD
        shelf = max(shelf, h)
    height = y + shelf + PAD
    height = (height + 3) // 4 * 4
    return width, height, pos


def build(sheet, frames, images):
    sizes = [img.size for img in images]
    width, height, pos = pack(sizes)
    tex = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    for img, (x, y) in zip(images, pos):
        tex.paste(img, (x, y))
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
        '<plist version="1.0">',
        "<dict>",
        "    <key>frames</key>",
        "    <dict>",
    ]
    for f, (w, h), (x, y) in sorted(zip(frames, sizes, pos), key=lambda t: t[0]["name"]):
        lines += [
            "        <key>%s</key>" % escape(f["name"]),
            "        <dict>",
            "            <key>frame</key>",
            "            <string>{{%d,%d},{%d,%d}}</string>" % (x, y, w, h),
            "            <key>offset</key>",
            "            <string>{0,0}</string>",
            "            <key>rotated</key>",
            "            <false/>",
            "            <key>sourceColorRect</key>",
            "            <string>{{0,0},{%d,%d}}</string>" % (w, h),
            "            <key>sourceSize</key>",
            "            <string>{%d,%d}</string>" % (w, h),
            "        </dict>",
        ]
    lines += [
        "    </dict>",
        "    <key>metadata</key>",
        "    <dict>",
        "        <key>format</key>",
        "        <integer>2</integer>",
        "        <key>realTextureFileName</key>",
        "        <string>%s</string>" % escape(sheet["texture"]),
        "        <key>size</key>",
        "        <string>{%d,%d}</string>" % (width, height),
        "        <key>textureFileName</key>",
        "        <string>%s</string>" % escape(sheet["texture"]),
        "    </dict>",
        "</dict>",
        "</plist>",
        "",
    ]
    return tex, "\n".join(lines).encode("utf-8")
