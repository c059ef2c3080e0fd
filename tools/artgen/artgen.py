#!/usr/bin/env python3
"""Writes the game's asset set (images, sprite sheets, sounds, font link) from the manifest.

    artgen.py --manifest resources/assets.json --out build/resources [--only GLOB]
              [--contact-sheet docs/assets-contact-sheet.png] [--jobs N]

Images and sheets go under <out>/iphoneHD/, sounds and the font under <out>/ itself, which is
where the game's resource lookup finds them. The output depends on nothing but the manifest and
this code: no clock, no network, fixed seeds.
"""

import argparse
import fnmatch
import io
import json
import multiprocessing
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image  # noqa: E402

import recipes  # noqa: E402
import scenes  # noqa: E402
import sheets  # noqa: E402
import sound  # noqa: E402

SCALE = 2
RESOURCE_DIR = "iphoneHD"

KINDS = {
    "tile": recipes.tile,
    "text": recipes.text,
    "digit": recipes.digit,
    "button": recipes.button,
    "icon": recipes.icon,
    "panel": recipes.panel,
    "bar": recipes.bar,
    "line": recipes.line,
    "scene": scenes.scene,
    "cloud": scenes.cloud,
    "glow": scenes.glow,
    "item": scenes.item,
    "portrait": scenes.portrait,
    "figure": scenes.figure,
    "fx": scenes.fx,
    "logo": scenes.logo,
    "story": scenes.story,
    "tutorial": scenes.tutorial,
}


class ManifestError(Exception):
    pass


def safe_name(name):
    """Refuses names that would write outside the output tree."""
    if not name or name.startswith("/") or "\\" in name or any(p in ("", ".", "..") for p in name.split("/")):
        raise ManifestError("unsafe asset name %r" % name)
    return name


def check_picture(entry, where):
    for key in ("name", "size", "art"):
        if key not in entry:
            raise ManifestError("%s: entry %r has no %r" % (where, entry.get("name"), key))
    safe_name(entry["name"])
    w, h = entry["size"]
    if not (isinstance(w, int) and isinstance(h, int) and 0 < w <= 4096 and 0 < h <= 4096):
        raise ManifestError("%s: %s has a bad size %r" % (where, entry["name"], entry["size"]))
    px = entry.get("px", [w * SCALE, h * SCALE])
    if px != [w * SCALE, h * SCALE]:
        raise ManifestError("%s: %s: px %r is not %d x the design size %r" % (where, entry["name"], px, SCALE, entry["size"]))
    if entry["art"].get("kind") not in KINDS:
        raise ManifestError("%s: %s has an unknown art kind %r" % (where, entry["name"], entry["art"].get("kind")))


def load_manifest(path):
    with open(path, encoding="utf-8") as f:
        m = json.load(f)
    for e in m.get("images", []):
        check_picture(e, "images")
    for s in m.get("sheets", []):
        safe_name(s["name"])
        safe_name(s["texture"])
        seen = set()
        for e in s["frames"]:
            check_picture(e, s["name"])
            if e["name"] in seen:
                raise ManifestError("%s: frame %s listed twice" % (s["name"], e["name"]))
            seen.add(e["name"])
    for e in m.get("sounds", []):
        safe_name(e["name"])
        if e.get("kind") not in ("music", "effect"):
            raise ManifestError("sound %s: kind must be music or effect" % e["name"])
    return m


def render(entry):
    w, h = entry["size"][0] * SCALE, entry["size"][1] * SCALE
    img = KINDS[entry["art"]["kind"]](w, h, entry["art"])
    if img.size != (w, h):
        raise ManifestError("%s: drawn %r, expected %r" % (entry["name"], img.size, (w, h)))
    return img


def _render_task(entry):
    img = render(entry)
    return entry["name"], img.mode, img.size, img.tobytes()


def _sound_task(args):
    entry, path = args
    sound.render(entry, path)
    return entry["name"]


def encode(img, name):
    """The file's bytes: PNG without any time or text chunk, or a plain baseline JPEG."""
    buf = io.BytesIO()
    if name.lower().endswith((".jpg", ".jpeg")):
        bg = Image.new("RGB", img.size, (255, 255, 255))
        bg.paste(img, mask=img.split()[3])
        bg.save(buf, "JPEG", quality=90, optimize=False, progressive=False)
    else:
        img.save(buf, "PNG", compress_level=6)
    return buf.getvalue()


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--only", action="append", help="render only names matching this pattern (repeatable)")
    ap.add_argument("--contact-sheet")
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    ap.add_argument("--no-sounds", action="store_true")
    args = ap.parse_args(argv)

    try:
        m = load_manifest(args.manifest)
    except (OSError, ManifestError, ValueError, KeyError, TypeError) as e:
        print("artgen: %s: %s" % (args.manifest, e), file=sys.stderr)
        return 1

    def wanted(name):
        return not args.only or any(fnmatch.fnmatchcase(name, p) for p in args.only)

    out = os.path.abspath(args.out)
    res = os.path.join(out, RESOURCE_DIR)
    # Start from an empty picture tree so that a name dropped from the manifest does not linger.
    if not args.only and os.path.isdir(res):
        shutil.rmtree(res)

    images = [e for e in m.get("images", []) if wanted(e["name"])]
    sheet_list = []
    for s in m.get("sheets", []):
        frames = [e for e in s["frames"] if wanted(e["name"]) or wanted(s["name"])]
        if frames:
            sheet_list.append((s, frames))
    tasks = list(images) + [f for _, frames in sheet_list for f in frames]
    sound_tasks = [] if args.no_sounds else [(e, os.path.join(out, e["name"])) for e in m.get("sounds", []) if wanted(e["name"])]

    try:
        with multiprocessing.get_context("fork").Pool(max(1, args.jobs)) as pool:
            pending_sounds = pool.map_async(_sound_task, sound_tasks, chunksize=1)
            rendered = pool.map(_render_task, tasks, chunksize=4)
            pending_sounds.get()
    except (ManifestError, ValueError, KeyError) as e:
        print("artgen: %s" % e, file=sys.stderr)
        return 1

    pictures = [Image.frombytes(mode, size, data) for _, mode, size, data in rendered]
    by_task = list(zip(tasks, pictures))
    contact = []
    for entry, img in by_task[:len(images)]:
        write_bytes(os.path.join(res, entry["name"]), encode(img, entry["name"]))
        contact.append((entry["name"], img))
    k = len(images)
    for s, frames in sheet_list:
        imgs = [img for _, img in by_task[k:k + len(frames)]]
        k += len(frames)
        texture, plist = sheets.build(s, frames, imgs)
        write_bytes(os.path.join(res, s["texture"]), encode(texture, s["texture"]))
        write_bytes(os.path.join(res, s["name"]), plist)
        contact.extend(("%s: %s" % (s["name"].replace(".plist", ""), f["name"]), img) for f, img in zip(frames, imgs))

    for f in m.get("fonts", []):
        if not wanted(f["name"]):
            continue
        src = next((p for p in f["source"] if os.path.exists(p)), None)
        if src is None:
            print("artgen: none of the font files %s exists" % f["source"], file=sys.stderr)
            return 1
        dst = os.path.join(out, safe_name(f["name"]))
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        if os.path.lexists(dst):
            os.remove(dst)
        os.symlink(src, dst)

    if args.contact_sheet:
        import contact_sheet
        contact_sheet.write(contact, args.contact_sheet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
