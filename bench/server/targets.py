#!/usr/bin/env python3
"""Writes signed request targets for the load runs (the checksum needs MD5, which wrk's Lua lacks).

targets.py ranking PLAYERS COUNT [SEED]  ranking lists of random existing players
targets.py scores FIRST_ID COUNT BASE [SPREAD]  score submissions, each a new best for a distinct
    player: player FIRST_ID + n gets BASE + n (mod SPREAD when given), signed with the key that
    seed-players gives that player (targets are good for the server's signature window, minutes)
targets.py login EMAIL PASSWORD UDID APPKEY
"""
import hashlib
import hmac
import random
import sys
import time
import urllib.parse


def md5(text):
    return hashlib.md5(text.encode()).hexdigest().upper()


def sha256(text):
    return hashlib.sha256(text.encode()).hexdigest().upper()


def signed(api, query, key, at_ms):
    """The query signed as the game signs it, with the key of a seeded player."""
    query += f"&t={at_ms}"
    text = f"POST\n/client/drux/api/api.php\n{query}\n"
    mac = hmac.new(sha256(key).encode(), text.encode(), hashlib.sha256).hexdigest().upper()
    return f"{api}{query}&sig={mac}"


def main():
    kind = sys.argv[1]
    api = "/client/drux/api/api.php?"
    if kind == "ranking":
        players, count = int(sys.argv[2]), int(sys.argv[3])
        rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 7)
        for _ in range(count):
            i = rng.randint(1, players)
            print(f"{api}f=getDRUXRanking&id={i}&score=0&checksum={md5(f'{i}00')}&ref=drux")
    elif kind == "scores":
        first, count, base = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
        spread = int(sys.argv[5]) if len(sys.argv) > 5 else count
        now = int(time.time() * 1000)
        for n in range(count):
            i, s = first + n, base + n % spread
            query = f"f=getDRUXRanking&id={i}&score={s}&checksum={md5(f'{i}{s}{s}')}"
            print(signed(api, query, sha256(f"seeded player {i}"), now + n))
    elif kind == "login":
        email, password, udid, key = sys.argv[2:6]
        digest = hashlib.sha1(password.encode()).hexdigest().upper()
        enc = urllib.parse.quote(email, safe="@._-~")
        print(f"{api}f=loginDRUX&email={enc}&password={digest}&udid={udid}&checksum={md5(udid + key)}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
