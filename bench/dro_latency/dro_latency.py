#!/usr/bin/python3
"""Measures sarnel-dro from a card's value to the browser: a preset on a still simulated card, then the
digits changed in Chromium (each page notes when its digits changed; the time is set against the
preset's), p99 at 1 and at 10 open pages (goal < 50 ms); and the server's CPU with 10 pages open
during the presets, divided by that of the program layer's card keeper alone (keeper_poll) polling
the same card at the same rate at the same time, so that both see the same machine (goal <= 1.5).

Needs SARNEL_DRO, SARNEL_DRO_WEB_ROOT, SARNEL_CARDSIM, SARNEL_LIBRARY, KEEPER_POLL (the generated
build/<dir>/bench/dro_latency/dro_latency runner sets them). Run it inside /work/bin/isolated or on a
machine of its own: it listens on 127.0.91.250 and 127.0.92.250.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import sarnel
from bench_support import percentile, process_cpu_seconds
from dro_plant import Browsers, Server, wait_until
from sarnel.testing import CardSim
from selenium.webdriver.common.by import By

DRO_ADDRESS = "127.0.91.250"
CARD_ADDRESS = "127.0.92.250"
RATE = 100
PRESETS = int(os.environ.get("DRO_LATENCY_PRESETS", "300"))
SPACING_S = 0.1
GOAL_MS = 50.0
GOAL_CPU = 1.5


def run_presets(card, count, spacing):
    """Presets X to a new count about every `spacing` seconds, each moved by up to one poll period so
    that the presets fall at every phase of the polls; returns [(count, wall ms when sent)]."""
    sent = []
    rng = random.Random(7)
    next_at = time.monotonic()
    for _ in range(count):
        value = rng.randrange(1000, 999000)
        while sent and value == sent[-1][0]:
            value = rng.randrange(1000, 999000)
        next_at += spacing + rng.uniform(0, 1.0 / RATE)
        time.sleep(max(next_at - time.monotonic(), 0))
        at = time.time_ns() / 1e6
        card.preset("x", value)
        sent.append((value, at))
    time.sleep(0.3)
    return sent


def latencies(drivers, sent):
    """Per page and preset: when its digits showed the preset's value, less when it was sent."""
    want = {f"{count * 0.001:.3f}": at for count, at in sent}
    out, sample = [], []
    missing = 0
    for d in drivers:
        seen = d.execute_script("return window.droSeen.filter(function (s) { return s.axis === 'X'; })")
        got = {}
        for s in seen:
            if s["text"] in want and s["text"] not in got:
                got[s["text"]] = s
        missing += len(want) - len(got)
        for text, s in got.items():
            out.append(s["at_ms"] - want[text])
            sample.append(s["at_ms"] - s["ns"] / 1e6)
    return out, sample, missing


def open_pages(browsers, url, n):
    page = browsers.open(url)
    drivers = [page.driver]
    for _ in range(n - 1):
        page.driver.switch_to.new_window("window")
        page.driver.get(url)
    handles = page.driver.window_handles
    for h in handles:
        page.driver.switch_to.window(h)
        wait_until(lambda: page.driver.find_elements(By.CSS_SELECTOR, '[data-axis-row="X"]'), 15)
    return page.driver, handles


def measure(driver, handles, sent):
    lat, sample, missing = [], [], 0
    for h in handles:
        driver.switch_to.window(h)
        a, b, m = latencies([driver], sent)
        lat += a
        sample += b
        missing += m
    return lat, sample, missing


def start_floor(scratch, uri):
    """keeper_poll on `uri` at the DRO's rate, its card lock in a folder of its own (it runs beside the
    DRO, which holds the card's lock in the default folder); it polls until SIGTERM."""
    run = os.path.join(scratch, "floor-run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    return subprocess.Popen([os.environ["KEEPER_POLL"], str(RATE), uri], stdout=subprocess.DEVNULL,
                            env=dict(os.environ, XDG_RUNTIME_DIR=run))


def main() -> int:
    scratch = tempfile.mkdtemp(prefix="dro-latency-")
    try:
        with CardSim(udp=CARD_ADDRESS, port=4000, motion="still", probe_period=0) as sim, \
                sarnel.open(sim.uri, timeout=0.5, retries=3) as card:
            figures = {}
            for pages in (1, 10):
                server = Server(scratch, DRO_ADDRESS, ["--card", f"mill={sim.uri}", "--axes", "X=mill.x:0.001",
                                                       "--rate", str(RATE)], state=os.path.join(scratch, f"s{pages}"),
                                name=f"dro-{pages}")
                browsers = Browsers(scratch)
                floor = start_floor(scratch, sim.uri)
                try:
                    driver, handles = open_pages(browsers, server.url, pages)
                    time.sleep(0.5)
                    cpu0 = process_cpu_seconds(server.proc.pid)
                    floor0 = process_cpu_seconds(floor.pid)
                    sent = run_presets(card, PRESETS, SPACING_S)
                    cpu = process_cpu_seconds(server.proc.pid) - cpu0
                    floor_cpu = process_cpu_seconds(floor.pid) - floor0
                    lat, sample, missing = measure(driver, handles, sent)
                    figures[pages] = (lat, sample, missing, cpu, floor_cpu)
                finally:
                    floor.terminate()
                    floor.wait(10)
                    browsers.close()
                    server.stop()

        print(f"dro_latency: {PRESETS} presets {SPACING_S * 1000:.0f} ms apart, polls at {RATE}/s")
        ok = True
        for pages, (lat, sample, missing, cpu, floor_cpu) in figures.items():
            p50, p99 = percentile(lat, 0.5), percentile(lat, 0.99)
            s99 = percentile(sample, 0.99)
            print(f"  {pages:2d} page(s): preset -> digits p50 {p50:6.1f} ms, p99 {p99:6.1f} ms "
                  f"(goal < {GOAL_MS:.0f}); sample -> digits p99 {s99:6.1f} ms; {missing} not seen; "
                  f"CPU server {cpu:.2f} s, card keeper alone {floor_cpu:.2f} s")
            ok = ok and p99 < GOAL_MS and missing == 0
        cpu, floor_cpu = figures[10][3], figures[10][4]
        ratio = cpu / floor_cpu if floor_cpu > 0 else float("inf")
        print(f"  CPU with 10 pages: server {cpu:.2f} s / card keeper alone {floor_cpu:.2f} s = {ratio:.2f} "
              f"(goal <= {GOAL_CPU})")
        ok = ok and ratio <= GOAL_CPU
        print("  goals met" if ok else "  goals NOT met")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
