#!/usr/bin/env python3
"""Checks the packaged settings document and the disclaimer texts.

Usage: check_content.py [RESOURCES_DIR]   (default: the resources/ folder of this checkout)
Exit status 0 when everything holds, 1 with one line per problem otherwise.

The packaged document is the game's stand-in for every broken or missing number, so it must
be right itself: a typo here (a number outside the shared limits, a missing text, a duplicated
key that silently replaces an earlier one) only shows up as a wrong battle or an empty popup
on a phone. This script is the gate in front of that.
"""

import json
import os
import re
import sys

STEMS = ["4eyes", "bear", "board", "cd", "cellphone", "coffee", "convex", "desk",
         "egg", "girl", "gorilla", "isir", "monster", "shield", "trophy", "truck"]

# The number keys with their limits and packaged values: the table the game and the server
# share (common/include/pbcommon/SettingsLimits.h), read from its rows.
LIMITS_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common",
                             "include", "pbcommon", "SettingsLimits.h")
TABLE_ROW = re.compile(r'\{"(\w+)", (-?\d+), (-?\d+), (-?\d+), (true|false)\}')


def read_table(path):
    with open(path, encoding="utf-8") as f:
        rows = TABLE_ROW.findall(f.read())
    if not rows:
        raise SystemExit("%s: no rows of the number table found" % path)
    return [(k, int(lo), int(hi), int(packaged)) for k, lo, hi, packaged, _ in rows]


TABLE = read_table(LIMITS_HEADER)
NUMBER_KEYS = [k for k, _, _, _ in TABLE]
TEXT_KEYS = ([s + "-ch" for s in STEMS] + [s + "-en" for s in STEMS]
             + ["enemyinfo_%d_ch" % n for n in (1, 2, 3)]
             + ["enemyinfo_%d_en" % n for n in (1, 2, 3)])
ALL_KEYS = NUMBER_KEYS + TEXT_KEYS

# Inclusive ranges: the table's, and for the packaged document the multipliers' one-digit
# images and the balance of the helpers (2 to 4).
LIMITS = {k: (lo, hi) for k, lo, hi, _ in TABLE}
PACKAGED = {k: packaged for k, _, _, packaged in TABLE}
MULTIPLIERS = ["eyeDEF", "girlATK", "girlDEF", "gorillaATK", "gorillaDEF"]
for _k in MULTIPLIERS:
    LIMITS[_k] = (2, 4)

# A very busy round: the three-digit attack/defence displays must still hold it.
BUSY_ROUND_TILES = 200
DISPLAY_MAX = 999

# (max characters) for the popup label (16 pt, 247 x 120) and the briefing label (12 pt).
COLLECTION_MAX = {"ch": 60, "en": 160}
BRIEFING_MAX = {"ch": 80, "en": 220}

# (paragraphs, target length in characters without line breaks); a 15 % band either way.
DISCLAIMERS = {"disclaimer_zh.txt": (4, 670, "ch"), "disclaimer_en.txt": (3, 1500, "en")}
DISCLAIMER_BAND = 0.15

# Simplified-only forms of characters these texts are likely to use; the game's Chinese is
# Traditional throughout, and a stray simplified character is an easy slip when editing.
SIMPLIFIED_ONLY = set("这们说时会对发为间样门东车长开关见机动实现点无与过战击护钱员业证书"
                      "号电话脑账户设语听读写记热爱鸡义务买卖图纸宝盘镜厅馆议锁调审办"
                      "盖罚伪贪觉还让认识进选举测验报纪录")

CJK = re.compile(r"[\u3400-\u9fff\uf900-\ufaff]")

# The box and font of the two labels, for the optional measured fit.
BOX_W, BOX_H, LINE_SPACING = 247, 120, 1.25
FONT_CANDIDATES = ["/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"]


class Report:
    def __init__(self):
        self.problems = []

    def fail(self, where, message):
        self.problems.append("%s: %s" % (where, message))


def read_utf8(path, report):
    try:
        raw = open(path, "rb").read()
    except OSError as e:
        report.fail(path, "cannot read (%s)" % e.strerror)
        return None
    if raw.startswith(b"\xef\xbb\xbf"):
        report.fail(path, "starts with a byte-order mark")
        raw = raw[3:]
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        report.fail(path, "not UTF-8 at byte %d" % e.start)
        return None
    if "\r" in text:
        report.fail(path, "contains carriage returns")
    return text


def check_chinese(where, text, report):
    if not CJK.search(text):
        report.fail(where, "Chinese text has no Chinese characters")
    bad = sorted(set(text) & SIMPLIFIED_ONLY)
    if bad:
        report.fail(where, "simplified characters %s" % "".join(bad))


def check_english(where, text, report):
    if CJK.search(text):
        report.fail(where, "English text contains Chinese characters")


def check_settings(path, report):
    text = read_utf8(path, report)
    if text is None:
        return {}
    pairs_seen = []

    def keep_pairs(pairs):
        pairs_seen.append(pairs)
        return dict(pairs)

    try:
        doc = json.loads(text, object_pairs_hook=keep_pairs)
    except ValueError as e:
        report.fail(path, "not valid JSON (%s)" % e)
        return {}
    if not isinstance(doc, dict) or not isinstance(doc.get("setting_drux"), dict):
        report.fail(path, 'top level must be an object with the object "setting_drux"')
        return {}
    # The reader keeps the last of duplicated names, so a repeated key hides the first silently.
    for pairs in pairs_seen:
        names = [n for n, _ in pairs]
        for name in sorted({n for n in names if names.count(n) > 1}):
            report.fail(path, 'member "%s" appears %d times' % (name, names.count(name)))

    settings = doc["setting_drux"]
    order = list(settings.keys())
    missing = [k for k in ALL_KEYS if k not in settings]
    extra = [k for k in order if k not in ALL_KEYS]
    for k in missing:
        report.fail(path, 'key "%s" is missing' % k)
    for k in extra:
        report.fail(path, 'unknown key "%s"' % k)
    known_order = [k for k in order if k in ALL_KEYS]
    if not missing and known_order != ALL_KEYS:
        first = next(i for i, (a, b) in enumerate(zip(known_order, ALL_KEYS)) if a != b)
        report.fail(path, 'keys out of order from "%s" (expected "%s")'
                    % (known_order[first], ALL_KEYS[first]))

    values = {}
    for k in ALL_KEYS:
        entry = settings.get(k)
        if entry is None:
            continue
        where = '%s "%s"' % (os.path.basename(path), k)
        if not isinstance(entry, dict) or "value" not in entry:
            report.fail(where, 'must be an object with a "value"')
            continue
        v = entry["value"]
        if k in NUMBER_KEYS:
            if isinstance(v, bool) or not isinstance(v, int):
                report.fail(where, "must be a JSON integer, found %r" % (v,))
                continue
        elif not isinstance(v, str) or not v.strip():
            report.fail(where, "must be a non-empty JSON string")
            continue
        values[k] = v
    return values


def check_numbers(values, report):
    for k, (lo, hi) in LIMITS.items():
        if k not in values:
            continue
        v = values[k]
        if v < lo or (hi is not None and v > hi):
            report.fail('"%s"' % k, "%d is outside %d..%s" % (v, lo, hi if hi is not None else "∞"))
        elif v != PACKAGED[k]:
            report.fail('"%s"' % k, "%d, but the table of limits has %d as the packaged value"
                        % (v, PACKAGED[k]))
    for n in (1, 2, 3):
        base, spread = values.get("ENEMYATK_%d" % n), values.get("ENEMYATK_RAND_%d" % n)
        if base is not None and spread is not None and base + spread - 1 > DISPLAY_MAX:
            report.fail('"ENEMYATK_%d"' % n, "the strongest roll %d passes %d"
                        % (base + spread - 1, DISPLAY_MAX))
    rates = [values[k] for k in MULTIPLIERS if k in values]
    if rates and max(rates) * BUSY_ROUND_TILES > DISPLAY_MAX:
        report.fail("multipliers", "%d tiles at x%d pass the %d of the displays"
                    % (BUSY_ROUND_TILES, max(rates), DISPLAY_MAX))


def check_texts(values, report):
    for k in TEXT_KEYS:
        if k not in values:
            continue
        lang = "ch" if k.endswith("ch") else "en"
        bound = (BRIEFING_MAX if k.startswith("enemyinfo") else COLLECTION_MAX)[lang]
        text = values[k]
        where = '"%s"' % k
        if len(text) > bound:
            report.fail(where, "%d characters, at most %d fit" % (len(text), bound))
        if "\n" in text or "\t" in text:
            report.fail(where, "line breaks or tabs break the label's own wrapping")
        (check_chinese if lang == "ch" else check_english)(where, text, report)


def wrapped_lines(text, font, width):
    # Latin words break at blanks, Chinese characters anywhere: close to what the label does.
    tokens, word = [], ""
    for ch in text:
        if CJK.match(ch) or ord(ch) >= 0x3000:
            if word:
                tokens.append(word)
                word = ""
            tokens.append(ch)
        elif ch == " ":
            tokens.append(word + ch)
            word = ""
        else:
            word += ch
    if word:
        tokens.append(word)
    lines, current = 0, ""
    for t in tokens:
        if current and font.getlength((current + t).rstrip()) > width:
            lines += 1
            current = t
        else:
            current += t
    return lines + (1 if current else 0)


def check_fit(values, report):
    """Measures the labels with the game's font when Pillow and the font are at hand."""
    try:
        from PIL import ImageFont
    except ImportError:
        return "skipped (no Pillow)"
    font_path = next((p for p in FONT_CANDIDATES if os.path.exists(p)), None)
    if font_path is None:
        return "skipped (no font)"
    fonts = {}
    for k in TEXT_KEYS:
        if k not in values:
            continue
        size = 12 if k.startswith("enemyinfo") else 16
        font = fonts.setdefault(size, ImageFont.truetype(font_path, size))
        lines = wrapped_lines(values[k], font, BOX_W)
        if lines * size * LINE_SPACING > BOX_H:
            report.fail('"%s"' % k, "needs %d lines of %d pt, the %d-unit box holds %d"
                        % (lines, size, BOX_H, int(BOX_H // (size * LINE_SPACING))))
    return "measured"


def check_disclaimers(text_dir, report):
    for name, (paragraphs, target, lang) in DISCLAIMERS.items():
        path = os.path.join(text_dir, name)
        text = read_utf8(path, report)
        if text is None:
            continue
        body = text.strip("\n")
        if not body.strip():
            report.fail(name, "is empty")
            continue
        parts = body.split("\n\n")
        if len(parts) != paragraphs:
            report.fail(name, "%d paragraphs, expected %d" % (len(parts), paragraphs))
        for i, p in enumerate(parts, 1):
            if not p.strip() or "\n" in p or p != p.strip():
                report.fail(name, "paragraph %d is not one line separated by one blank line" % i)
        length = len(body.replace("\n", ""))
        lo, hi = int(target * (1 - DISCLAIMER_BAND)), int(target * (1 + DISCLAIMER_BAND))
        if not lo <= length <= hi:
            report.fail(name, "%d characters, expected about %d (%d..%d)" % (length, target, lo, hi))
        (check_chinese if lang == "ch" else check_english)(name, body, report)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    resources = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "resources")
    report = Report()
    values = check_settings(os.path.join(resources, "data.txt"), report)
    check_numbers(values, report)
    check_texts(values, report)
    fit = check_fit(values, report)
    check_disclaimers(os.path.join(resources, "text"), report)
    for p in report.problems:
        print(p)
    if report.problems:
        print("%d problem(s)" % len(report.problems))
        return 1
    print("content ok: %d keys, label fit %s" % (len(values), fit))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
