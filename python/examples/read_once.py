#!/usr/bin/python3
"""Reads the card once and prints what it holds: positions, status, I/O, lights (and firmware).

    read_once.py udp:192.168.0.100      # over Ethernet
    read_once.py rs485:/dev/ttyUSB0     # over RS485, 115200 baud
"""

import sys

import sarnel


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    where = sys.argv[1]
    try:
        with sarnel.open(where) as card:
            counts = card.positions()
            status = card.status()
            print(f"positions  x={counts.x} y={counts.y} z={counts.z}")
            print(f"status     0x{status.word:08X} probe={'on' if status.probe else 'off'} "
                  f"latched={status.latched_all} found={tuple(int(f) for f in status.found)}")
            print(f"inputs     0x{card.inputs:04X}")
            print(f"outputs    0x{card.outputs:02X}")
            print(f"lights     {card.lights}")
            if isinstance(card, sarnel.EthernetCard):
                print(f"firmware   {card.firmware}")
    except sarnel.SarnelError as e:
        print(f"read_once: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
