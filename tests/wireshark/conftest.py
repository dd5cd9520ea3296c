# Fixtures of the dissector's tests: captures made against sarnel-cardsim, decoded by tshark with sarnel.lua.
import json
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

TRACE_MAKER = os.environ.get("SARNEL_TRACE_MAKER", "trace_maker")
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("SARNEL_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(SOURCE, "python", "src"))

pytest_plugins = ["sarnel.testing"]
DISSECTOR = os.path.join(SOURCE, "tools", "wireshark", "sarnel.lua")
TSHARK = shutil.which("tshark")


def require_tshark():
    if TSHARK is None:
        pytest.skip("tshark is not installed")


def logged_requests(card):
    """(code, detail) of each request the card logged, in order; the opening sequence left out."""
    found = []
    for line in card.log().splitlines():
        marker = line.find(": 0x")
        if marker < 0 or "error notice" in line or "wrong check byte" in line:
            continue
        rest = line[marker + 2:]
        code, _, text = rest.partition(" ")
        if " (fault)" in text and "dropped" not in text and "refused" not in text and "notice" not in text:
            continue
        detail = text.partition(": ")[2] if ": " in text else ""
        detail = detail.rsplit(" (", 1)[0] if detail.endswith(")") else detail
        found.append((int(code, 16), detail))
    return found


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="sarnel-wireshark-test-") as d:
        yield d


@pytest.fixture
def sim(cardsim):
    """sim(udp=ADDRESS or rs485=PATH, **CardSim options): a card that holds still, with a fixed
    seed, on port 4000 of its address; each one is stopped when the case ends."""

    def start(udp=None, **options):
        options.setdefault("motion", "still")
        options.setdefault("seed", 1)
        return cardsim(udp=udp, port=4000, **options)

    return start


def make_capture(path, uri, commands, max_bytes=0, timeout=0, expect_open=True):
    """Runs the capture maker; the results it printed, one dict per call (the open first)."""
    args = [TRACE_MAKER]
    if max_bytes:
        args += ["--max-bytes", str(max_bytes)]
    if timeout:
        args += ["--timeout", str(timeout)]
    p = subprocess.run(args + [path, uri] + list(commands), capture_output=True, text=True, timeout=120)
    assert p.returncode in (0, 3), p.stderr
    results = [json.loads(line) for line in p.stdout.splitlines()]
    if expect_open:
        assert results[0]["result"] == 0, results
    return results


def tshark(*args):
    p = subprocess.run([TSHARK, "-n", "-X", "lua_script:" + DISSECTOR] + list(args), capture_output=True,
                       text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    assert "Lua: Error" not in p.stderr and "sarnel.lua" not in p.stderr, p.stderr
    return p.stdout


def decode(path, *fields, display_filter="sarnel"):
    """One dict per packet of the dissector, fields by name (several occurrences joined by ',')."""
    fields = ("frame.number", "sarnel.type", "sarnel.command", "sarnel.command.name") + fields
    args = ["-2", "-r", path, "-Y", display_filter, "-T", "fields", "-E", "separator=\t", "-E", "occurrence=a",
            "-E", "aggregator=,"]
    for name in fields:
        args += ["-e", name]
    rows = []
    for line in tshark(*args).splitlines():
        rows.append(dict(zip(fields, line.split("\t"))))
    return rows


def experts(path):
    """(frame number, message) of every expert info of the dissector."""
    out = tshark("-2", "-r", path, "-Y", "sarnel", "-T", "fields", "-E", "occurrence=a", "-E", "aggregator=|",
                 "-e", "frame.number", "-e", "_ws.expert.message")
    found = []
    for line in out.splitlines():
        number, _, messages = line.partition("\t")
        found += [(int(number), m) for m in messages.split("|") if m]
    return found


def number(text):
    return int(text, 0)
