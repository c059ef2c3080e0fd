#!/usr/bin/env python3
"""Writes signed request targets for the load runs (the checksum needs MD5, which wrk's Lua lacks).

targets.py ranking PLAYERS COUNT [SEED]  ranking lists of random existing players
targets.py scores FIRST_ID COUNT BASE [SPREAD]  score submissions, each a new best for a distinct
    player: player FIRST_ID + n gets BASE + n (mod SPREAD when given)
targets.py login EMAIL PASSWORD UDID APPKEY
"""
import hashlib
import random
import sys
import urllib.parse


def md5(text):
    return hashlib.md5(text.encode()).hexdigest().upper()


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
        for n in range(count):
            i, s = first + n, base + n % spread
            print(f"{api}f=getDRUXRanking&id={i}&score={s}&checksum={md5(f'{i}{s}{s}')}")
    elif kind == "login":
        email, password, udid, key = sys.argv[2:6]
        digest = hashlib.sha1(password.encode()).hexdigest().upper()
        enc = urllib.parse.quote(email, safe="@._-~")
        print(f"{api}f=loginDRUX&email={enc}&password={digest}&udid={udid}&checksum={md5(udid + key)}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
