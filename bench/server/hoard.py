#!/usr/bin/env python3
"""One address holding every connection slot while another makes requests: how many of the
other's requests are answered.

    bench/server/hoard.py BINARY [SLOTS] [REQUESTS]     # defaults 120 and 200

The server runs with --max-connections SLOTS (and, where it has the option, no per-address
cap, so that the hoarder can reach every slot). The hoarder (127.0.0.2) opens SLOTS keep-alive
connections, makes one request on each, and reopens (with a request) every one the server
closes. The player (127.0.0.1) then makes REQUESTS requests, one connection each. A request
counts as answered only with status 200 and the whole body.
"""
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading


def request(sock, target, close):
    extra = "Connection: close\r\n" if close else ""
    sock.sendall(f"GET {target} HTTP/1.1\r\nHost: bench\r\n{extra}\r\n".encode())
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return 0
        data += chunk
    header, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"\r\ncontent-length: *(\d+)", header, re.I)
    if not m:
        return 0
    while len(body) < int(m.group(1)):
        chunk = sock.recv(4096)
        if not chunk:
            return 0
        body += chunk
    return int(header.split(b" ", 2)[1])


def hoarded(port):
    """A connection from 127.0.0.2 that made a request and got its answer, or None."""
    try:
        s = socket.socket()
        s.bind(("127.0.0.2", 0))
        s.settimeout(2)
        s.connect(("127.0.0.1", port))
        if request(s, "/healthz", False) == 200:
            return s
        s.close()
    except OSError:
        pass
    return None


def main():
    binary = os.path.realpath(sys.argv[1])
    slots = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    requests = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
    settings = os.path.join(root, "tests", "server", "fixtures", "data.txt")
    with tempfile.TemporaryDirectory() as work:
        args = [binary, "serve", "--listen", "127.0.0.1:0", "--db", os.path.join(work, "b.db"),
                "--settings", settings, "--access-log", "off", "--max-connections", str(slots)]
        help_text = subprocess.run([binary, "--help"], capture_output=True, text=True).stdout
        if "--max-connections-per-address" in help_text:
            args += ["--max-connections-per-address", "100000"]
        server = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True)
        stop = threading.Event()
        held = []
        try:
            line = server.stdout.readline()
            if not line.startswith("listening on"):
                raise RuntimeError("server did not start")
            port = int(line.rsplit(":", 1)[1])
            held = [hoarded(port) for _ in range(slots)]
            at_first = sum(s is not None for s in held)
            reopened = [0]

            def refill():
                while not stop.is_set():
                    live = [s for s in held if s is not None]
                    ready = select.select(live, [], [], 0.02)[0] if live else []
                    budget = 16
                    for i, s in enumerate(held):
                        if stop.is_set() or budget == 0:
                            break
                        if s is not None and s not in ready:
                            continue
                        if s is not None:
                            s.close()
                        held[i] = hoarded(port)
                        reopened[0] += 1
                        budget -= 1

            hoarder = threading.Thread(target=refill)
            hoarder.start()
            answered = 0
            for _ in range(requests):
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                        answered += request(s, "/healthz", True) == 200
                except OSError:
                    pass
            stop.set()
            hoarder.join()
            print(f"{slots} slots, {at_first} held by one address: {answered} of {requests} "
                  f"requests from another answered ({reopened[0]} hoarded connections reopened)")
        finally:
            stop.set()
            for s in held:
                if s is not None:
                    s.close()
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
