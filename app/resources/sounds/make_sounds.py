#!/usr/bin/python3
"""Writes the station's alert sounds into this folder: mono 16-bit PCM at
8000 samples per second, made of tones, sweeps and silences so that each is
told apart by ear. Run it again after changing a recipe here."""
import math
import os
import struct
import wave

RATE = 8000


def tone(freq, secs, level=0.5, decay=0.0, freq2=None):
    """A sine (or a sum of two), optionally fading exponentially, with 5 ms
    ramps at both ends against clicks."""
    n = int(secs * RATE)
    ramp = int(0.005 * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        v = math.sin(2 * math.pi * freq * t)
        if freq2:
            v = 0.5 * (v + math.sin(2 * math.pi * freq2 * t))
        env = math.exp(-decay * t) if decay else 1.0
        edge = min(1.0, i / ramp, (n - 1 - i) / ramp) if ramp else 1.0
        out.append(level * env * edge * v)
    return out


def sweep(f0, f1, secs, level=0.5):
    n = int(secs * RATE)
    ramp = int(0.005 * RATE)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 + (f1 - f0) * i / n
        phase += 2 * math.pi * f / RATE
        edge = min(1.0, i / ramp, (n - 1 - i) / ramp)
        out.append(level * edge * math.sin(phase))
    return out


def gap(secs):
    return [0.0] * int(secs * RATE)


def morse(text, freq, wpm=20):
    dot = 1.2 / wpm
    codes = {"C": "-.-.", "V": "...-", "R": ".-.", "Q": "--.-"}
    out = []
    for ch in text:
        for sym in codes[ch]:
            out += tone(freq, dot * (3 if sym == "-" else 1)) + gap(dot)
        out += gap(2 * dot)
    return out


def repeat(parts, times, pause):
    out = []
    for _ in range(times):
        out += parts + gap(pause)
    return out


SOUNDS = {
    "CQ_450Hz_chirp_3a.wav": repeat(sweep(350, 550, 0.15), 3, 0.1),
    "CV_morse_ringtone_1a.wav": morse("CV", 700),
    "CV_R_morse_1a.wav": morse("R", 800),
    "CV_morse_tuning_reverb_2a.wav": morse("CV", 600) + tone(600, 0.6, 0.3, decay=6),
    "CV_PING_1a.wav": tone(1000, 0.6, 0.6, decay=8),
    "CV_400Hz_270Hz_Gong_1a.wav": tone(400, 1.2, 0.6, decay=3, freq2=270),
    "CV_Ringer_Bell_1a.wav": repeat(tone(880, 0.05, freq2=1100), 10, 0.02),
    "CV_2_blips_1a.wav": repeat(tone(1200, 0.06), 2, 0.08),
    "ring_tone_500hz.wav": repeat(tone(500, 0.4), 2, 0.2),
    "beep5_750hz_100ms.wav": repeat(tone(750, 0.1), 5, 0.1),
    "beep5_1750hz_100ms.wav": repeat(tone(1750, 0.1), 5, 0.1),
    "beep2_1750_100ms.wav": repeat(tone(1750, 0.1), 2, 0.1),
    "Silence.wav": gap(0.5),
    "300_1500Hz_Whoop_1sec_1a.wav": sweep(300, 1500, 1.0),
    "beep_2khz_100ms.wav": tone(2000, 0.1),
    "beep2_2khz_100ms.wav": repeat(tone(2000, 0.1), 2, 0.1),
    "beep_500hz_500ms.wav": tone(500, 0.5),
}


def write(name, samples):
    with wave.open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767))
                               for s in samples))


for name, samples in SOUNDS.items():
    write(name, samples)
