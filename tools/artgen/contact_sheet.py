"""One labelled overview picture of the whole set, for judging the look at a glance."""

from PIL import Image, ImageDraw

import paint

CELL_W, CELL_H, THUMB = 150, 150, 118
COLUMNS = 16


def _label(name, fnt, draw, width):
    """Shortens a long name from the left so its file part stays readable."""
    text = name
    while draw.textlength(text, font=fnt) > width and len(text) > 4:
        text = text[1:]
    return text if text == name else "…" + text[1:]


def write(items, path):
    rows = (len(items) + COLUMNS - 1) // COLUMNS
    sheet = Image.new("RGB", (COLUMNS * CELL_W, rows * CELL_H + 40), (246, 240, 228))
    draw = ImageDraw.Draw(sheet)
    fnt = paint.font(11)
    draw.text((10, 8), "Asset set: %d pictures (images and sheet frames), scaled to fit" % len(items),
              font=paint.font(20), fill=paint.INK)
    checker = Image.new("RGB", (THUMB, THUMB), (255, 255, 255))
    cd = ImageDraw.Draw(checker)
    for y in range(0, THUMB, 8):
        for x in range(0, THUMB, 8):
            if (x // 8 + y // 8) % 2:
                cd.rectangle([x, y, x + 7, y + 7], fill=(222, 222, 228))
    for i, (name, img) in enumerate(items):
        cx, cy = (i % COLUMNS) * CELL_W, (i // COLUMNS) * CELL_H + 40
        sheet.paste(checker, (cx + (CELL_W - THUMB) // 2, cy + 4))
        t = img.copy()
        t.thumbnail((THUMB, THUMB), Image.LANCZOS)
        ox = cx + (CELL_W - t.width) // 2
        oy = cy + 4 + (THUMB - t.height) // 2
        sheet.paste(t, (ox, oy), t)
        label = _label(name, fnt, draw, CELL_W - 6)
        draw.text((cx + CELL_W // 2, cy + THUMB + 8), label, font=fnt, fill=paint.INK, anchor="mt")
        draw.text((cx + CELL_W // 2, cy + THUMB + 21), "%dx%d" % (img.width // 2, img.height // 2), font=fnt,
                  fill=(130, 120, 130), anchor="mt")
    sheet = sheet.quantize(256, method=Image.MEDIANCUT, dither=Image.NONE)
    sheet.save(path, "PNG", optimize=True)
