# Captures of an Ethernet card (the simulator on its own loopback address) decoded by the dissector.
import os
import select
import signal
import subprocess
import time

import pytest

from conftest import TSHARK, decode, experts, logged_requests, make_capture, number, require_tshark
from decoding import UDP_DETAIL, VALUE_FIELDS, expected_replies, replies, reply_values, requests

EVERY_COMMAND = [
    "positions", "status", "latch", "inputs", "outputs", "lights", "firmware", "preset:1:-500", "preset:0:70000",
    "reset_latch", "search:2", "search:3", "cancel:0", "cancel:3", "output:3:1", "write_outputs:0xA5",
    "set_lights:1:2:3:4:250", "probe_logic:1", "debounce:500", "trigger_mode:7", "led:1", "ez_logic:2:1",
    "network:10.1.2.3:255.255.0.0:10.1.0.1", "init", "outputs", "lights", "positions", "status",
]


SEED_KEEPING_THE_INIT = "2"


@pytest.fixture(autouse=True)
def need_tshark():
    require_tshark()


def test_every_request_and_reply_decodes_to_what_the_card_logged_and_the_library_read(sim, scratch):
    card = sim(udp="127.0.50.1")
    path = os.path.join(scratch, "c.pcapng")
    results = make_capture(path, card.uri, EVERY_COMMAND)
    rows = decode(path, *VALUE_FIELDS)

    logged = logged_requests(card)
    decoded = [(number(r["sarnel.command"]), UDP_DETAIL.get(number(r["sarnel.command"]), lambda _: "")(r))
               for r in requests(rows)]
    assert decoded == logged
    got = [(number(r["sarnel.command"]), reply_values(True, r)) for r in replies(rows)]
    assert [g for g in got if g[1] is not None] == expected_replies(True, results)
    for r in rows:
        assert r["sarnel.command.name"] and not r["sarnel.command.name"].startswith("Unknown"), r
    # Every reply is paired with its request, and every request that the card answers with its reply.
    for r in replies(rows):
        assert r["sarnel.request_in"], r
    assert experts(path) == []


def test_a_failed_open_is_captured_and_lost_requests_are_flagged(sim, scratch):
    silent = sim(udp="127.0.50.2", drop=1)
    path = os.path.join(scratch, "open.pcapng")
    results = make_capture(path, silent.uri, [], expect_open=False)
    assert results[0]["result"] == -3  # no reply
    rows = decode(path)
    assert [(r["sarnel.command.name"], r["sarnel.type"]) for r in rows] == [("Init", "0")]
    assert experts(path) == [(int(rows[0]["frame.number"]), "request without reply")]

    # Seeded so that the init gets through and some of the reads do not.
    lossy = sim(udp="127.0.50.3", drop=0.5, seed=SEED_KEEPING_THE_INIT)
    path = os.path.join(scratch, "lossy.pcapng")
    results = make_capture(path, lossy.uri, ["positions*40"])
    rows = decode(path, "sarnel.reply_in")
    sent = [r for r in requests(rows) if r["sarnel.command.name"] == "Read positions"]
    answered = [r["result"] == 0 for r in results[1:]]
    assert [bool(r["sarnel.reply_in"]) for r in sent] == answered
    assert True in answered and False in answered
    flagged = {n for n, m in experts(path) if m == "request without reply"}
    assert flagged == {int(r["frame.number"]) for r in sent if not r["sarnel.reply_in"]}


def test_response_times_match_the_simulators_delay(sim, scratch):
    card = sim(udp="127.0.50.4", delay=30)
    path = os.path.join(scratch, "c.pcapng")
    make_capture(path, card.uri, ["positions*5", "status*5"], timeout=1000)
    times = [float(r["sarnel.response_time"]) for r in replies(decode(path, "sarnel.response_time"))]
    assert len(times) == 11
    for t in times:
        assert 0.029 <= t < 0.030 + 0.5, times  # the simulator's clock counts whole milliseconds
    assert decode(path, display_filter="sarnel.response_time > 0.029")


def test_a_bounded_trace_never_passes_its_bound_and_keeps_the_newest_frames(sim, scratch):
    card = sim(udp="127.0.50.5")
    path = os.path.join(scratch, "c.pcapng")
    bound = 4096
    results = make_capture(path, card.uri, ["positions*200", "status"], max_bytes=bound)
    assert all(r["result"] == 0 for r in results)
    for p in (path, path + ".1"):
        assert 0 < os.path.getsize(p) <= bound
        assert decode(p)  # each file is a whole capture on its own
    assert not os.path.exists(path + ".2")
    newest = decode(path)
    assert [r["sarnel.command.name"] for r in newest[-2:]] == ["Read status", "Read status"]


def comparable(rows):
    return [tuple(v for k, v in sorted(r.items()) if k not in ("frame.number", "sarnel.reply_in",
                                                                "sarnel.request_in", "sarnel.response_time"))
            for r in rows]


def of_last_socket(rows):
    """The rows of the host socket of the last row (the probes' sockets before it left out)."""
    def ports(r):
        return sorted(r["udp.port"].split(","))

    return [r for r in rows if ports(r) == ports(rows[-1])]


def test_a_live_capture_on_the_loopback_interface_decodes_as_the_file_does(sim, scratch):
    address = "127.0.50.6"
    card = sim(udp=address)
    path = os.path.join(scratch, "file.pcapng")
    live = os.path.join(scratch, "live.pcapng")
    commands = ["positions", "status", "firmware", "preset:2:1234", "set_lights:5:4:3:2:1", "lights"]
    # The number of datagrams is known from a file capture of the same commands.
    make_capture(os.path.join(scratch, "count.pcapng"), card.uri, commands)
    count = len(decode(os.path.join(scratch, "count.pcapng")))
    tshark = subprocess.Popen([TSHARK, "-n", "-i", "lo", "-f", "udp and host " + address, "-w", live],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        said = ""
        while "Capturing on" not in said:
            ready, _, _ = select.select([tshark.stderr], [], [], 10)
            line = tshark.stderr.readline() if ready else ""
            if not line:
                pytest.skip("no live capture on lo here: " + (said + line).strip().replace("\n", " "))
            said += line
        # The capture starts a little after tshark says so: opens of the card (init exchanges) until
        # one shows in the file (dumpcap writes each packet as it comes), then the commands.
        deadline = time.monotonic() + 20
        while not decode(live) and time.monotonic() < deadline:
            make_capture(os.path.join(scratch, "probe.pcapng"), card.uri, [])
            time.sleep(0.1)
        assert decode(live), "nothing captured on lo"
        make_capture(path, card.uri, commands)
        while len(of_last_socket(decode(live, "udp.port"))) < count and time.monotonic() < deadline:
            time.sleep(0.1)
    finally:
        if tshark.poll() is None:
            os.kill(tshark.pid, signal.SIGTERM)
        tshark.wait(timeout=20)
        tshark.stderr.close()
    fields = [f for f in VALUE_FIELDS if not f.startswith("sarnel.check")]
    got = [{k: v for k, v in r.items() if k != "udp.port"} for r in of_last_socket(decode(live, "udp.port", *fields))]
    assert comparable(got) == comparable(decode(path, *fields))
