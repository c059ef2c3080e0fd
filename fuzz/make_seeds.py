#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ from the project's
own test fixtures and a few hand-made edge cases. Run again after changing a fixture."""
import hashlib
import os
import shutil
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = os.path.join(root, "fuzz", "corpus")


def put(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def copy(target, name, path):
    with open(os.path.join(root, path), "rb") as f:
        put(target, name, f.read())


for target in ("fuzz_json", "fuzz_settings", "fuzz_plist", "fuzz_script", "fuzz_server_request",
               "fuzz_battle_record"):
    shutil.rmtree(os.path.join(out, target), ignore_errors=True)

# JSON: the settings documents, server replies, and the shapes that once hurt parsers.
docs = {
    "packaged": "resources/data.txt",
    "startup_fixture": "tests/startup/fixtures/resources/data.txt",
    "server_fixture": "tests/server/fixtures/data.txt",
    "briefing_fixture": "tests/briefing/fixtures/resources/data.txt",
}
for name, path in docs.items():
    if os.path.exists(os.path.join(root, path)):
        copy("fuzz_json", name, path)
        copy("fuzz_settings", name, path)
replies = {
    "login_ok": '{"system":{"code":"100","message":"ok"}}',
    "points": '{"system":{"code":"100","message":"ok"},"points":"12"}',
    "ranking": '{"ranking":[{"ranking":"1","id":"7","point":"900"},{"ranking":"2","id":"3",'
               '"point":"850"}],"self":{"ranking":"5","id":"9","point":"10"}}',
    "duplicates": '{"a":1,"a":[1,2,{"b":null}],"c":true,"d":-1.50e3,"e":"\\u4e2d\\ud83d\\ude00"}',
    "deep": "[" * 300 + "]" * 300,
    "unclosed": '{"setting_drux":{"HP":{"value":',
    "bad_utf8": b'{"a":"\xc3\x28"}',
    "html": "<html><body>502 Bad Gateway</body></html>",
    "empty": "",
}
for name, text in replies.items():
    put("fuzz_json", name, text)
for name in ("deep", "unclosed", "bad_utf8", "html", "empty", "duplicates"):
    put("fuzz_settings", name, replies[name])
put("fuzz_settings", "out_of_range",
    '{"setting_drux":{"CELLS_HORIZONTAL":{"value":"99999999999"},"TIME":{"value":"-5"},'
    '"HP":{"value":"0"},"ENEMYATK_RAND_1":{"value":0}}}')

# Sprite sheets: the fixtures (XML and binary) and the textures the harness provides.
copy("fuzz_plist", "binary", "tests/fixtures/platform/binsheet.plist")
copy("fuzz_plist", "startup_sheet", "tests/startup/fixtures/resources/iphoneHD/sheet.plist")
copy("fuzz_plist", "briefing_sheet", "tests/briefing/fixtures/resources/iphoneHD/enemyInfo.plist")


def sheet(frames, fmt, texture):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>frames</key>'
            "<dict>" + frames + "</dict><key>metadata</key><dict><key>format</key><integer>"
            + str(fmt) + "</integer><key>textureFileName</key><string>" + texture
            + "</string></dict></dict></plist>\n")


f2 = ("<key>a.png</key><dict><key>frame</key><string>{{0,0},{20,30}}</string><key>offset</key>"
      "<string>{1,-2}</string><key>rotated</key><true/><key>sourceSize</key><string>{24,32}"
      "</string></dict><key>b.png</key><dict><key>frame</key><string>{{60,0},{10,40}}</string>"
      "<key>offset</key><string>{0,0}</string><key>rotated</key><false/><key>sourceSize</key>"
      "<string>{10,40}</string></dict>")
f3 = ("<key>f3.png</key><dict><key>textureRect</key><string>{{2,4},{6,8}}</string>"
      "<key>textureRotated</key><true/><key>spriteOffset</key><string>{0.5,1}</string>"
      "<key>spriteSourceSize</key><string>{10,10}</string><key>spriteSize</key>"
      "<string>{6,8}</string></dict>")
f0 = ("<key>gem1.png</key><dict><key>x</key><integer>1</integer><key>y</key><integer>2</integer>"
      "<key>width</key><integer>5</integer><key>height</key><integer>6</integer>"
      "<key>offsetX</key><real>0</real><key>offsetY</key><real>0</real>"
      "<key>originalWidth</key><integer>5</integer><key>originalHeight</key><integer>6</integer>"
      "</dict>")
put("fuzz_plist", "format2", sheet(f2, 2, "sheet.png"))
put("fuzz_plist", "format3", sheet(f3, 3, "tiles.png"))
put("fuzz_plist", "format0", sheet(f0, 0, "sheet.png"))
put("fuzz_plist", "deep", '<plist version="1.0">' + "<array>" * 100 + "</array>" * 100 + "</plist>")

# Scenario scripts: every command with its edge values.
put("fuzz_script", "all_commands", "\n".join([
    "# a comment", "", "store set Language string 2", "store set winNum int -3",
    "store set loginCheck bool true", "launch", "advance 1.5", "tap 160 240", "down 0 0",
    "move 1e3 -2", "up 3 4 # trailing comment", "key back", "key menu", "background",
    "foreground", "alert 0", "alert 1 some text # kept", "http reply 200 {\"a\":1}",
    "http reply 404", "http fail", "dump", "screenshot out.png", ""]))
put("fuzz_script", "bad_lines", "advance -1\nadvance nan\ntap 1\nalert 99999\nstore set K float 1\n"
    "http reply 2000\n\t \r\n")

# Server requests: signed requests of every kind the game sends, and some that must fail.
udid, key = "PBGAME0001", "k3yPb0x8"
md5 = lambda s: hashlib.md5(s.encode()).hexdigest().upper()
sha1 = lambda s: hashlib.sha1(s.encode()).hexdigest().upper()


def request(target, extra=""):
    return ("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: fuzz\r\n" + extra
            + "\r\n")


api = "/client/drux/api/api.php?"
login = ("f=loginDRUX&email=member%40example.com&password=" + sha1("secret") + "&udid=" + udid
         + "&checksum=" + md5(udid + key))
put("fuzz_server_request", "login", request(api + login))
put("fuzz_server_request", "login_wrong",
    request(api + login.replace(sha1("secret"), sha1("wrong"))))
put("fuzz_server_request", "add_points", request(api + login.replace("loginDRUX", "addGamePoints")))
put("fuzz_server_request", "score",
    request(api + "f=getDRUXRanking&id=0&score=120&checksum=" + md5("0120120")))
put("fuzz_server_request", "ranking",
    request(api + "f=getDRUXRanking&id=1&score=0&checksum=" + md5("100") + "&ref=drux"))
put("fuzz_server_request", "settings", request("/sm/drux.php", 'If-None-Match: "x"\r\n'))
put("fuzz_server_request", "healthz", request("/healthz"))
put("fuzz_server_request", "post", "POST /client/drux/api/api.php?f=loginDRUX HTTP/1.1\r\n"
    "Host: a\r\nContent-Length: 5\r\n\r\nhello")
put("fuzz_server_request", "chunked", "POST /sm/drux.php HTTP/1.1\r\nHost: a\r\n"
    "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
put("fuzz_server_request", "injection",
    request(api + "f=loginDRUX&email=%27%20OR%201%3D1--%00&password=" + sha1("x") + "&udid="
            + udid + "&checksum=" + md5(udid + key)))
put("fuzz_server_request", "repeated", request(api + "f=loginDRUX&f=getDRUXRanking&id=%zz"))
put("fuzz_server_request", "http10", "HEAD /healthz HTTP/1.0\r\n\r\n")
# Battle records, written as the game writes them (Classes/battle/BattleRecord.h), with and
# without their checksum (the harness appends a good one to every input).
def battle_record(inputs, outcome=1, score=683, hp=40, rnd=2, ticks=3918, seal=True):
    import struct
    import zlib

    def varint(v):
        out = b""
        while v >= 0x80:
            out += bytes([(v & 0x7F) | 0x80])
            v >>= 7
        return out + bytes([v])

    def zigzag(v):
        return varint((v << 1) ^ (v >> 63) if v < 0 else v << 1)

    b = b"PBRC" + bytes([1]) + struct.pack("<Q", 1234)
    b += hashlib.sha256(b"settings").digest()
    b += struct.pack("<ffiiiBf", 320.0, 480.0, 3, 120, 1, 0b11110011, 0.0)
    b += varint(len(inputs))
    last, lx, ly = 0, 0, 0
    for tick, kind, x, y in inputs:
        wait = tick - last
        last = tick
        b += bytes([kind | (min(wait, 31) << 3)])
        if wait >= 31:
            b += varint(wait - 31)
        if kind <= 3:
            b += zigzag(x - lx) + zigzag(y - ly)
            lx, ly = x, y
    b += bytes([outcome]) + struct.pack("<iii", score, hp, rnd) + varint(ticks)
    if seal:
        b += struct.pack("<I", zlib.crc32(b))
    return b


g = 32  # grid points a design unit
swap = [(200, 0, 20 * g, 30 * g), (200, 2, 20 * g, 30 * g), (201, 0, 55 * g, 30 * g),
        (201, 2, 55 * g, 30 * g)]
drag = [(400, 0, 90 * g, 65 * g), (402, 1, 90 * g, 80 * g), (404, 1, 90 * g, 100 * g),
        (405, 2, 90 * g, 100 * g)]
pause = [(900, 4, 0, 0), (960, 0, 265 * g, 120 * g), (960, 2, 265 * g, 120 * g),
         (1500, 6, 0, 0), (1500, 7, 0, 0), (1600, 5, 0, 0), (1700, 3, -5 * g, 600 * g)]
put("fuzz_battle_record", "empty_battle", battle_record([], outcome=2, score=0, ticks=11616))
put("fuzz_battle_record", "swaps", battle_record(swap + drag))
put("fuzz_battle_record", "every_kind", battle_record(swap + drag + pause))
put("fuzz_battle_record", "unsealed", battle_record(swap + drag + pause, seal=False))
put("fuzz_battle_record", "long_waits", battle_record([(40000, 0, 0, 0), (200000, 2, 1, 1)],
                                                      ticks=250000))
print("seeds written to", out)
