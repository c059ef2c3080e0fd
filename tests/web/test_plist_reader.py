#!/usr/bin/python3
"""The browser build's sprite-sheet reader (platform/backends/web/WebPlistReader.cpp, built for
wasm32-wasi as plist_dump.wasm and run under node's WASI) against Python's plistlib: every
sheet of the asset set reads to the same tree, and damaged copies (cut short, a tag broken,
an unknown element, text outside the root) are refused whole instead of read halfway."""

import argparse
import glob
import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile

RUNNER = r"""
const { WASI } = require('wasi');
const fs = require('fs');
const [wasm, dir, ...files] = process.argv.slice(1);
const wasi = new WASI({ version: 'preview1', args: ['plist_dump', ...files.map((f) => '/in/' + f)],
                        preopens: { '/in': dir }, returnOnExit: true });
WebAssembly.instantiate(fs.readFileSync(wasm), { wasi_snapshot_preview1: wasi.wasiImport })
  .then(({ instance }) => process.exit(wasi.start(instance)));
"""


def run_reader(node, wasm, folder, names):
    out = subprocess.run([node, "--no-warnings", "-e", RUNNER, wasm, folder, *names],
                         capture_output=True, timeout=120)
    out.stdout = out.stdout.decode("utf-8", "backslashreplace")
    out.stderr = out.stderr.decode("utf-8", "backslashreplace")
    if out.returncode != 0:
        raise SystemExit(f"the reader failed ({out.returncode}): {out.stderr}")
    return {os.path.basename(d["file"]): d["tree"] for d in map(json.loads, out.stdout.split("\n")[:-1])}


def damaged(text):
    """(name, bytes) of copies the reader must refuse."""
    cut = text.index("</dict>", len(text) // 2)
    yield "cut-short", text[:cut]
    yield "broken-tag", text.replace("<key>", "<key", 1)
    yield "unknown-element", text.replace("<string>", "<data>", 1).replace("</string>", "</data>", 1)
    yield "text-outside", text + "\nstray text"
    yield "unclosed-dict", text.replace("</dict>\n</plist>", "</plist>")
    yield "bad-entity", text.replace("<string>", "<string>&bogus;", 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--reader", required=True, help="plist_dump.wasm")
    ap.add_argument("--resources", required=True, help="the generated asset set")
    ap.add_argument("--node", default=shutil.which("node") or "/usr/bin/node")
    args = ap.parse_args()
    sheets = sorted(glob.glob(os.path.join(args.resources, "**", "*.plist"), recursive=True))
    if not sheets:
        print("no sheets found")
        return 1
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="pb-plist-") as work:
        expected, refused = {}, []
        for path in sheets:
            name = os.path.basename(path)
            shutil.copy(path, os.path.join(work, name))
            with open(path, "rb") as f:
                expected[name] = plistlib.load(f)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for kind, bad in damaged(text):
                bad_name = f"{kind}-{name}"
                with open(os.path.join(work, bad_name), "w", encoding="utf-8") as f:
                    f.write(bad)
                refused.append(bad_name)
        # Characters that need entities, and a sheet of our own with every value kind.
        sample = {"frames": {"a&b<c>.png": {"frame": "{{0,0},{2,2}}", "rotated": True}},
                  "metadata": {"format": 2, "size": 1.5, "offset": -3, "trimmed": False, "note": "é"}}
        with open(os.path.join(work, "sample.plist"), "wb") as f:
            plistlib.dump(sample, f)
        expected["sample.plist"] = sample
        got = run_reader(args.node, args.reader, work, list(expected) + refused)
        for name, tree in expected.items():
            if got.get(name) == json.loads(json.dumps(tree)):
                passed += 1
            else:
                failed += 1
                print(f"[FAIL] {name}: read differently from plistlib")
        for name in refused:
            if got.get(name, "missing") is None:
                passed += 1
            else:
                failed += 1
                print(f"[FAIL] {name}: a damaged sheet was read instead of refused")
    print(f"{len(sheets)} sheets and {len(refused)} damaged copies")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
