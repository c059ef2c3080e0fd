#!/usr/bin/python3
"""Packs the browser build into one folder the game server serves under /play/.

Every file but index.html gets a content hash in its name (so it can be cached for a year),
and every file that shrinks is also written pre-compressed (.br and .gz beside it). The CJK
font is cut down to the characters the game can show and written as WOFF2. The manifest
tells the page where each resource went, which files the first screen needs before it starts
(boot) and in which order the later screens' files are loaded in the background (later).
"""

import argparse
import gzip
import hashlib
import json
import os
import re
import shutil
import sys

import brotli
from fontTools import subset
from fontTools.ttLib import TTCollection

FONT_SOURCES = [
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
]
# The game's Chinese is traditional; the collection holds one face per region.
FONT_FACE_NAME = "Noto Sans CJK TC"

COMPRESSIBLE = {".js", ".css", ".json", ".wasm", ".html", ".txt", ".plist", ".md", ".svg"}
# Files of the first screen: the intro, the settings document it reads at launch and the
# button sound every screen preloads.
BOOT_PATTERNS = [r"/09_intro/", r"^data\.txt$", r"sfx_1_general-button\.mp3$"]
# Later screens in the order a player meets them; the rest follows.
LATER_ORDER = ["02_cover", "mainMenu", "setting", "ranking", "enemyInfo", "08_game_battle",
               "battleGamePlay", "newPuzzle", "bg_game", "pause", "quit", "battleResult",
               "07_winlose", "win", "lose", "newCollection", "character", "collectionGallery"]
# A first-screen file that only one language shows: "1" Chinese, "2" English (the store's
# Language values). The page loads the other language's ones after the first frame.
BOOT_LANGUAGE = [(re.compile(r"(^|/)cn_|_cn\.png$"), "1"), (re.compile(r"(^|/)eng?_|_en\.png$"), "2")]
SKIP = re.compile(r"(^|/)\.|^fonts/|^text/tuning\.md$")


def digest(data):
    return hashlib.sha256(data).hexdigest()[:12]


def write_variants(path, data):
    """Writes data and, when they are smaller, its brotli and gzip forms. Returns the size
    a browser that accepts brotli transfers."""
    with open(path, "wb") as f:
        f.write(data)
    best = len(data)
    if os.path.splitext(path)[1] in COMPRESSIBLE:
        br = brotli.compress(data, quality=11)
        gz = gzip.compress(data, compresslevel=9, mtime=0)
        if len(br) < len(data) * 0.95:
            with open(path + ".br", "wb") as f:
                f.write(br)
            best = min(best, len(br))
        if len(gz) < len(data) * 0.95:
            with open(path + ".gz", "wb") as f:
                f.write(gz)
    return best


class Site:
    def __init__(self, out):
        self.out = out
        self.transfer = {}  # url -> bytes a brotli-accepting browser transfers

    def add(self, folder, stem, ext, data):
        url = f"{folder}/{stem}.{digest(data)}{ext}"
        os.makedirs(os.path.join(self.out, folder), exist_ok=True)
        self.transfer[url] = write_variants(os.path.join(self.out, url), data)
        return url


def shown_characters(root, resources):
    """Every character the game can put in a label: its source texts, the settings document
    and the long texts, plus printable ASCII and the common full-width punctuation."""
    chars = set(chr(c) for c in range(0x20, 0x7F))
    chars.update("，。！？：；、「」『』（）《》〈〉…—～・“”‘’％＋－／")
    sources = []
    for folder in ("Classes", "platform"):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            sources += [os.path.join(dirpath, n) for n in names if n.endswith((".cpp", ".h"))]
    page = os.path.join(root, "web", "page")
    sources += [os.path.join(page, n) for n in os.listdir(page) if n.endswith((".js", ".html"))]
    sources.append(os.path.join(resources, "data.txt"))
    text_dir = os.path.join(resources, "text")
    if os.path.isdir(text_dir):
        sources += [os.path.join(text_dir, n) for n in os.listdir(text_dir) if n.endswith(".txt")]
    for path in sources:
        with open(path, encoding="utf-8", errors="ignore") as f:
            chars.update(c for c in f.read() if ord(c) >= 0x20)
    # Digits and letters in their full-width forms appear in scores and names.
    chars.update(chr(c) for c in range(0xFF01, 0xFF5F))
    return "".join(sorted(chars))


def subset_font(text):
    source = next((p for p in FONT_SOURCES if os.path.exists(p)), None)
    if not source:
        sys.exit("pack_site: the CJK font is missing (Debian: fonts-noto-cjk)")
    collection = TTCollection(source, lazy=True)
    index = next((i for i, f in enumerate(collection.fonts)
                  if f["name"].getDebugName(4) == FONT_FACE_NAME), 0)
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["kern", "liga", "palt", "vert"]
    options.name_IDs = [1, 2, 4]
    options.hinting = False
    options.font_number = index
    font = subset.load_font(source, options, dontLoadGlyphNames=True)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    tmp = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"pb-font-{os.getpid()}.woff2")
    subset.save_font(font, tmp, options)
    with open(tmp, "rb") as f:
        data = f.read()
    os.remove(tmp)
    return data


def later_rank(rel):
    for i, key in enumerate(LATER_ORDER):
        if key in rel:
            return (i, rel)
    return (len(LATER_ORDER), rel)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--wasm", required=True)
    ap.add_argument("--resources", required=True)
    ap.add_argument("--page", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    out = args.out
    tmp_out = out + ".new"
    shutil.rmtree(tmp_out, ignore_errors=True)
    os.makedirs(tmp_out)
    site = Site(tmp_out)

    files, dirs, boot, later = {}, {}, [], []
    for dirpath, dirnames, names in os.walk(args.resources):
        dirnames.sort()
        for name in sorted(names):
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, args.resources)
            if SKIP.search(rel) or not os.path.isfile(full):
                continue
            with open(full, "rb") as f:
                data = f.read()
            stem, ext = os.path.splitext(name)
            url = site.add("r", re.sub(r"[^A-Za-z0-9_-]", "_", stem), ext, data)
            path = "/res/" + rel
            files[path] = [url, len(data)]
            parts = rel.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                dirs["/res/" + "/".join(parts[:i])] = 1
            (boot if any(re.search(p, rel) for p in BOOT_PATTERNS) else later).append(path)
    later.sort(key=lambda p: later_rank(p[5:]))

    page = {}
    with open(args.wasm, "rb") as f:
        wasm_url = site.add("a", "game", ".wasm", f.read())
    font_url = site.add("a", "font", ".woff2", subset_font(shown_characters(args.root, args.resources)))
    crypto = "/usr/share/javascript/cryptojs/components/"
    parts = []
    for part in ("core-min.js", "lib-typedarrays-min.js", "md5-min.js", "sha1-min.js",
                 "sha256-min.js"):
        path = os.path.join(crypto, part)
        if not os.path.exists(path):
            sys.exit("pack_site: the digest library is missing (Debian: libjs-cryptojs)")
        with open(path, "rb") as f:
            parts.append(f.read())
    page["digest.js"] = site.add("a", "digest", ".js", b"\n;\n".join(parts))
    for name in ("loader.js", "style.css"):
        with open(os.path.join(args.page, name), "rb") as f:
            stem, ext = os.path.splitext(name)
            page[name] = site.add("a", stem, ext, f.read())

    def language_of(path):
        return next((lang for pattern, lang in BOOT_LANGUAGE if pattern.search(path)), None)
    boot_language = {"1": [], "2": []}
    for p in list(boot):
        lang = language_of(p)
        if lang:
            boot.remove(p)
            boot_language[lang].append(p)
    # The first screen a player sees is in one language; count the larger of the two.
    boot_bytes = sum(site.transfer[files[p][0]] for p in boot) + max(
        sum(site.transfer[files[p][0]] for p in paths) for paths in boot_language.values())
    manifest = {"wasm": wasm_url, "font": font_url, "files": files, "dirs": dirs,
                "boot": boot, "bootLanguage": boot_language, "later": later}
    first = [wasm_url, font_url, page["digest.js"], page["loader.js"], page["style.css"]]
    boot_bytes += sum(site.transfer[u] for u in first)
    manifest["bootBytes"] = boot_bytes  # without the manifest and the page themselves
    page["manifest.json"] = site.add("a", "manifest", ".json",
                                     json.dumps(manifest, separators=(",", ":")).encode())

    with open(os.path.join(args.page, "index.html"), encoding="utf-8") as f:
        html = f.read()
    for name, url in page.items():
        html = html.replace(f"@{name}@", url)
    if re.search(r"@[\w.]+@", html):
        sys.exit("pack_site: index.html names a file that was not packed")
    index_size = write_variants(os.path.join(tmp_out, "index.html"), html.encode("utf-8"))

    first_screen = boot_bytes + index_size + site.transfer[page["manifest.json"]]
    summary = {
        "wasmBytes": os.path.getsize(args.wasm),
        "wasmTransferBytes": site.transfer[wasm_url],
        "fontTransferBytes": site.transfer[font_url],
        "firstScreenTransferBytes": first_screen,
        "bootFiles": len(boot),
        "laterFiles": len(later),
        "totalTransferBytes": sum(site.transfer.values()) + index_size,
    }
    with open(os.path.join(tmp_out, "site.json"), "w") as f:
        json.dump(summary, f, indent=1)

    shutil.rmtree(out, ignore_errors=True)
    os.rename(tmp_out, out)
    print(f"pack_site: {out}: first screen {first_screen / 1e6:.2f} MB transferred "
          f"(wasm {summary['wasmTransferBytes'] / 1e3:.0f} kB, font "
          f"{summary['fontTransferBytes'] / 1e3:.0f} kB), {len(later)} files loaded later")


if __name__ == "__main__":
    main()
