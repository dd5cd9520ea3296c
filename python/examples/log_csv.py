#!/usr/bin/python3
"""Logs the three counts and the status word to CSV at a steady rate.

    log_csv.py CARD [--rate HZ] [--duration S] [--out FILE] [--timeout S] [--retries N]

CARD is the card's uri: udp:192.168.0.100 or rs485:/dev/ttyUSB0. Columns: t (seconds since the
first sample), x, y, z, status (a number), time (Unix seconds). Rows of failed readings keep
their times and leave the other fields empty; the log goes on while the card is away. Without
--duration it logs until Ctrl-C.
"""

import argparse
import csv
import sys

import sarnel


def main() -> int:
    parser = argparse.ArgumentParser(description="Log the card's counts to CSV.")
    parser.add_argument("card", help="the card's uri: udp:ADDRESS[:PORT] or rs485:DEVICE[@BAUD]")
    parser.add_argument("--rate", type=float, default=100.0, help="samples per second (default 100)")
    parser.add_argument("--duration", type=float, default=None, help="seconds (default: until Ctrl-C)")
    parser.add_argument("--out", default="-", help="CSV file (default: standard output)")
    parser.add_argument("--timeout", type=float, default=None, help="reply wait in seconds (default: the link's)")
    parser.add_argument("--retries", type=int, default=0, help="requests sent again after a time-out (default 0)")
    args = parser.parse_args()

    out = sys.stdout if args.out == "-" else open(args.out, "w", newline="")
    try:
        with sarnel.open(args.card, timeout=args.timeout, retries=args.retries) as card:
            rate = min(args.rate, card.max_rate)
            if rate < args.rate:
                print(f"log_csv: {args.card} gives at most {rate} samples per second", file=sys.stderr)
            writer = csv.writer(out)
            writer.writerow(["t", "x", "y", "z", "status", "time"])
            for s in card.stream(rate, args.duration):
                values = ["", "", "", ""] if s.status is None else [s.x, s.y, s.z, s.status]
                writer.writerow([f"{s.t:.6f}", *values, f"{s.time:.6f}"])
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
