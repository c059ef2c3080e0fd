#!/usr/bin/env python3
"""Runs the game headless on a scenario and checks what it printed.

Each case is a function below: it runs the binary with a script in a fresh data directory and
asserts on the exit status, the dumps (one JSON object per stdout line) and stderr.
"""
import argparse
import json
import subprocess
import sys
import tempfile

TOP_LEVEL = ["time", "scene", "store", "alerts", "log", "sounds", "requests", "music",
             "effectsVolume"]


class Run:
    def __init__(self, status, dumps, stderr):
        self.status, self.dumps, self.stderr = status, dumps, stderr


def run(args, script, extra=()):
    with tempfile.TemporaryDirectory() as data:
        proc = subprocess.run(
            [args.game, "--headless", "--offline", "--seed", "7", "--data-dir", data,
             "--resources", args.resources, "--script", "-", *extra],
            input=script.encode(), capture_output=True, timeout=100)
    dumps = []
    for line in proc.stdout.decode().splitlines():
        try:
            dumps.append(json.loads(line))
        except json.JSONDecodeError as e:
            fail(f"stdout line is not JSON ({e}): {line[:200]}")
    return Run(proc.returncode, dumps, proc.stderr.decode(errors="replace"))


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def expect(cond, message):
    if not cond:
        fail(message)


def case_launch_dump(args):
    r = run(args, "launch\nadvance 1\ndump\n")
    expect(r.status == 0, f"exit status {r.status}; stderr: {r.stderr[-2000:]}")
    expect(len(r.dumps) == 1, f"expected one dump, got {len(r.dumps)}")
    d = r.dumps[0]
    for key in TOP_LEVEL:
        expect(key in d, f"dump lacks '{key}'")
    expect(abs(d["time"] - 1.0) < 1e-6, f"time {d['time']} after advance 1")
    expect(isinstance(d["scene"], dict) and "class" in d["scene"], "scene is not a node")
    for key in ("Language", "Music", "sound"):
        expect(d["store"].get(key) == {"kind": "string", "value": "1"},
               f"first launch should store {key} = '1', store is {d['store']}")


def case_bad_line(args):
    r = run(args, "launch\ndump\nfly to the moon\ndump\n")
    expect(r.status == 2, f"a line the driver does not understand must exit 2, got {r.status}")
    expect(len(r.dumps) == 1, "the run must stop at the bad line")
    expect("line 3" in r.stderr and "fly to the moon" in r.stderr,
           f"the message must name the line: {r.stderr}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--game", required=True)
    p.add_argument("--resources", required=True)
    p.add_argument("--case", required=True)
    p.add_argument("--dir", required=True)
    args = p.parse_args()
    globals()["case_" + args.case](args)
    print("ok", args.case)


if __name__ == "__main__":
    main()
