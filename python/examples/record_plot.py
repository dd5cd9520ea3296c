#!/usr/bin/python3
"""Records the three axes with numpy and saves a plot of them over time (matplotlib, no display).

    record_plot.py CARD [--rate HZ] [--duration S] [--out FILE.png]

CARD is the card's uri: udp:192.168.0.100 or rs485:/dev/ttyUSB0. Needs numpy and matplotlib
(Debian: python3-numpy, python3-matplotlib).
"""

import argparse
import sys

import matplotlib

matplotlib.use("Agg")  # files only: no display needed

import matplotlib.pyplot as plt  # noqa: E402

import sarnel  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description="Record the card's three axes and plot them.")
    parser.add_argument("card", help="the card's uri: udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]")
    parser.add_argument("--rate", type=float, default=200.0, help="samples per second (default 200)")
    parser.add_argument("--duration", type=float, default=5.0, help="seconds (default 5)")
    parser.add_argument("--out", default="record.png", help="PNG file (default record.png)")
    args = parser.parse_args()

    try:
        with sarnel.open(args.card) as card:
            data = card.record(args.rate, args.duration)
    except (sarnel.SarnelError, ValueError) as e:
        print(f"record_plot: {e}", file=sys.stderr)
        return 1

    good = data[data["ok"]]
    fig, ax = plt.subplots(figsize=(8, 4.5), dpi=100)
    for axis, colour in (("x", "tab:red"), ("y", "tab:green"), ("z", "tab:blue")):
        ax.plot(good["t"], good[axis], label=axis.upper(), color=colour, linewidth=1.2)
    ax.set_xlabel("time (s)")
    ax.set_ylabel("count")
    failed = len(data) - len(good)
    ax.set_title(f"{args.card}: {len(data)} samples at {args.rate:g}/s, {failed} failed")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper left")
    fig.tight_layout()
    fig.savefig(args.out)
    print(f"record_plot: {len(data)} samples, {failed} failed, plot in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
