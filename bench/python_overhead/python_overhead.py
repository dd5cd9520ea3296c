#!/usr/bin/python3
"""Measures what the Python package adds to sarnel_read_positions: card.positions() against the same
C call made from a C program and through bare ctypes, on one simulated card, in alternating rounds.

Needs SARNEL_LIBRARY, SARNEL_CARDSIM, PYTHON_OVERHEAD_C and the package on the path (the
generated build/<dir>/bench/python_overhead/python_overhead runner sets them).
"""

import ctypes
import os
import select
import signal
import statistics
import subprocess
import sys
import time
from typing import Callable, List

import sarnel

ADDRESS = os.environ.get("PYTHON_OVERHEAD_ADDRESS", "127.0.5.90")
URI = f"udp:{ADDRESS}"
ROUNDS = int(os.environ.get("PYTHON_OVERHEAD_ROUNDS", "20000"))
REPEATS = 5
GOAL_US = 15.0


def start_card() -> subprocess.Popen:
    sim = subprocess.Popen(
        [os.environ["SARNEL_CARDSIM"], "--udp", ADDRESS, "--motion", "still", "--probe-period", "0"],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
    )
    assert sim.stdout is not None
    ready, _, _ = select.select([sim.stdout], [], [], 10)
    if not ready or not sim.stdout.readline().startswith(b"udp "):
        os.kill(sim.pid, signal.SIGTERM)
        sys.exit("python_overhead: the simulator did not start")
    return sim


def median_ns(call: Callable[[], object], rounds: int) -> float:
    for _ in range(rounds // 10):  # warm-up
        call()
    clock = time.perf_counter_ns
    times: List[int] = []
    for _ in range(rounds):
        start = clock()
        call()
        times.append(clock() - start)
    return statistics.median(times)


def c_median_ns() -> float:
    out = subprocess.run(
        [os.environ["PYTHON_OVERHEAD_C"], URI, str(ROUNDS)], capture_output=True, text=True, check=True
    ).stdout.split()
    if out[2] != "0":
        print(f"  (C: {out[2]} calls failed)")
    return float(out[0])


def main() -> int:
    sim = start_card()
    try:
        lib = sarnel.library()
        counts = (ctypes.c_int32 * 3)()
        c, raw, binding = [], [], []
        for _ in range(REPEATS):
            c.append(c_median_ns())  # its own process and card
            with sarnel.open(URI) as card:
                pointer = card._handle.pointer
                raw.append(median_ns(lambda: lib.sarnel_read_positions(pointer, counts), ROUNDS))
                binding.append(median_ns(card.positions, ROUNDS))
    finally:
        os.kill(sim.pid, signal.SIGTERM)
        sim.wait()
    c_us = statistics.median(c) / 1000
    raw_us = statistics.median(raw) / 1000
    py_us = statistics.median(binding) / 1000
    print(f"card.positions() vs sarnel_read_positions, loopback, {REPEATS} x {ROUNDS} calls each, medians:")
    print(f"  C program            {c_us:8.2f} us")
    print(f"  bare ctypes call     {raw_us:8.2f} us   ({raw_us / c_us:.2f} x C)")
    print(f"  card.positions()     {py_us:8.2f} us   ({py_us / c_us:.2f} x C)")
    added = py_us - c_us
    print(f"  binding adds         {added:8.2f} us per call (ctypes {raw_us - c_us:.2f}, "
          f"the package {py_us - raw_us:.2f}); goal < {GOAL_US:g} us: {'met' if added < GOAL_US else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
