#!/usr/bin/env python3
"""Checks the asset manifest and the set the build drew from it.

    check_assets.py MANIFEST RESOURCE_ROOT GENERATOR [unittest args]

ManifestTests read the manifest only; BuiltSetTests open what the build wrote; GeneratorTests
run the generator on a few entries to prove it is deterministic and refuses bad manifests.
"""

import fnmatch
import hashlib
import json
import os
import plistlib
import re
import subprocess
import sys
import tempfile
import unittest

MANIFEST, ROOT, GENERATOR = sys.argv[1:4]
del sys.argv[1:4]

from PIL import Image  # noqa: E402

with open(MANIFEST, encoding="utf-8") as f:
    M = json.load(f)
IMAGES = {e["name"]: e for e in M["images"]}
SHEETS = {s["name"]: s for s in M["sheets"]}
FRAMES = {}  # frame name -> {sheet name: entry}
for s in M["sheets"]:
    for fr in s["frames"]:
        FRAMES.setdefault(fr["name"], {})[s["name"]] = fr
SOUNDS = {e["name"]: e for e in M["sounds"]}
G = "20131007_graphic/"


def digits(pattern, values=range(10)):
    return [pattern % d for d in values]


def cn_en(*names):
    out = []
    for n in names:
        out.append(n)
        if "_cn.png" in n or "(chi)" in n:
            out.append(n.replace("_cn.png", "_en.png").replace("(chi)", "(eng)"))
    return out


# What each screen asks for: the sheets loaded while it shows, the frames it looks up in them,
# the image files and the sounds. A frame only resolves when a sheet loaded on that screen has it.
BATTLE_SHEETS = ["battleGamePlay.plist", "battleResult.plist", "newPuzzle.plist"]
ENEMY_FILES = []
for e in (1, 2, 3):
    ENEMY_FILES += ["enemy%d-00.png" % e, "enemy%d-00(1).png" % e] + ["enemy%d-%02d.png" % (e, n) for n in range(3, 9)]
    ENEMY_FILES += ["enemy%d_cut_attack%04d.png" % (e, i) for i in range(1, 7 if e < 3 else 6)]
ENEMY_FILES.append("enemy6_cut_attack0005.png")
FIGURE_FILES = ["isir-00.png", "isir-00(1).png", "isir-01.png", "isir-02.png", "isir-03.png", "isir-04.png",
                "isir-06.png", "isir-07.png", "isir-08.png", "isir-09.png", "isir-10.png"]
FIGURE_FILES += ["isir_cut_attack%04d.png" % i for i in range(1, 6)]
for stem in ("4eye", "girl", "gorilla"):
    FIGURE_FILES += ["%s%d.png" % (stem, i) for i in range(1, 7)]
CATALOGUE = [  # button, picture, name image, kind
    ("isir1abc.png", "isir.png", "Isirabc_cn.png", "character"),
    ("coffee11abc.png", "coffee.png", "coffeeabc_cn.png", "item"),
    ("rabbit1abc.png", "rabbit.png", "Gddabc_cn.png", "character"),
    ("pot1abc.png", "trophy.png", "Tripod of Trustabc_cn.png", "item"),
    ("truck1abc.png", "truck.png", "DRUX Exhibition Carabc_cn.png", "item"),
    ("4eyes1abc.png", "foureyes.png", "fourAabc_cn.png", "character"),
    ("table1abc.png", "desk.png", "Triangular Tableabc_cn.png", "item"),
    ("eggs1abc.png", "egg.png", "eggabc_cn.png", "item"),
    ("iphone1abc.png", "phone.png", "Mobile Phoneabc_cn.png", "item"),
    ("CD1abc.png", "cd.png", "Recording Discabc_cn.png", "item"),
    ("cc1abc.png", "cici.png", "ciciabc_cn.png", "character"),
    ("fdj1abc.png", "lens.png", "Magnifierabc_cn.png", "item"),
    ("monster1abc.png", "monster.png", "haitaiabc_cn.png", "item"),
    ("board1abc.png", "board.png", "Glowing Ballotabc_cn.png", "item"),
    ("shield1abc.png", "shield.png", "Shield of Justiceabc_cn.png", "item"),
    ("gorilla11abc.png", "gorilla.png", "Big Cabc_cn.png", "character"),
]
BUTTON = G + "sfx_1_general-button.mp3"

SCREENS = [
    dict(screen="intro", sheets=[], frames=[],
         files=[G + "09_intro/" + n for n in ("bg.png", "frnt.png", "skip_cn.png", "skip_en.png", "cn_txt_01.png",
                                              "cn_txt_02.png", "eng_txt_01.png", "eng_txt_02.png")],
         sounds=[G + "09_intro/bg_1_intro.mp3"]),
    dict(screen="main menu", sheets=["mainMenu.plist"],
         frames=cn_en("cloud1.png", "cloud2.png", "cloud5.png", "cloud6.png", "cloud7.png", "cloud8.png", "cloud9.png",
                      "cloud10.png", "cloud11.png", "ranking(chi).png", "rabbit.png", "light.png"),
         files=["bg3.jpg", "bg1.png", "mobile_light.png"] + cn_en(
             G + "02_cover/gorilla.png", G + "02_cover/4eye.png", G + "02_cover/girl.png", G + "02_cover/isir.png",
             G + "02_cover/logo_cn.png", G + "02_cover/start_cn.png", G + "02_cover/gallery_cn.png",
             G + "02_cover/setting_cn.png", G + "02_cover/login_cn.png", G + "02_cover/logout_cn.png"),
         sounds=[G + "02_cover/bg_2_menu.mp3", BUTTON]),
    dict(screen="battle", sheets=BATTLE_SHEETS,
         frames=cn_en("dot_line.png", "hp_zero.png", "hp_full.png", "clock_new.png", "devil.png", "txt_atk_cn.png",
                      "txt_def_cn.png", "icon_win_light.png", "icon_lose_light.png", "icon_atk.png", "icon_def.png",
                      "result_atk_cn.png", "result_def_cn.png")
         + digits("atk_text_%d.png") + digits("def_text_%d.png") + digits("time_txt_%d.png")
         + digits("result_atk+def_%d.png") + digits("puzzle%d.png", range(1, 7))
         + digits("puzzle%d_hints.png", range(1, 7))
         + ["puzzle%d_%dcombo.png" % (t, lv) for t in range(1, 7) for lv in (3, 4, 5)],
         files=["bg_game.png", "bg_game_help.png", "bg_top.png", G + "05_pause/btn_pause.png",
                G + "05_pause/btn_pause_reverse.png", G + "10_clock/clock_red.png", "bar_help_energy.png",
                "bar_help_empty.png", "txt_x.png"] + digits("txt_help_num%d.png", range(1, 10))
         + cn_en("txt_ready_cn.png", G + "05_pause/nomoremove_cn.png", "txt_helpatk_cn.png", "txt_helpdef_cn.png",
                 "txt_executing_cn.png") + cn_en(*digits(G + "10_round/txt_round%d_cn.png", (1, 2, 3)))
         + ENEMY_FILES + FIGURE_FILES + digits("fx_fight%d.png", range(1, 5)),
         sounds=[G + "08_game_battle/bg_3_battle.mp3", G + "08_game_battle/sfx_4_game-play_puzzle.mp3",
                 G + "08_game_battle/sfx_5_game-play_special.mp3", G + "08_game_battle/sfx_5_game-play_time-over.mp3",
                 G + "07_winlose/sfx_2_game-result_lose.mp3", G + "07_winlose/sfx_3_game-result_win.mp3", BUTTON]),
    dict(screen="pause overlay", sheets=BATTLE_SHEETS + ["pause.plist"],
         frames=cn_en("icon_coffee.png", "txt_pause_cn.png", "btn_icon_back.png", "btn_icon_instruction.png",
                      "btn_tag_yellow.png", "btn_tag_yellow_push.png", "btn_text_resume_cn.png"),
         files=cn_en(G + "09_intro/btn_icon_next.png", G + "backtext_cn.png",
                     G + "05_instruction/btn_text_instruction_cn.png",
                     *digits(G + "08_tutorial/tutorial%d_cn.png", range(1, 7))),
         sounds=[BUTTON]),
    dict(screen="quit overlay", sheets=BATTLE_SHEETS + ["pause.plist", "quit.plist"],
         frames=cn_en("quit_title_cn.png", "icon_cross.png", "icon_tick.png", "btn_tag_small_pink.png",
                      "btn_tag_small_pink_push.png", "btn_tag_small_green.png", "btn_tag_small_green_push.png"),
         files=[], sounds=[BUTTON]),
    dict(screen="win overlay", sheets=BATTLE_SHEETS + ["win.plist"],
         frames=cn_en("paper.png", "point_cn.png", "btn_icon_back.png", "btn_text_nextcase_cn.png", "btn_tag_yellow.png",
                      "btn_tag_yellow_push.png", "btn_tag_pink.png", "btn_tag_pink_push.png") + digits("atk_text_%d.png"),
         files=cn_en(*digits(G + "07_winlose/win%d_cn.png", (1, 2, 3)), "score_cn.png", G + "backtext_cn.png")
         + [G + "07_winlose/btn_icon_next_new.png", G + "07_winlose/question_up.png", G + "07_winlose/question_down.png"],
         sounds=[BUTTON]),
    dict(screen="lose overlay", sheets=BATTLE_SHEETS + ["lose.plist"],
         frames=cn_en("paper.png", "mission fail_cn.png", "point_cn.png", "btn_tag_yellow.png", "btn_tag_yellow_push.png",
                      "btn_tag_pink.png", "btn_tag_pink_push.png", "btn_icon_back.png", "btn_text_retry_cn.png")
         + digits("atk_text_%d.png"),
         files=digits(G + "07_winlose/enemy%d_win.png", (1, 2, 3)) + cn_en(G + "backtext_cn.png")
         + [G + "07_winlose/btn_icon_next_new.png", G + "07_winlose/question_up.png", G + "07_winlose/question_down.png"],
         sounds=[BUTTON]),
    dict(screen="new-item popup", sheets=BATTLE_SHEETS + ["win.plist", "newCollection.plist", "character.plist",
                                                          "collectionGallery.plist"],
         frames=cn_en("poppaper.png", "pop_title_collection_cn.png", "txt_collection_cn.png", "btn_close.png",
                      "btn_close_inverse.png"),
         files=[c[0] for c in CATALOGUE if c[0] not in ("isir1abc.png", "4eyes1abc.png", "cc1abc.png",
                                                        "gorilla11abc.png", "shield1abc.png")],
         sounds=[BUTTON]),
    # at twelve wins the character popup opens alone, without the new-item popup's sheets
    dict(screen="new-character popup", sheets=BATTLE_SHEETS + ["win.plist", "character.plist",
                                                               "collectionGalleryPopup.plist"],
         frames=cn_en("poppaper.png", "pop_title_member_cn.png", "txt_collection_cn.png", "btn_close.png",
                      "btn_close_inverse.png"),
         files=[G + "04_collection_popup/" + n for n in ("foureyes.png", "cici.png", "gorilla.png")],
         sounds=[BUTTON]),
    dict(screen="gallery", sheets=["collectionGallery.plist"],
         frames=["collectiontext_bg.png", "ranking_numberdivid.png", "back_up.png", "back_down.png"]
         + digits("ranking_number%d.png") + [c[0] for c in CATALOGUE],
         files=["02.png"] + cn_en(G + "backtext_cn.png"), sounds=[BUTTON]),
    # opening a detail popup unloads the gallery's own sheet
    dict(screen="gallery detail popup", sheets=["collectionGalleryPopup.plist", "character.plist"],
         frames=cn_en("paper_collection.png", "btn_close.png", "btn_close_inverse.png", "characollection_cn.png",
                      "itemcollection_cn.png") + [c[1] for c in CATALOGUE],
         files=cn_en(*[c[2] for c in CATALOGUE]), sounds=[BUTTON]),
    dict(screen="briefing", sheets=["enemyInfo.plist"],
         frames=cn_en("target_background.png", "enemy1-1.png", "enemy2-1.png", "enemy3-1.png", "txt_target_cn.png",
                      "btn_tag_yellow.png", "btn_tag_yellow_push.png", "btn_tag_pink.png", "btn_tag_pink_push.png",
                      "btn_icon_back.png", "btn_icon_instruction.png", "btn_go_cn.png"),
         files=cn_en("companyownabc_cn.png", "businessabc_cn.png", "inspectorabc_cn.png", G + "backtext_cn.png",
                     G + "05_instruction/btn_text_instruction_cn.png", G + "09_intro/btn_icon_next.png",
                     *digits(G + "08_tutorial/tutorial%d_cn.png", range(1, 7))),
         sounds=[BUTTON]),
    dict(screen="settings", sheets=["setting.plist"],
         frames=cn_en("sound_cn.png", "bgmusic_cn.png", "lang_cn.png", "click_cn.png", "stroke.png", "select.png",
                      "onoff_on_cn.png", "onoff_on_dim_cn.png", "onoff_off_cn.png", "onoff_off_dim_cn.png", "cnen.png",
                      "cnen_dim.png", "cnen_en.png", "cnen_dim_en.png", "back_up.png", "back_down.png"),
         files=cn_en(G + "09_intro/setting_kw.png", G + "02_cover/title_setting_cn.png", G + "backtext_cn.png",
                     G + "02_cover/terms_cn.png", G + "02_cover/login_cn.png", G + "02_cover/logout_cn.png"),
         sounds=[BUTTON]),
    dict(screen="ranking", sheets=["ranking.plist"],
         frames=cn_en("bg.png", "ranking_title_cn.png", "photobg1.png", "photobg2.png", "photobg3.png", "line.png",
                      "add.png", "back_up.png", "back_down.png"),
         files=cn_en(G + "11_ranking/bg_top.png", G + "11_ranking/player_rank_cn.png", G + "11_ranking/circle.png",
                     G + "backtext_cn.png"),
         sounds=[BUTTON]),
]


def twin(name):
    return name.replace("_cn.png", "_en.png").replace("(chi)", "(eng)")


class ManifestTests(unittest.TestCase):
    def test_every_screen_finds_its_frames_files_sheets_and_sounds(self):
        for s in SCREENS:
            with self.subTest(screen=s["screen"]):
                for sh in s["sheets"]:
                    self.assertTrue(sh in SHEETS, "sheet %s" % sh)
                for fr in s["frames"]:
                    where = FRAMES.get(fr, {})
                    self.assertTrue(any(sh in where for sh in s["sheets"]),
                                    "frame %r is in no sheet loaded on the %s (it is in %s)" % (fr, s["screen"], sorted(where)))
                for fl in s["files"]:
                    self.assertTrue(fl in IMAGES, "image file %r" % fl)
                for so in s["sounds"]:
                    self.assertTrue(so in SOUNDS, "sound %r" % so)

    def test_every_chinese_picture_has_its_english_twin_beside_it(self):
        for name, e in IMAGES.items():
            if "_cn.png" in name:
                self.assertTrue(twin(name) in IMAGES, "image %r" % name)
                self.assertEqual(e.get("twin"), twin(name))
        for sheet in M["sheets"]:
            names = {f["name"] for f in sheet["frames"]}
            for n in names:
                if "_cn.png" in n or "(chi)" in n:
                    self.assertTrue(twin(n) in names, "%s: frame %r" % (sheet["name"], n))

    def test_pixel_sizes_are_twice_the_design_size(self):
        entries = list(M["images"]) + [f for s in M["sheets"] for f in s["frames"]]
        for e in entries:
            w, h = e["size"]
            self.assertEqual(e["px"], [2 * w, 2 * h], e["name"])

    def test_sizes_that_the_screens_rely_on(self):
        cases = [
            (["isir", "4eye", "girl", "gorilla"], r"^(isir-\d\d(\(1\))?|isir_cut_attack\d{4}|4eye\d|girl\d|gorilla\d)\.png$", (187, 150)),
            (["enemy"], r"^enemy\d(-\d\d(\(1\))?|_cut_attack\d{4})\.png$", (541, 266)),
            (["fx"], r"^fx_fight\d\.png$", (170, 200)),
        ]
        for label, pattern, size in cases:
            matched = [n for n in IMAGES if re.match(pattern, n)]
            with self.subTest(figures=label):
                self.assertTrue(matched)
                for n in matched:
                    self.assertEqual(tuple(IMAGES[n]["size"]), size, n)
        for f in SHEETS["newPuzzle.plist"]["frames"]:
            self.assertLessEqual(max(f["size"]), 35, "%s must fit a 35-unit cell" % f["name"])

    def test_backgrounds_cover_the_frame_where_they_are_placed(self):
        # The design area of a frame: 320 wide, 480 high up to 2:3 and wider (bars at the
        # sides), the frame's own shape up to 9:16 (platform/core Director::designSizeForFrame).
        def design_height(w, h):
            return min(max(320 / w * h, 480), 320 * 16 / 9)

        # name, where it is found, scale, placed by centre (cx, cy) or by lower-left corner
        # (x, y), and whether its screen raises the 480-unit layout by (H - 480) / 2
        cases = [
            ("bg_game.png", IMAGES, (1, 0.86), "centre", (160, 240), True),
            ("bg_game_help.png", IMAGES, (1, 0.86), "centre", (160, 240), True),
            ("02.png", IMAGES, (0.85, 0.85), "corner", (0, -60), True),
            (G + "09_intro/setting_kw.png", IMAGES, (0.85, 0.85), "corner", (0, -60), True),
            (G + "09_intro/bg.png", IMAGES, (0.85, 0.85), "centre", (160, 300), False),
            (G + "09_intro/frnt.png", IMAGES, (0.85, 0.85), "centre", (160, 300), False),
            ("target_background.png", SHEETS["enemyInfo.plist"], (0.85, 0.85), "corner", (0, -60), True),
            ("bg.png", SHEETS["ranking.plist"], (1, 1), "centre", ("w/2", "H/2"), False),
        ]
        # The menu's sky and ground sit at (w/2, H/2) of a layer raised by (H - 480) / 2, as a
        # file and as frames of the menu's sheet.
        for name in ("bg3.jpg", "bg1.png"):
            cases.append((name, IMAGES, (1, 1), "centre", ("w/2", "H/2"), True))
            cases.append((name, SHEETS["mainMenu.plist"], (1, 1), "centre", ("w/2", "H/2"), True))
        for fw, fh in ((640, 960), (768, 1024), (720, 1280)):
            H = design_height(fw, fh)
            for name, where, (sx, sy), how, (x, y), raised in cases:
                with self.subTest(background=name, frame="%dx%d" % (fw, fh)):
                    e = where[name] if where is IMAGES else next(f for f in where["frames"] if f["name"] == name)
                    x = 160 if x == "w/2" else x
                    y = H / 2 if y == "H/2" else y
                    y += (H - 480) / 2 if raised else 0
                    w, h = e["size"][0] * sx, e["size"][1] * sy
                    left, bottom = (x - w / 2, y - h / 2) if how == "centre" else (x, y)
                    self.assertLessEqual(left, 0)
                    self.assertLessEqual(bottom, 0)
                    self.assertGreaterEqual(left + w, 320)
                    self.assertGreaterEqual(bottom + h, H)

    def test_a_frame_name_means_one_picture_whichever_sheet_holds_it(self):
        # the frame cache is global: two sheets with one name must not disagree about its size
        for name, where in FRAMES.items():
            sizes = {tuple(e["size"]) for e in where.values()}
            self.assertEqual(len(sizes), 1, "%s differs between %s" % (name, sorted(where)))

    def test_names_stay_inside_the_resource_root(self):
        for n in list(IMAGES) + list(SOUNDS) + list(SHEETS) + [s["texture"] for s in M["sheets"]]:
            self.assertFalse(n.startswith("/") or ".." in n.split("/"), n)

    def test_sheet_textures_are_pngs_beside_their_plists(self):
        for s in M["sheets"]:
            self.assertEqual(s["texture"], s["name"][:-len(".plist")] + ".png")


class BuiltSetTests(unittest.TestCase):
    def path(self, name, resource_dir=True):
        return os.path.join(ROOT, "iphoneHD", name) if resource_dir else os.path.join(ROOT, name)

    def test_every_image_file_is_there_with_its_pixel_size(self):
        for name, e in IMAGES.items():
            with self.subTest(image=name):
                with Image.open(self.path(name)) as im:
                    self.assertEqual(list(im.size), e["px"])
                    self.assertEqual(im.format, "JPEG" if name.endswith(".jpg") else "PNG")

    def test_every_sheet_parses_names_its_texture_and_keeps_frames_inside_it(self):
        for s in M["sheets"]:
            with self.subTest(sheet=s["name"]):
                with open(self.path(s["name"]), "rb") as f:
                    pl = plistlib.load(f)
                meta = pl["metadata"]
                self.assertEqual(meta["format"], 2)
                tex_path = self.path(meta["textureFileName"])
                with Image.open(tex_path) as tex:
                    tw, th = tex.size
                self.assertEqual(meta["size"], "{%d,%d}" % (tw, th))
                self.assertEqual(sorted(pl["frames"]), sorted(f["name"] for f in s["frames"]))
                rects = []
                for fr in s["frames"]:
                    d = pl["frames"][fr["name"]]
                    x, y, w, h = map(int, re.findall(r"-?\d+", d["frame"]))
                    self.assertEqual([w, h], fr["px"], fr["name"])
                    self.assertEqual(d["sourceSize"], "{%d,%d}" % (w, h))
                    self.assertEqual(d["offset"], "{0,0}")
                    self.assertIs(d["rotated"], False)
                    self.assertTrue(0 <= x and 0 <= y and x + w <= tw and y + h <= th, "%s leaves the texture" % fr["name"])
                    rects.append((x, y, x + w, y + h, fr["name"]))
                rects.sort()
                for i, a in enumerate(rects):
                    for b in rects[i + 1:]:
                        if b[0] >= a[2]:
                            break
                        self.assertFalse(a[1] < b[3] and b[1] < a[3], "%s overlaps %s" % (a[4], b[4]))

    def test_sounds_are_mp3_streams_of_sensible_length(self):
        for name, e in SOUNDS.items():
            with self.subTest(sound=name):
                with open(self.path(name, False), "rb") as f:
                    data = f.read()
                seconds = mp3_seconds(data)
                if e["kind"] == "music":
                    self.assertTrue(8 <= seconds <= 16.5, seconds)
                else:
                    self.assertTrue(0.05 <= seconds <= 1.5, seconds)

    def test_font_is_a_font_collection(self):
        for f in M["fonts"]:
            with open(self.path(f["name"], False), "rb") as fh:
                self.assertEqual(fh.read(4), b"ttcf")

    def test_no_leftover_pictures(self):
        expected = set(IMAGES) | set(SHEETS) | {s["texture"] for s in M["sheets"]}
        base = os.path.join(ROOT, "iphoneHD")
        for dirpath, _, files in os.walk(base):
            for fn in files:
                rel = os.path.relpath(os.path.join(dirpath, fn), base)
                self.assertIn(rel, expected)


# MPEG audio: bitrate (kbit/s) by version and index, layer III only; sample rates by version.
BITRATES = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
            2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
RATES = {1: [44100, 48000, 32000], 2: [22050, 24000, 16000], 25: [11025, 12000, 8000]}


def mp3_seconds(data):
    """Walks the frame chain of a layer III stream and returns its length; fails on any break."""
    pos = 0
    if data[:3] == b"ID3":
        pos = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    frames, seconds = 0, 0.0
    while pos + 4 <= len(data):
        h = int.from_bytes(data[pos:pos + 4], "big")
        if (h >> 21) & 0x7FF != 0x7FF:
            if data[pos:pos + 3] == b"TAG" and len(data) - pos == 128:
                break
            raise AssertionError("no frame sync at byte %d" % pos)
        ver = {3: 1, 2: 2, 0: 25}.get((h >> 19) & 3)
        layer = (h >> 17) & 3
        bri, sri, pad = (h >> 12) & 15, (h >> 10) & 3, (h >> 9) & 1
        if ver is None or layer != 1 or bri in (0, 15) or sri == 3:
            raise AssertionError("bad frame header at byte %d" % pos)
        rate = RATES[ver][sri]
        kbps = BITRATES[1 if ver == 1 else 2][bri]
        samples = 1152 if ver == 1 else 576
        size = samples // 8 * kbps * 1000 // rate + pad
        pos += size
        frames += 1
        seconds += samples / rate
    if pos > len(data) + 1 or frames < 2:
        raise AssertionError("truncated stream")
    return seconds


class GeneratorTests(unittest.TestCase):
    def run_generator(self, manifest, out, *only):
        args = [sys.executable, GENERATOR, "--manifest", manifest, "--out", out, "--jobs", "2"]
        for o in only:
            args += ["--only", o]
        return subprocess.run(args, capture_output=True, text=True, timeout=120)

    @staticmethod
    def digest_tree(root):
        out = {}
        for dirpath, _, files in os.walk(root):
            for fn in files:
                p = os.path.join(dirpath, fn)
                if not os.path.islink(p):
                    with open(p, "rb") as f:
                        out[os.path.relpath(p, root)] = hashlib.sha256(f.read()).hexdigest()
        return out

    def test_two_runs_write_the_same_bytes(self):
        only = ["puzzle1*", "txt_ready_*", "enemy2-00.png", "*sfx_1_general-button.mp3", "*bg_1_intro.mp3"]
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            for d in (a, b):
                r = self.run_generator(MANIFEST, d, *only)
                self.assertEqual(r.returncode, 0, r.stderr)
            da, db = self.digest_tree(a), self.digest_tree(b)
            self.assertIn("iphoneHD/newPuzzle.plist", da)
            self.assertIn(G + "09_intro/bg_1_intro.mp3", da)
            self.assertEqual(da, db)

    def test_bad_manifests_are_refused_and_nothing_is_written_outside(self):
        good = {"name": "ok.png", "size": [10, 10], "px": [20, 20], "art": {"kind": "icon", "icon": "tick"}}
        cases = [
            ("climbs out of the root", dict(good, name="../escaped.png"), "unsafe"),
            ("absolute name", dict(good, name="/tmp/escaped.png"), "unsafe"),
            ("pixels not twice the size", dict(good, px=[10, 10]), "px"),
            ("unknown art kind", dict(good, art={"kind": "sculpture"}), "unknown art kind"),
            ("no size", {"name": "x.png", "art": {"kind": "icon", "icon": "tick"}}, "size"),
            ("unknown icon", dict(good, art={"kind": "icon", "icon": "nope"}), "unknown icon"),
        ]
        for label, entry, message in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as tmp:
                man = os.path.join(tmp, "m.json")
                with open(man, "w") as f:
                    json.dump({"images": [entry], "sheets": [], "sounds": []}, f)
                out = os.path.join(tmp, "out")
                r = self.run_generator(man, out)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(tmp, "escaped.png")))
                self.assertEqual(self.digest_tree(out) if os.path.isdir(out) else {}, {})


if __name__ == "__main__":
    unittest.main()
