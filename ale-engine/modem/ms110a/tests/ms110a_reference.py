#!/usr/bin/env python3
"""Independent reference of the serial-tone (110A) transmitter's symbol stream.

Written from the waveform's own description, not from the C++ transmitter:
for the same payload it prints the channel symbols (0..7) of one whole
transmission -- preamble, scrambled data and probe symbols, end-of-message
pattern, flush and fill to the end of the last interleaver block -- one
byte per symbol on standard output.

    ms110a_reference.py RATE short|long < payload.bin > symbols.bin

RATE is the modem's rate index (1 2400 bps voice, 2 2400, 3 1200, 4 600,
5 300, 6 150, 7 75, 8 1200 bps voice). Payload bytes are sent most
significant bit first.
"""
import sys

import numpy as np

# --- Rates ------------------------------------------------------------------
# name: coded-bit repetitions, bits per data symbol, unknown/known symbols
# per frame, interleaver (rows, columns, row increment, column decrement)
# short and long, and the D1/D2 values short and long.
MODES = {
    "2400": dict(rep=1, bps=3, frame=(32, 16),
                 il={"short": (40, 72, 9, 17), "long": (40, 576, 9, 17)},
                 d={"short": (6, 4), "long": (4, 4)}),
    "1200": dict(rep=1, bps=2, frame=(20, 20),
                 il={"short": (40, 36, 9, 17), "long": (40, 288, 9, 17)},
                 d={"short": (6, 5), "long": (4, 5)}),
    "600": dict(rep=1, bps=1, frame=(20, 20),
                il={"short": (40, 18, 9, 17), "long": (40, 144, 9, 17)},
                d={"short": (6, 6), "long": (4, 6)}),
    "300": dict(rep=2, bps=1, frame=(20, 20),
                il={"short": (40, 18, 9, 17), "long": (40, 144, 9, 17)},
                d={"short": (6, 7), "long": (4, 7)}),
    "150": dict(rep=4, bps=1, frame=(20, 20),
                il={"short": (40, 18, 9, 17), "long": (40, 144, 9, 17)},
                d={"short": (7, 4), "long": (5, 4)}),
    "75": dict(rep=1, bps=2, frame=(0, 0),
               il={"short": (10, 9, 7, 7), "long": (20, 36, 7, 7)},
               d={"short": (7, 5), "long": (5, 5)}),
}
# The station's rate indices; its two voice variants differ from their
# data rates only in D1/D2 (2400 voice: 7, 7 short and 0, 0 long; 1200
# voice: 2, 5 short and 1, 5 long).
INDEX = {1: ("2400", {"short": (7, 7), "long": (0, 0)}), 2: ("2400", None),
         3: ("1200", None), 4: ("600", None), 5: ("300", None), 6: ("150", None),
         7: ("75", None), 8: ("1200", {"short": (2, 5), "long": (1, 5)})}

# The eight 32-symbol channel sequences (8-ary symbols of the preamble).
WALSH = [
    [0, 0, 0, 0] * 8, [0, 4, 0, 4] * 8, [0, 0, 4, 4] * 8, [0, 4, 4, 0] * 8,
    [0, 0, 0, 0, 4, 4, 4, 4] * 4, [0, 4, 0, 4, 4, 0, 4, 0] * 4,
    [0, 0, 4, 4, 4, 4, 0, 0] * 4, [0, 4, 4, 0, 4, 0, 0, 4] * 4,
]
PREAMBLE_SCRAMBLE = [7, 4, 3, 0, 5, 1, 5, 0, 2, 2, 1, 1, 5, 7, 4, 3,
                     5, 0, 2, 6, 2, 1, 6, 2, 0, 0, 5, 0, 5, 2, 6, 6]
EOM = 0x4B65A5B2

TRIBIT = {(0, 0, 0): 0, (0, 0, 1): 1, (0, 1, 0): 3, (0, 1, 1): 2,
          (1, 0, 0): 7, (1, 0, 1): 6, (1, 1, 0): 4, (1, 1, 1): 5}
DIBIT = {(0, 0): 0, (0, 1): 2, (1, 1): 4, (1, 0): 6}
BIT = {(0,): 0, (1,): 4}
# 75 bps: the dibit's modified-Gray value picks the 32-symbol pattern (the
# waveform's table: 00 pattern 0, 01 pattern 1, 10 pattern 3, 11 pattern 2).
DIBIT_75 = {(0, 0): 0, (0, 1): 1, (1, 0): 3, (1, 1): 2}


def preamble(d1, d2, long_il):
    """3 (short) or 24 (long) segments of 15 8-ary symbols, counting down."""
    out = []
    segments = 24 if long_il else 3
    for remaining in range(segments - 1, -1, -1):
        c1 = 4 + ((remaining >> 4) & 3)
        c2 = 4 + ((remaining >> 2) & 3)
        c3 = 4 + (remaining & 3)
        for v in [0, 1, 3, 0, 1, 3, 1, 2, 0, d1, d2, c1, c2, c3, 0]:
            out += [(WALSH[v][i] + PREAMBLE_SCRAMBLE[i]) % 8 for i in range(32)]
    return out


def data_scrambler(n):
    """Tribits of the 12-stage generator x^12+x^6+x^4+x+1, initial state
    101110101101 (stage 11 first), 8 shifts per tribit, reloaded every 160."""
    out = []
    for i in range(n):
        if i % 160 == 0:
            stage = [int(c) for c in reversed("101110101101")]  # stage[0] is x^0
        for _ in range(8):
            carry = stage[11]
            stage = [0] + stage[:11]
            for tap in (0, 1, 4, 6):
                stage[tap] ^= carry
        out.append(stage[2] * 4 + stage[1] * 2 + stage[0])
    return np.array(out, dtype=np.uint8)


def convolutional(bits):
    """K=7 rate 1/2: T1 = 133 octal, T2 = 171 octal, the most significant
    tap on the current bit; T1 first."""
    reg = [0] * 7  # reg[0] current bit, reg[6] the oldest
    g1 = [int(c) for c in format(0o133, "07b")]
    g2 = [int(c) for c in format(0o171, "07b")]
    out = []
    for b in bits:
        reg = [int(b)] + reg[:6]
        out.append(sum(r & g for r, g in zip(reg, g1)) % 2)
        out.append(sum(r & g for r, g in zip(reg, g2)) % 2)
    return out


def interleave(bits, shape):
    rows, cols, row_inc, col_dec = shape
    size = rows * cols
    assert len(bits) % size == 0
    out = []
    for start in range(0, len(bits), size):
        mat = np.zeros((rows, cols), dtype=np.uint8)
        k = 0
        for c in range(cols):  # load: down each column by the row increment
            r = 0
            for _ in range(rows):
                mat[r, c] = bits[start + k]
                k += 1
                r = (r + row_inc) % rows
        for first in range(cols):  # fetch: each pass one row down, columns back
            for r in range(rows):
                out.append(int(mat[r, (first - r * col_dec) % cols]))
    return out


def transmission(index, long_il, payload):
    name, own_d = INDEX[index]
    mode = MODES[name]
    il_name = "long" if long_il else "short"
    d1, d2 = (own_d or mode["d"])[il_name]
    shape = mode["il"][il_name]
    block = shape[0] * shape[1]

    bits = [(byte >> (7 - i)) & 1 for byte in payload for i in range(8)]
    bits += [(EOM >> (31 - i)) & 1 for i in range(32)]
    # Flush: 144 zero bits, then zero coded bits to the end of the block.
    bits += [0] * 144
    coded = convolutional(bits)
    coded = [c for i in range(0, len(coded), 2) for _ in range(mode["rep"])
             for c in coded[i:i + 2]]
    coded += [0] * (-len(coded) % block)  # fill the last block
    inter = interleave(coded, shape)

    per_symbol = mode["bps"]
    groups = [tuple(inter[i:i + per_symbol]) for i in range(0, len(inter), per_symbol)]
    if name == "75":
        per_block = block // 2
        syms = []
        for n, g in enumerate(groups):
            w = DIBIT_75[g] + (4 if (n + 1) % per_block == 0 else 0)
            syms += WALSH[w]
    else:
        table = {3: TRIBIT, 2: DIBIT, 1: BIT}[per_symbol]
        unknown, known = mode["frame"]
        frames_per_block = block // per_symbol // unknown
        syms = []
        for f in range(len(groups) // unknown):
            syms += [table[g] for g in groups[f * unknown:(f + 1) * unknown]]
            pos = f % frames_per_block
            if pos == frames_per_block - 2:
                probe = WALSH[d1][:16] + [0] * (known - 16)
            elif pos == frames_per_block - 1:
                probe = WALSH[d2][:16] + [0] * (known - 16)
            else:
                probe = [0] * known
            syms += probe
    syms = (np.array(syms, dtype=np.uint8) + data_scrambler(len(syms))) % 8
    return np.concatenate([np.array(preamble(d1, d2, long_il), dtype=np.uint8),
                           syms.astype(np.uint8)])


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("short", "long"):
        sys.stderr.write(__doc__)
        return 2
    index = int(sys.argv[1])
    if index not in INDEX:
        sys.stderr.write("rate index must be 1 to 8\n")
        return 2
    payload = sys.stdin.buffer.read()
    sys.stdout.buffer.write(transmission(index, sys.argv[2] == "long", payload).tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
