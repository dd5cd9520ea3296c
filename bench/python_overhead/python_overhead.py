#!/usr/bin/python3
"""Measures what the Python package adds to sarnel_read_positions: card.positions() against the same
C call made from a C program (the floor) and through bare ctypes, on one simulated card, in
alternating rounds; medians are bench/support's nearest-rank percentile.

Needs SARNEL_LIBRARY, SARNEL_CARDSIM, PYTHON_OVERHEAD_C and the package on the path (the
generated build/<dir>/bench/python_overhead/python_overhead runner sets them).
"""

import ctypes
import os
import subprocess
import sys
import time
from typing import Callable, List

import sarnel
from bench_support import percentile
from sarnel.testing import CardSim

ADDRESS = os.environ.get("PYTHON_OVERHEAD_ADDRESS", "127.0.5.90")
URI = f"udp:{ADDRESS}"
ROUNDS = int(os.environ.get("PYTHON_OVERHEAD_ROUNDS", "20000"))
REPEATS = 5
GOAL_US = 15.0


def median_ns(call: Callable[[], object], rounds: int) -> float:
    for _ in range(rounds // 10):  # warm-up
        call()
    clock = time.perf_counter_ns
    times: List[int] = []
    for _ in range(rounds):
        start = clock()
        call()
        times.append(clock() - start)
    return percentile(times, 0.5)


def c_median_ns() -> float:
    failed, *times = subprocess.run(
        [os.environ["PYTHON_OVERHEAD_C"], URI, str(ROUNDS)], capture_output=True, text=True, check=True
    ).stdout.split()
    if failed != "0":
        print(f"  (C: {failed} calls failed)")
    return percentile([float(t) for t in times], 0.5)


def main() -> int:
    with CardSim(udp=ADDRESS, port=4000, motion="still", probe_period=0):
        lib = sarnel.library()
        counts = (ctypes.c_int32 * 3)()
        c, raw, binding = [], [], []
        for _ in range(REPEATS):
            c.append(c_median_ns())  # its own process and card
            with sarnel.open(URI) as card:
                pointer = card._handle.pointer
                raw.append(median_ns(lambda: lib.sarnel_read_positions(pointer, counts), ROUNDS))
                binding.append(median_ns(card.positions, ROUNDS))
    c_us = percentile(c, 0.5) / 1000
    raw_us = percentile(raw, 0.5) / 1000
    py_us = percentile(binding, 0.5) / 1000
    print(f"card.positions() vs sarnel_read_positions, loopback, {REPEATS} x {ROUNDS} calls each, medians:")
    print(f"  C program            {c_us:8.2f} us")
    print(f"  bare ctypes call     {raw_us:8.2f} us   ({raw_us / c_us:.2f} x C)")
    print(f"  card.positions()     {py_us:8.2f} us   ({py_us / c_us:.2f} x C)")
    added = py_us - c_us
    goal = 1 + GOAL_US / c_us  # at most GOAL_US added to the C floor of this run
    print(f"  binding adds         {added:8.2f} us per call (ctypes {raw_us - c_us:.2f}, "
          f"the package {py_us - raw_us:.2f})")
    print(f"  ratio to the C floor {py_us / c_us:8.2f}  (goal <= {goal:.2f}: {GOAL_US:g} us added): "
          f"{'met' if py_us / c_us <= goal else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
