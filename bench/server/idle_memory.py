#!/usr/bin/env python3
"""Memory that idle keep-alive connections make the server hold after each fetched the browser
build's module: the server's resident size after one fetch, then after COUNT connections that
each fetched it once and stay open.

    bench/server/idle_memory.py BINARY [COUNT]     # COUNT defaults to 2000

The site is a stand-in (index.html and a 944 KB module of random bytes, so no compressed
variant is smaller). Every reply is checked (status 200, the whole body) before any figure is
printed; a wrong one ends the run without figures. Needs `ulimit -n` above COUNT + 100.
"""
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import time

MODULE = "game.0123456789ab.wasm"
MODULE_BYTES = 944 * 1024


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no VmRSS")


def fetch(sock, target, expected):
    """One keep-alive GET on `sock`; the body must be `expected` bytes with status 200."""
    sock.sendall(f"GET {target} HTTP/1.1\r\nHost: bench\r\n\r\n".encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("connection closed before the reply")
        head += chunk
    header, _, body = head.partition(b"\r\n\r\n")
    status = header.split(b" ", 2)[1]
    length = int(re.search(rb"\r\ncontent-length: *(\d+)", header, re.I).group(1))
    got = len(body)
    while got < length:
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise RuntimeError("connection closed inside the body")
        got += len(chunk)
    if status != b"200" or length != expected or got != length:
        raise RuntimeError(f"bad reply: status {status!r}, {got} of {length} bytes")


def main():
    binary = os.path.realpath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
    settings = os.path.join(root, "resources", "data.txt")
    if not os.path.exists(settings):
        settings = os.path.join(root, "tests", "server", "fixtures", "data.txt")
    with tempfile.TemporaryDirectory() as work:
        site = os.path.join(work, "site")
        os.mkdir(site)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write("<!doctype html>page")
        rng = random.Random(7)
        with open(os.path.join(site, MODULE), "wb") as f:
            f.write(bytes(rng.getrandbits(8) for _ in range(MODULE_BYTES)))
        args = [binary, "serve", "--listen", "127.0.0.1:0", "--db", os.path.join(work, "b.db"),
                "--settings", settings, "--access-log", "off", "--web-root", site]
        help_text = subprocess.run([binary, "--help"], capture_output=True, text=True).stdout
        if "--max-connections-per-address" in help_text:
            # Every connection comes from 127.0.0.1 here.
            args += ["--max-connections-per-address", str(count + 10)]
        server = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True)
        held = []
        try:
            line = server.stdout.readline()
            port = int(line.rsplit(":", 1)[1]) if line.startswith("listening on") else 0
            if not port:
                raise RuntimeError("server did not start")
            first = socket.create_connection(("127.0.0.1", port))
            fetch(first, "/play/" + MODULE, MODULE_BYTES)
            first.close()
            time.sleep(0.3)
            before = rss_mb(server.pid)
            for _ in range(count):
                s = socket.create_connection(("127.0.0.1", port))
                fetch(s, "/play/" + MODULE, MODULE_BYTES)
                held.append(s)
            time.sleep(0.3)
            after = rss_mb(server.pid)
            print(f"{count} idle keep-alive connections after a {MODULE_BYTES // 1024} KB fetch "
                  f"each: server RSS {before:.0f} MB before, {after:.0f} MB after "
                  f"(+{after - before:.0f} MB, {(after - before) * 1024 / count:.1f} KB a "
                  f"connection)")
        finally:
            for s in held:
                s.close()
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
