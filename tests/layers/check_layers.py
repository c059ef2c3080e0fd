#!/usr/bin/python3
"""Which layer may include which: every quoted #include of the tree is checked against the
table below, and the run fails naming each include that reaches a layer it may not.

usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

GAME_DIRS = ("startup", "board", "battle", "results", "online", "menus", "gallery", "briefing")

# (folder, prefixes its quoted includes may start with). A folder not listed is not checked;
# the first folder that matches a file wins, so deeper folders come first.
RULES = [
    ("common", ("pbcommon/",)),
    ("server/core", ("core/", "pbcommon/")),
    ("server/storage", ("core/", "storage/", "pbcommon/")),
    ("server/api", ("core/", "storage/", "api/", "pbcommon/")),
    ("server/http", ("core/", "api/", "http/", "pbcommon/")),
    ("server/cli", ("core/", "storage/", "api/", "http/", "cli/", "pbcommon/")),
    # The engine never includes the game, nor a backend its core and services.
    ("platform/core", ("platform/core/", "platform/actions/", "platform/services/", "pbcommon/")),
    ("platform/actions", ("platform/core/", "platform/actions/", "platform/services/",
                          "pbcommon/")),
    ("platform/services", ("platform/core/", "platform/services/", "pbcommon/")),
    ("platform/backends", ("platform/", "pbcommon/")),
    # The game sees the platform's own headers, never a backend.
    ("Classes", tuple(d + "/" for d in GAME_DIRS) + ("platform/core/", "platform/actions/",
                                                      "platform/services/", "pbcommon/")),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    root = sys.argv[1]
    bad = []
    checked = 0
    for folder, allowed in RULES:
        base = os.path.join(root, folder)
        for dirpath, _, names in os.walk(base):
            rel_dir = os.path.relpath(dirpath, root)
            # A deeper folder with a rule of its own is checked by that rule.
            owner = max((f for f, _ in RULES if rel_dir == f or rel_dir.startswith(f + "/")),
                        key=len)
            if owner != folder:
                continue
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                here = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        checked += 1
                        # A file's own neighbours, by bare name, are its own layer.
                        if "/" not in target or target.startswith(allowed):
                            continue
                        bad.append(f"{here}:{number}: {folder} includes \"{target}\"")
    for line in bad:
        print(line)
    print(f"check_layers: {checked} includes checked, {len(bad)} across a layer")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
