#!/usr/bin/python3
"""Figures of the browser build in headless Chromium on a phone-sized touch screen, served by
the real game server on 127.0.0.1: the module's size and what the first screen transfers,
the time from navigation to the first intro frame (a fresh profile each run, so nothing is
cached), and what one battle frame costs the page (the game's frame plus the canvas calls).

Appends "name value" lines to --out (bench/run's figures.txt)."""

import argparse
import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "web"))
import webgame  # noqa: E402


def first_screen(server, workdir):
    """Navigation to the first frame in ms, and the bytes transferred until then."""
    b = webgame.Browser(workdir)
    try:
        b.open_game(server.url + "/play/")
        ms = b.js("return window.pb.firstFrameMs")
        intro = b.dump()
        if not any("09_intro/" in i for i in webgame.images(intro)):
            raise RuntimeError("the first frame is not the intro")
        transferred = b.js("""
            const t = window.pb.firstFrameMs;
            const nav = performance.getEntriesByType('navigation')[0];
            let bytes = nav ? nav.transferSize : 0;
            for (const e of performance.getEntriesByType('resource'))
                if (e.responseEnd <= t) bytes += e.transferSize;
            return bytes;""")
        return ms, transferred
    finally:
        b.quit()


def battle_frame(server, workdir, frames):
    """Milliseconds one battle frame costs the page, drawn every time."""
    b = webgame.Browser(workdir)
    try:
        b.open_game(server.url + "/play/")
        time.sleep(2)
        b.tap_layout(160, 240)
        b.wait("the menu", lambda: "MainMenuScene" in webgame.scene_classes(b.dump()))
        time.sleep(1.5)
        b.tap_layout(160, 115)
        b.wait("the briefing", lambda: "BossInfoScene" in webgame.scene_classes(b.dump()))
        time.sleep(1.0)
        b.tap_layout(268, 65)
        b.wait("the battle", lambda: "GameLayer" in webgame.scene_classes(b.dump())
               and not b.dump()["transition"])
        b.advance(4)  # past the ready overlay: the board is in play
        drawn = b.js("return window.pb.drawn")
        cost = b.js("return window.pb.frameCost(arguments[0])", frames)
        if b.js("return window.pb.drawn") - drawn < frames:
            raise RuntimeError("the measured frames were not all drawn")
        if "GameLayer" not in webgame.scene_classes(b.dump()):
            raise RuntimeError("the battle left the screen while measuring")
        return cost
    finally:
        b.quit()


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--server", required=True)
    ap.add_argument("--site", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    with open(os.path.join(args.site, "site.json")) as f:
        site = json.load(f)
    lines = [f"web_wasm_bytes {site['wasmBytes']}",
             f"web_wasm_transfer_bytes {site['wasmTransferBytes']}",
             f"web_first_screen_packed_bytes {site['firstScreenTransferBytes']}",
             f"web_total_transfer_bytes {site['totalTransferBytes']}"]
    with tempfile.TemporaryDirectory(prefix="pb-web-bench-") as workdir:
        server = webgame.Server(args.server, args.site, workdir)
        try:
            runs = [first_screen(server, workdir) for _ in range(args.runs)]
            ms = statistics.median(r[0] for r in runs)
            transferred = max(r[1] for r in runs)
            lines += [f"web_first_frame_ms {ms:.1f}", f"web_first_screen_bytes {transferred}"]
            cost = statistics.median(battle_frame(server, workdir, 120) for _ in range(2))
            lines.append(f"web_battle_frame_ms {cost:.3f}")
        finally:
            server.stop()
    with open(args.out, "a") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
