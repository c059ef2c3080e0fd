#!/usr/bin/env python3
"""Writes ZADD commands for PLAYERS members m:000000000000 ... in Redis' wire form, for
`redis-cli --pipe` (the member names match redis-benchmark's __rand_int__)."""
import random
import sys


def main():
    n = int(sys.argv[1])
    rng = random.Random(7)
    out = sys.stdout.buffer
    for i in range(n):
        member = b"m:%012d" % i
        score = b"%d" % rng.randrange(1000000000)
        out.write(b"*4\r\n$4\r\nZADD\r\n$4\r\nrank\r\n$%d\r\n%s\r\n$%d\r\n%s\r\n"
                  % (len(score), score, len(member), member))


if __name__ == "__main__":
    main()
