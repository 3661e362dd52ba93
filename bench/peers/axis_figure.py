#!/usr/bin/python3
"""The frontal-plane axis figure with matplotlib, as a peer of `kymo render`.

Draws what Verimo's window shows, from the same samples: the hexaxial dial (six spokes
with their names), the vector loop of leads I and II, the mean vector, six lead traces of
every sample, and the two header texts. Reads a WFDB record of format 16 (PTB's s0010_re)
directly. Usage:

    axis_figure.py RECORD.hea --select FROM:TO (samples) --size WxH -o FIGURE.png
"""
import argparse
import math
import os
import struct
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SQRT3 = 1.7320508075688772
W = 1.953125  # the display's full scale, as Verimo's


def read_wfdb16(header_path):
    """Leads I and II (mV) of a format-16 record, from the header's first two signals."""
    lines = [l.strip() for l in open(header_path, encoding="latin-1") if l.strip() and not l.startswith("#")]
    name, nsig = lines[0].split()[0], int(lines[0].split()[1])
    signals = [l.split() for l in lines[1 : 1 + nsig]]
    dat = signals[0][0]
    in_file = [s for s in signals if s[0] == dat]
    if any(s[1] != "16" for s in in_file):
        sys.exit(f"{header_path}: only format 16 is read here")
    gains = [float(s[2].split("(")[0].split("/")[0]) for s in in_file]
    zeros = [int(s[4]) for s in in_file]
    raw = open(os.path.join(os.path.dirname(header_path), dat), "rb").read()
    n = len(in_file)
    frames = len(raw) // (2 * n)
    values = struct.unpack("<%dh" % (frames * n), raw[: frames * n * 2])
    leads = [[(values[k * n + c] - zeros[c]) / gains[c] for k in range(frames)] for c in (0, 1)]
    return name, leads[0], leads[1]


def axis(i, ii):
    d = 2 * ii - i
    a = math.degrees(math.atan(d / (SQRT3 * i))) if i != 0 else (90.0 if d > 0 else -90.0)
    if i < 0:
        a += 180 if d > 0 else -180
    return a


def main():
    p = argparse.ArgumentParser()
    p.add_argument("record")
    p.add_argument("--select", default="#0:#16000")
    p.add_argument("--size", default="1000x700")
    p.add_argument("-o", "--output", default="axis_figure.png")
    p.add_argument("--zoom", type=float, default=2.0)
    a = p.parse_args()
    start, end = (int(s.lstrip("#")) for s in a.select.split(":"))
    width, height = (int(v) for v in a.size.lower().split("x"))

    name, lead_i, lead_ii = read_wfdb16(a.record)
    I = [v - lead_i[start] for v in lead_i[start:end]]  # the first sample subtracted, as Verimo does
    II = [v - lead_ii[start] for v in lead_ii[start:end]]
    leads = {
        "I": I,
        "II": II,
        "III": [b - x for x, b in zip(I, II)],
        "aVR": [-(x + b) / 2 for x, b in zip(I, II)],
        "aVL": [x - b / 2 for x, b in zip(I, II)],
        "aVF": [b - x / 2 for x, b in zip(I, II)],
    }
    n = len(I)
    mean_i, mean_ii = sum(I) / n, sum(II) / n

    fig = plt.figure(figsize=(width / 100, height / 100), dpi=100)
    # Six trace panels in two columns on the left third, the dial on the rest.
    span = W / a.zoom
    order = ["I", "II", "III", "aVR", "aVL", "aVF"]
    for k, lead in enumerate(order):
        col, row = divmod(k, 3)
        ax = fig.add_axes([0.005 + col * (1 / 6), 0.02 + (2 - row) * 0.31, 1 / 6 - 0.01, 0.29])
        ax.plot(range(n), leads[lead], color="red", linewidth=0.6)
        ax.axhline(0.0, color="#a8b8cc", linewidth=0.6)
        ax.set_xlim(0, n - 1)
        ax.set_ylim(-span, span)
        ax.set_xticks([])
        ax.set_yticks([])
        ax.text(0.03, 0.93, lead, transform=ax.transAxes, fontsize=8, va="top")
    dial = fig.add_axes([1 / 3, 0.0, 2 / 3, 0.95])
    dial.set_xlim(-1.05 * span, 1.05 * span)
    dial.set_ylim(1.05 * span, -1.05 * span)  # screen y grows downward, +90 degrees points down
    dial.set_aspect("equal")
    dial.axis("off")
    for lead, degrees in zip(order, [0, 60, 120, -135, -45, 90]):
        x, y = span * math.cos(math.radians(degrees)), span * math.sin(math.radians(degrees))
        dial.plot([0, x], [0, y], color="black", linewidth=0.8)
        dial.text(x, y, lead, fontsize=8, ha="center", va="center", backgroundcolor="white")
    dial.plot(I, [(2 * b - x) / SQRT3 for x, b in zip(I, II)], color="#1e50c8", linewidth=0.8)
    dial.annotate("", xy=(mean_i, (2 * mean_ii - mean_i) / SQRT3), xytext=(0, 0),
                  arrowprops=dict(arrowstyle="->", color="red", linewidth=2))
    interval_ms = 1.0
    fig.text(0.005, 0.985, "t = 0 ms   axis ?", fontsize=8, va="top")
    fig.text(0.995, 0.985, "Selection %d ms   mean axis %.1f\u00b0" % (n * interval_ms, axis(mean_i, mean_ii)),
             fontsize=8, va="top", ha="right")
    fig.savefig(a.output, dpi=100)


if __name__ == "__main__":
    main()
