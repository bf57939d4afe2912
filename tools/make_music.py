#!/usr/bin/env python3
"""Writes the demo's music: a short four-channel tracker module (ProTracker
"M.K." layout) with synthesised instruments, about 13 seconds before it repeats.

    tools/make_music.py [OUT]        (default: demo/music.mod)

The output is deterministic, so the committed file can be checked against a
fresh run.
"""
import math
import random
import struct
import sys
from pathlib import Path

# Amiga periods of octaves 1 to 3 at finetune 0, C to B.
PERIODS = [
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
]
NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def period(note):
    """'A-2' -> its period."""
    name, octave = note[:2], int(note[2])
    return PERIODS[(octave - 1) * 12 + NOTE_NAMES.index(name)]


def clamp8(v):
    return max(-128, min(127, int(round(v))))


def bass_cycle():
    # One cycle of a soft square (a few odd harmonics): a C-1 plays about 65 Hz.
    n = 64
    return [clamp8(70 * sum(math.sin(2 * math.pi * k * i / n) / k for k in (1, 3, 5, 7))) for i in range(n)]


def lead_cycle():
    # A bright saw with its top harmonics tamed.
    n = 32
    return [clamp8(45 * sum(math.sin(2 * math.pi * k * i / n) / k for k in range(1, 7))) for i in range(n)]


def kick():
    out, phase = [], 0.0
    for i in range(2400):
        t = i / 2400
        freq = 0.06 * (1 - t) ** 3 + 0.004  # cycles per sample, falling
        phase += freq
        out.append(clamp8(120 * math.sin(2 * math.pi * phase) * (1 - t) ** 2))
    return out


def noise(length, decay, seed):
    rnd = random.Random(seed)
    return [clamp8(rnd.uniform(-110, 110) * math.exp(-decay * i / length)) for i in range(length)]


# name, data, volume, loop (repeat start, repeat length) in samples or None
SAMPLES = [
    ("bass", bass_cycle(), 48, (0, 64)),
    ("lead", lead_cycle(), 36, (0, 32)),
    ("kick", kick(), 64, None),
    ("snare", noise(2000, 5.0, 7), 44, None),
    ("hat", noise(600, 6.0, 11), 30, None),
]
BASS, LEAD, KICK, SNARE, HAT = 1, 2, 3, 4, 5

# Am, F, C, G: sixteen rows each.
CHORDS = [("A-", ["A-2", "C-3", "E-3"]), ("F-", ["F-2", "A-2", "C-3"]),
          ("C-", ["C-2", "E-2", "G-2"]), ("G-", ["G-1", "B-2", "D-3"])]
MELODY = [  # pattern 1's tune over the same chords, one note per two rows (None = hold)
    "E-3", None, "C-3", "E-3", "A-3", None, "G-3", "E-3",
    "F-3", None, "A-3", None, "C-3", "A-2", "C-3", None,
    "E-3", "G-3", None, "E-3", "C-3", None, "D-3", "E-3",
    "D-3", None, "B-2", None, "G-2", None, None, None,
]


def cell(sample=0, note=None, effect=0, param=0):
    p = period(note) if note else 0
    return bytes([(sample & 0xF0) | (p >> 8), p & 0xFF, ((sample & 0x0F) << 4) | effect, param])


def pattern(with_melody):
    rows = []
    for row in range(64):
        root, arp = CHORDS[row // 16]
        # Drums: kick on the beat, snare on the back beat, hats between.
        if row % 8 == 0:
            drum = cell(KICK, "C-2")
        elif row % 8 == 4:
            drum = cell(SNARE, "C-3")
        else:
            drum = cell()
        bass_note = root + ("1" if root in ("A-", "G-") else "2")
        bass = cell(BASS, bass_note) if row % 4 in (0, 3) else cell()
        if with_melody:
            m = MELODY[row // 2] if row % 2 == 0 else None
            lead = cell(LEAD, m) if m else cell()
        else:
            lead = cell(LEAD, arp[(row // 2) % 3], 0xC, 0x18) if row % 2 == 0 else cell()
        hat = cell(HAT, "C-3", 0xC, 0x14 if row % 4 == 2 else 0x0C) if row % 2 == 1 else cell()
        rows.append(drum + bass + lead + hat)
    rows[0] = rows[0][:12] + cell(0, None, 0xF, 5)  # speed 5 at 125 BPM: a row lasts 0.1 s
    return b"".join(rows)


def module():
    out = bytearray(b"mirvak demo".ljust(20, b"\0"))
    for i in range(31):
        if i < len(SAMPLES):
            name, data, volume, loop = SAMPLES[i]
            start, length = loop if loop else (0, 2)
            out += name.encode().ljust(22, b"\0")
            out += struct.pack(">HBBHH", len(data) // 2, 0, volume, start // 2, length // 2)
        else:
            out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    order = [0, 1]
    out += bytes([len(order), 127]) + bytes(order).ljust(128, b"\0") + b"M.K."
    out += pattern(False) + pattern(True)
    for _, data, _, _ in SAMPLES:
        out += bytes((v & 0xFF) for v in data[: len(data) // 2 * 2])
    return bytes(out)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "demo" / "music.mod"
    target.parent.mkdir(parents=True, exist_ok=True)
    data = module()
    target.write_bytes(data)
    print(f"{target}: {len(data)} bytes")


if __name__ == "__main__":
    main()
