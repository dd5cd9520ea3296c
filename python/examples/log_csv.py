#!/usr/bin/python3
"""Logs the three counts and the status word to CSV at a steady rate.

    log_csv.py CARD [--rate HZ] [--duration S] [--out FILE]

CARD is an IPv4 address (Ethernet) or a serial port path (RS485). Rows of failed readings keep
their time and leave the other fields empty. Without --duration it logs until Ctrl-C.
"""

import argparse
import csv
import sys

import sarnel


def main() -> int:
    parser = argparse.ArgumentParser(description="Log the card's counts to CSV.")
    parser.add_argument("card", help="IPv4 address, or a serial port path for RS485")
    parser.add_argument("--rate", type=float, default=100.0, help="samples per second (default 100)")
    parser.add_argument("--duration", type=float, default=None, help="seconds (default: until Ctrl-C)")
    parser.add_argument("--out", default="-", help="CSV file (default: standard output)")
    args = parser.parse_args()

    out = sys.stdout if args.out == "-" else open(args.out, "w", newline="")
    try:
        card = sarnel.RS485Card(args.card) if args.card.startswith("/") else sarnel.EthernetCard(args.card)
        with card:
            writer = csv.writer(out)
            writer.writerow(["t", "x", "y", "z", "status"])
            for s in card.stream(args.rate, args.duration):
                if s.status is None:
                    writer.writerow([f"{s.t:.6f}", "", "", "", ""])
                else:
                    writer.writerow([f"{s.t:.6f}", s.x, s.y, s.z, f"0x{s.status.word:08X}"])
    except KeyboardInterrupt:
        pass
    except (sarnel.SarnelError, ValueError) as e:
        print(f"log_csv: {e}", file=sys.stderr)
        return 1
    finally:
        if out is not sys.stdout:
            out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
