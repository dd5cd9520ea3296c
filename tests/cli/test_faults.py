# Faults of the link and the card, each with what the tool must do: slow and lossy cards, writes that are lost,
# ports that go away and come back, old latches, rates the link cannot give.
import json
import os
import re
import signal
import subprocess
import time

import pytest

from conftest import SARNEL, requests_after_a_read, run, tool_env, wait_until

# (simulator faults, arguments after --udp ADDRESS, times run, expected exit status of every run, stderr pattern)
REPLY_CASES = [
    # A card 80 ms away: the default wait of 50 ms misses every reply, a longer one catches them.
    ({"delay": 80}, ["read"], 1, 1, r"sarnel: open udp:\S+: no reply \(50 ms\)\n"),
    ({"delay": 80}, ["--reply-timeout", "250", "read"], 3, 0, r""),
    ({"delay": 80}, ["--reply-timeout", "250", "out", "2", "on"], 2, 0, r""),
    # A link that loses 30 % of the requests: retries make every read whole (fixed seed: the same run each time).
    ({"drop": 0.3, "seed": 11}, ["--retries", "8", "read"], 40, 0, r""),
    # A sample is four requests in one round trip, retried together: a log over a link losing 10 %.
    ({"drop": 0.1, "seed": 11}, ["--retries", "8", "--json", "log", "--count", "20", "--rate", "200"], 2, 0,
     r"20 samples in .*, 0 failed reads, .*\n"),
]


@pytest.mark.parametrize("index", range(len(REPLY_CASES)))
def test_reply_wait_and_retries(start_sim, index):
    faults, args, times, expected, err_pattern = REPLY_CASES[index]
    address = f"127.0.20.{10 + index}"
    start_sim(udp=address, motion="still", probe_period=0, **faults)
    for _ in range(times):
        status, _, err = run(["--udp", address] + args)
        assert status == expected and re.fullmatch(err_pattern, err), (args, status, err)


def test_a_write_the_card_did_not_take_is_never_success(start_sim):
    # On a link that loses 30 % of the requests, an exit status 0 must mean the output really is so.
    address = "127.0.20.20"
    start_sim(udp=address, motion="still", probe_period=0, drop=0.3, seed=5)
    failures = 0
    for i in range(30):
        level = "on" if i % 2 == 0 else "off"
        status, out, err = run(["--udp", address, "out", "1", level])
        if status != 0:
            assert status == 1 and re.fullmatch(rf"sarnel: (open|write output to) udp:{address}: .*\n", err), err
            failures += 1
            continue
        status, out, _ = run(["--udp", address, "--retries", "20", "--json", "out"])
        assert status == 0 and json.loads(out)["outputs"] & 1 == (level == "on"), (i, level, out)
    assert failures > 0, "the lossy link lost no write: the case shows nothing"


def test_no_confirm_sends_the_write_alone(start_sim):
    address = "127.0.20.21"
    sim = start_sim(udp=address, motion="still")
    assert run(["--udp", address, "out", "4", "on", "--no-confirm"]) == (0, "", "")
    assert run(["--udp", address, "light", "--no-confirm", "1", "2", "3", "4", "5"]) == (0, "", "")
    requests = [line.split(": ", 2)[2] for line in requests_after_a_read(sim, ["--udp", address])]
    assert not any("read output port" in r or "read light" in r for r in requests), requests
    assert run(["--udp", address, "--json", "out"])[1] == '{"outputs":8}\n'


def test_latch_wait_takes_the_next_press_not_an_old_latch(start_sim):
    address = "127.0.20.22"
    sim = start_sim(udp=address, motion="moving", probe_period=1500)
    # Wait for the first press to have latched, then read what it latched.
    assert wait_until(lambda: json.loads(run(["--udp", address, "--json", "read"])[1])["latched"] == [True] * 3)
    old = json.loads(run(["--udp", address, "--json", "latch"])[1])
    before = len(sim.requests())
    status, out, err = run(["--udp", address, "--json", "latch", "--wait", "--timeout", "10"])
    assert status == 0, err
    assert json.loads(out) != old, "an old latch was taken for a new event"  # moving: each press its counts
    assert "0x08 reset latch flag" in sim.requests()[before + 1], sim.requests()[before:]  # re-armed first


def rows_of(text):
    return [line.split(",") for line in text.splitlines()[1:]]


def test_log_goes_on_through_a_serial_port_that_goes_and_comes_back(start_sim, scratch):
    link = os.path.join(scratch, "card")
    sim = start_sim(rs485=link, motion="still", probe_period=0)
    log = subprocess.Popen([SARNEL, "--rs485", link, "log", "--rate", "20", "--duration", "4"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=tool_env())
    lines = [log.stdout.readline() for _ in range(4)]  # the header and three rows
    sim.stop()
    time.sleep(0.5)
    sim.start()
    rest = log.stdout.read()
    err = log.stderr.read()
    assert log.wait(timeout=30) == 1, err  # some reads failed
    rows = rows_of("".join(lines) + rest)
    full = [row[1] != "" for row in rows]
    assert full[:3] == [True] * 3 and not all(full), rows
    lost = full.index(False)
    assert any(full[lost:]), "the port that came back was not opened again"
    assert all(row[5] for row in rows), "every row has its time"
    m = re.search(r", (\d+) failed reads,", err)
    assert m and int(m.group(1)) == full.count(False), err


# The warning names --rate only when it was given.
@pytest.mark.parametrize("rate, said", [(["--rate", "1000"], "--rate 1000"), ([], "the default rate of 100 Hz")])
def test_a_rate_above_what_the_link_gives_is_capped_with_a_warning(start_sim, scratch, rate, said):
    link = os.path.join(scratch, "card")
    start_sim(rs485=link, motion="still")
    status, out, err = run(["--rs485", link, "log", "--count", "10"] + rate)
    assert status == 0, err
    warning, summary = err.splitlines()
    m = re.fullmatch(rf"sarnel: warning: {said} is above the (\d+) samples per second that rs485:{link} can give; "
                     r"polling at \1 Hz", warning)
    assert m and 20 < int(m.group(1)) < 200, warning
    assert f" Hz of {m.group(1)} Hz requested" in summary, summary
    t = [float(row[0]) for row in rows_of(out)]
    assert t[-1] >= 9 * 0.9 / int(m.group(1)), t  # at that rate, not a burst at 1000 Hz


def test_several_cards_in_one_log_one_row_per_tick(start_sim):
    start_sim(udp="127.0.20.30", motion="still")
    b = start_sim(udp="127.0.20.31", motion="still")
    assert run(["--udp", "127.0.20.31", "preset", "x", "7"])[0] == 0
    log = subprocess.Popen([SARNEL, "--card", "a=udp:127.0.20.30", "--card", "udp:127.0.20.31", "log", "--rate", "20",
                            "--count", "12"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=tool_env())
    lines = [log.stdout.readline() for _ in range(4)]
    b.stop()  # the second card goes away: its columns go empty, the first card's stay whole
    rest = log.stdout.read()
    err = log.stderr.read()
    assert log.wait(timeout=30) == 1, err
    assert lines[0] == "t,a.x,a.y,a.z,a.status,card2.x,card2.y,card2.z,card2.status,time\n"
    rows = rows_of("".join(lines) + rest)
    assert len(rows) == 12 and all(len(row) == 10 for row in rows)
    assert all(row[1:5] == ["0", "0", "0", "0"] for row in rows), rows
    assert rows[0][5:9] == ["7", "0", "0", "0"] and rows[-1][5:9] == ["", "", "", ""], rows
    lost = sum(1 for row in rows if row[5] == "")
    assert re.fullmatch(rf"12 samples in .* Hz requested, {lost} failed reads \(a 0, card2 {lost}\), \d+ missed deadlines, "
                        r"lag p99 \d+ us, max \d+ us, reply spread p99 \d+ us\n", err), err


def test_several_cards_in_json_lines_read_and_watch(start_sim):
    start_sim(udp="127.0.20.32", motion="still")
    start_sim(udp="127.0.20.33", motion="still")
    cards = ["--card", "left=udp:127.0.20.32", "--card", "right=udp:127.0.20.33"]
    status, out, err = run(cards + ["--json", "log", "--count", "2"])
    assert status == 0, err
    for line in out.splitlines():
        row = json.loads(line)
        assert list(row) == ["t", "left", "right", "time"]
        assert row["left"] == row["right"] == {"x": 0, "y": 0, "z": 0, "status": 0}
    status, out, err = run(cards + ["--json", "read"])
    assert status == 0 and set(json.loads(out)) == {"left", "right"} and json.loads(out)["left"]["x"] == 0
    watch = subprocess.Popen([SARNEL] + cards + ["--json", "watch", "--interval", "20"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=tool_env(), stdin=subprocess.DEVNULL)
    line = watch.stdout.readline()
    os.kill(watch.pid, signal.SIGINT)
    watch.communicate(timeout=10)
    reading = json.loads(line)
    assert list(reading) == ["t", "left", "right", "time"] and reading["right"]["status"] == 0
    assert abs(reading["time"] - time.time()) < 60


def test_ctrl_c_while_a_write_is_blocked_prints_the_summary(start_sim, scratch):
    start_sim(udp="127.0.20.34", motion="still")
    fifo = os.path.join(scratch, "rows")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # a reader that never reads: the pipe fills up
    try:
        log = subprocess.Popen([SARNEL, "--udp", "127.0.20.34", "log", "--rate", "2000", "--output", fifo],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=tool_env())
        # The pipe holds 64 KiB: at 2000 rows of about 40 bytes a second it is full within a few seconds.
        assert wait_until(lambda: "pipe_write" in open(f"/proc/{log.pid}/wchan").read(), timeout=30)
        os.kill(log.pid, signal.SIGINT)
        out, err = log.communicate(timeout=10)
    finally:
        os.close(reader)
    lines = err.splitlines()
    assert re.fullmatch(r"\d+ samples in .* failed reads, .*", lines[0]), err
    assert lines[1:] == [f"sarnel: interrupted while writing to {fifo}: the rows not yet written are lost"], err
    assert log.returncode == 1


def test_several_cards_one_off_read_shows_those_that_answered(start_sim):
    start_sim(udp="127.0.93.44", motion="still", probe_period=0)
    cards = ["--card", "on=udp:127.0.93.44", "--card", "off=udp:127.0.93.45"]
    absent = "sarnel: open udp:127.0.93.45: no reply (50 ms)\n"
    status, out, err = run(cards + ["read"])
    assert (status, err) == (1, absent)
    assert out == "on udp:127.0.93.44\nX 0  Y 0  Z 0\n" + "status 0x00000000  latched -  probe off  searching -  found -\n"
    status, out, err = run(cards + ["--json", "read"])
    assert (status, err) == (1, absent)
    reading = json.loads(out)
    assert reading["off"] is None and reading["on"]["x"] == 0


def test_log_allow_missing_starts_without_a_card_and_takes_it_when_it_comes(start_sim):
    start_sim(udp="127.0.93.46", motion="still", probe_period=0)
    assert run(["--card", "a=udp:127.0.93.46", "--card", "b=udp:127.0.93.47", "log", "--count", "2"])[0] == 1
    log = subprocess.Popen([SARNEL, "--card", "a=udp:127.0.93.46", "--card", "b=udp:127.0.93.47", "log",
                            "--allow-missing", "--rate", "10", "--count", "30"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=tool_env())
    try:
        lines = [log.stdout.readline() for _ in range(3)]  # the header and two rows without b
        start_sim(udp="127.0.93.47", motion="still", probe_period=0)
        rest = log.stdout.read()  # not communicate(): it would skip what readline() buffered
        err = log.stderr.read()
        log.wait(timeout=60)
    finally:
        log.kill()
        log.wait()
    assert log.returncode == 1, err  # b's reads failed while it was away
    assert err.startswith("sarnel: warning: open udp:127.0.93.47: no reply (50 ms); logging without it until it "
                          "answers\n"), err
    rows = rows_of("".join(lines) + rest)
    assert len(rows) == 30
    assert all(row[1:5] == ["0", "0", "0", "0"] for row in rows), "a's rows stay whole"
    assert rows[0][5:9] == ["", "", "", ""] and rows[-1][5:9] == ["0", "0", "0", "0"], rows
