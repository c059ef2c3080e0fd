"""Sound effects and music loops, synthesised sample by sample (no numpy on the build machines)
and encoded to mp3 with lame.

Every random choice comes from a generator seeded by the sound's manifest entry, so two runs
write the same bytes.
"""

import array
import math
import os
import random
import shutil
import subprocess
import tempfile
import wave

RATE = 22050
TAU = 2 * math.pi

NOTE = {n: i for i, n in enumerate(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"])}


def freq(name):
    """'A4' -> 440.0"""
    pitch, octave = name[:-1], int(name[-1])
    return 440.0 * 2 ** ((NOTE[pitch] + 12 * (octave - 4) - 9) / 12)


class Track:
    def __init__(self, seconds):
        self.n = int(seconds * RATE)
        self.buf = [0.0] * self.n

    def tone(self, start, length, f, vol, wave_="sine", attack=0.005, release=None, slide=0.0, vibrato=0.0):
        """Adds one note: start and length in seconds, f in Hz, slide in Hz per second."""
        i0 = int(start * RATE)
        count = int(length * RATE)
        release = length * 0.6 if release is None else release
        phase = 0.0
        buf = self.buf
        for k in range(count):
            i = i0 + k
            if i >= self.n:
                i -= self.n  # music wraps round so the loop joins without a click
            t = k / RATE
            ff = f + slide * t
            if vibrato:
                ff *= 1 + 0.006 * math.sin(TAU * 5.5 * t)
            phase += ff / RATE
            p = phase - math.floor(phase)
            if wave_ == "sine":
                s = math.sin(TAU * p)
            elif wave_ == "square":
                s = 0.6 if p < 0.5 else -0.6
            elif wave_ == "tri":
                s = 4 * abs(p - 0.5) - 1
            else:  # soft saw: a few harmonics only, so it stays round at a low sample rate
                s = math.sin(TAU * p) + 0.4 * math.sin(2 * TAU * p) + 0.2 * math.sin(3 * TAU * p)
                s *= 0.6
            if t < attack:
                env = t / attack
            elif t > length - release:
                env = max(0.0, (length - t) / release)
            else:
                env = 1.0
            buf[i] += s * env * vol

    def noise(self, start, length, vol, rnd, decay=30.0, tone=0.0):
        i0 = int(start * RATE)
        last = 0.0
        for k in range(int(length * RATE)):
            i = (i0 + k) % self.n
            t = k / RATE
            x = rnd.uniform(-1, 1)
            last = last + (x - last) * (0.25 if tone else 0.9)
            self.buf[i] += last * vol * math.exp(-decay * t)

    def normalised(self, peak=0.8):
        m = max(1e-9, max(abs(v) for v in self.buf))
        g = peak / m
        return [v * g for v in self.buf]


def effect(art):
    kind = art["sound"]
    rnd = random.Random(art.get("seed", 1))
    if kind == "click":
        t = Track(0.12)
        t.tone(0, 0.07, 1200, 0.8, "sine", 0.002, 0.06, slide=-4000)
        t.tone(0, 0.04, 2400, 0.25, "tri", 0.001, 0.035)
    elif kind == "pop":
        t = Track(0.3)
        for i, n in enumerate(["E5", "G5", "C6"]):
            t.tone(i * 0.05, 0.16, freq(n), 0.5, "tri", 0.003, 0.14)
        t.noise(0, 0.08, 0.15, rnd, 60)
    elif kind == "special":
        t = Track(0.6)
        t.tone(0, 0.3, 300, 0.5, "saw", 0.02, 0.1, slide=1800)
        for i, n in enumerate(["C5", "E5", "G5", "C6"]):
            t.tone(0.2 + i * 0.07, 0.3, freq(n), 0.35, "sine", 0.004, 0.25)
        t.noise(0, 0.3, 0.12, rnd, 8, tone=1)
    elif kind == "tick":
        t = Track(0.18)
        t.tone(0, 0.12, 1760, 0.6, "square", 0.001, 0.1)
        t.tone(0, 0.12, 880, 0.3, "sine", 0.001, 0.1)
    elif kind == "win":
        t = Track(1.1)
        for i, n in enumerate(["C5", "E5", "G5"]):
            t.tone(i * 0.12, 0.16, freq(n), 0.45, "square", 0.005, 0.08)
        for n in ("C5", "E5", "G5", "C6"):
            t.tone(0.4, 0.65, freq(n), 0.25, "tri", 0.01, 0.4, vibrato=1)
    elif kind == "lose":
        t = Track(1.1)
        for i, n in enumerate(["G4", "F#4", "F4"]):
            t.tone(i * 0.2, 0.22, freq(n), 0.45, "square", 0.005, 0.1)
        t.tone(0.6, 0.5, freq("E4"), 0.45, "tri", 0.01, 0.4, slide=-60, vibrato=1)
    else:
        raise ValueError("unknown sound %r" % kind)
    return t.normalised(0.7)


SONGS = {
    # beats per minute, chord roots, scale for the tune, lead voice
    "intro": (84, [["A3", "C4", "E4"], ["F3", "A3", "C4"], ["C4", "E4", "G4"], ["G3", "B3", "D4"]],
              ["A4", "C5", "D5", "E5", "G5", "A5"], "sine"),
    "menu": (112, [["C4", "E4", "G4"], ["A3", "C4", "E4"], ["F3", "A3", "C4"], ["G3", "B3", "D4"]],
             ["C5", "D5", "E5", "G5", "A5", "C6"], "tri"),
    "battle": (144, [["D4", "F4", "A4"], ["A#3", "D4", "F4"], ["C4", "E4", "G4"], ["A3", "C#4", "E4"]],
               ["D5", "E5", "F5", "A5", "C6", "D6"], "square"),
}


def music(art):
    bpm, chords, scale, lead = SONGS[art["song"]]
    rnd = random.Random(art.get("seed", 3))
    beat = 60.0 / bpm
    bars = art.get("bars", 8)
    seconds = bars * 4 * beat
    t = Track(seconds)
    for bar in range(bars):
        chord = chords[bar % len(chords)]
        b0 = bar * 4 * beat
        root = freq(chord[0]) / 2
        for q in range(4):
            t.tone(b0 + q * beat, beat * 0.9, root if q % 2 == 0 else root * 1.5, 0.32, "tri", 0.01, beat * 0.4)
        for e in range(8):
            n = chord[e % 3] if e % 4 != 3 else chord[1]
            t.tone(b0 + e * beat / 2, beat * 0.45, freq(n), 0.12, "sine", 0.005, beat * 0.35)
        if art["song"] != "intro":
            for q in range(4):
                t.noise(b0 + q * beat, 0.08, 0.18 if q % 2 == 0 else 0.1, rnd, 45 if q % 2 == 0 else 70)
        # the tune: two-beat and one-beat notes from the scale, answering every other bar
        pos = 0.0
        while pos < 4 - 1e-6:
            d = rnd.choice([0.5, 1.0, 1.0, 2.0]) if art["song"] != "battle" else rnd.choice([0.5, 0.5, 1.0])
            d = min(d, 4 - pos)
            if rnd.random() < 0.85:
                n = rnd.choice(scale)
                t.tone(b0 + pos * beat, d * beat * 0.92, freq(n), 0.2, lead, 0.01, d * beat * 0.4, vibrato=1)
            pos += d
    return t.normalised(0.6)


def write_mp3(samples, path, bitrate=48):
    """Writes 16-bit mono samples (floats in -1..1) as an mp3 at path."""
    lame = shutil.which("lame")
    if not lame:
        raise SystemExit("artgen: lame is missing (install the lame package)")
    data = array.array("h", (max(-32767, min(32767, int(v * 32767))) for v in samples))
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "in.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(data.tobytes())
        out = os.path.join(tmp, "out.mp3")
        subprocess.run([lame, "--quiet", "-m", "m", "-b", str(bitrate), "--noreplaygain", wav, out], check=True)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.move(out, path)


def render(entry, path):
    art = entry["art"]
    samples = music(art) if entry["kind"] == "music" else effect(art)
    write_mp3(samples, path, 48 if entry["kind"] == "music" else 64)
