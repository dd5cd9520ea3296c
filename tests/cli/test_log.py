# log: CSV and JSON lines, monotonic t, empty rows for failed reads, the file output and the summary.
import json
import os
import pty
import re
import select
import signal
import subprocess
import time

import pytest

from conftest import SARNEL, requests_after_a_read, run, tool_env, wait_until

CSV_ROW = re.compile(r"(\d+\.\d{6}),(-?\d+),(-?\d+),(-?\d+),(\d+),(\d{10}\.\d{6})")
CSV_EMPTY_ROW = re.compile(r"(\d+\.\d{6}),,,,,(\d{10}\.\d{6})")
SUMMARY = re.compile(r"(\d+) samples in [\d.]+ s: [\d.]+ Hz of [\d.]+ Hz requested, (\d+) failed reads, "
                     r"\d+ missed deadlines, lag p99 \d+ us, max \d+ us\n")


def test_five_csv_rows_with_monotonic_time(start_sim):
    start_sim(udp="127.0.24.10")
    status, out, err = run(["--udp", "127.0.24.10", "log", "--count", "5", "--format", "csv"])
    assert status == 0
    lines = out.splitlines()
    assert lines[0] == "t,x,y,z,status,time"
    rows = [CSV_ROW.fullmatch(line) for line in lines[1:]]
    assert len(rows) == 5 and all(rows), lines
    t = [float(r.group(1)) for r in rows]
    assert t[0] == 0.0 and all(a < b for a, b in zip(t, t[1:]))
    # time is the sample's own Unix time: now, and apart as t is (generous: a loaded machine).
    times = [float(r.group(6)) for r in rows]
    assert abs(times[0] - time.time()) < 60
    assert all(abs((b - times[0]) - (a - t[0])) < 0.02 for a, b in zip(t, times)), (t, times)
    # At the default 100 Hz the samples lie about 10 ms apart (generous bounds: a loaded machine).
    assert all(0.005 < b - a < 0.5 for a, b in zip(t, t[1:])), t
    m = SUMMARY.fullmatch(err)
    assert m and m.group(1) == "5" and m.group(2) == "0", err


def test_json_lines_with_millimetres_into_a_file(start_sim, scratch):
    start_sim(udp="127.0.24.11", motion="still")
    assert run(["--udp", "127.0.24.11", "preset", "x", "-200"])[0] == 0
    path = os.path.join(scratch, "run.jsonl")
    status, out, err = run(["--udp", "127.0.24.11", "--json", "--resolution", "50", "log", "--rate", "200",
                            "--duration", "0.02", "--output", path])
    assert (status, out) == (0, ""), err
    with open(path) as f:
        rows = [json.loads(line) for line in f]
    assert len(rows) == 4  # deadlines at 0, 5, 10 and 15 ms
    for row in rows:
        assert list(row) == ["t", "x", "y", "z", "status", "x_mm", "y_mm", "z_mm", "time"]
        assert (row["x"], row["x_mm"], row["y_mm"]) == (-200, -1.0, 0.0)
    assert SUMMARY.fullmatch(err).group(1) == "4"


def test_csv_columns_with_a_resolution(start_sim):
    start_sim(udp="127.0.24.12", motion="still")
    assert run(["--udp", "127.0.24.12", "preset", "z", "3"])[0] == 0
    status, out, _ = run(["--udp", "127.0.24.12", "log", "--count", "2", "--resolution", "5"])
    assert status == 0
    lines = out.splitlines()
    assert lines[0] == "t,x,y,z,status,x_mm,y_mm,z_mm,time"
    assert re.fullmatch(r"0\.000000,0,0,3,0,0\.0000,0\.0000,0\.0015,\d+\.\d{6}", lines[1]), lines


@pytest.mark.parametrize("fmt", ["csv", "jsonl"])
def test_failed_reads_are_empty_rows_never_made_up(start_sim, fmt):
    address = {"csv": "127.0.24.13", "jsonl": "127.0.24.14"}[fmt]
    sim = start_sim(udp=address)
    log = subprocess.Popen([SARNEL, "--udp", address, "log", "--rate", "20", "--count", "12", "--format", fmt],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=tool_env())
    lines = [log.stdout.readline() for _ in range(4 if fmt == "csv" else 3)]  # header and 3 rows, or 3 rows
    sim.stop()  # the card goes away: the remaining samples fail
    rest = log.stdout.read()
    err = log.stderr.read()
    assert log.wait(timeout=30) == 1, err  # a log with failed reads is not a clean log
    rows = (lines + rest.splitlines(keepends=True))[1 if fmt == "csv" else 0:]
    assert len(rows) == 12
    if fmt == "csv":
        full = [bool(CSV_ROW.fullmatch(r.strip())) for r in rows]
        empty = [bool(CSV_EMPTY_ROW.fullmatch(r.strip())) for r in rows]
    else:
        parsed = [json.loads(r) for r in rows]
        full = [all(isinstance(p[k], int) for k in ("x", "y", "z", "status")) for p in parsed]
        empty = [all(p[k] is None for k in ("x", "y", "z", "status")) for p in parsed]
    assert all(f != e for f, e in zip(full, empty)), rows  # each row whole or empty
    assert full[:3] == [True] * 3 and empty[-1], rows
    assert empty == sorted(empty), "once the card has gone every read fails"
    assert SUMMARY.fullmatch(err).group(2) == str(sum(empty)), err


def test_ctrl_c_ends_a_log_without_a_count_with_its_summary(start_sim):
    start_sim(udp="127.0.24.15")
    log = subprocess.Popen([SARNEL, "--udp", "127.0.24.15", "log"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, env=tool_env())
    assert log.stdout.readline() == "t,x,y,z,status,time\n"
    log.stdout.readline()
    os.kill(log.pid, signal.SIGINT)
    rest = log.stdout.read()
    err = log.stderr.read()
    assert log.wait(timeout=10) == 0
    assert SUMMARY.fullmatch(err), err
    assert all(CSV_ROW.fullmatch(r) for r in rest.splitlines())


def test_an_absent_card_ends_the_log_at_once():
    start = time.monotonic()
    status, out, err = run(["--udp", "127.0.24.16", "log", "--count", "3"])
    assert (status, out, err) == (1, "", "sarnel: open udp:127.0.24.16: no reply (50 ms)\n")
    assert time.monotonic() - start < 5


def test_a_closed_pipe_ends_the_log_quietly(start_sim):
    start_sim(udp="127.0.24.17")
    p = subprocess.run(f"'{SARNEL}' --udp 127.0.24.17 log --rate 1000 | head -n 3", shell=True, capture_output=True,
                       text=True, timeout=60, env=tool_env())
    assert p.returncode == 0 and len(p.stdout.splitlines()) == 3
    assert SUMMARY.fullmatch(p.stderr), p.stderr


def test_the_output_file_that_cannot_be_opened_sends_nothing(start_sim, scratch):
    sim = start_sim(udp="127.0.24.18")
    status, out, err = run(["--udp", "127.0.24.18", "log", "--output", os.path.join(scratch, "no", "such", "f")])
    assert status == 1 and "cannot open" in err and "No such file or directory" in err
    assert [line.split(": ", 2)[2] for line in requests_after_a_read(sim, ["--udp", "127.0.24.18"])] == [
        "0xF0 init (32 bytes)"]


def test_on_a_terminal_a_status_line_then_the_summary(start_sim, scratch):
    start_sim(udp="127.0.24.19")
    master, slave = pty.openpty()
    path = os.path.join(scratch, "run.csv")
    log = subprocess.Popen([SARNEL, "--udp", "127.0.24.19", "log", "--count", "120", "--output", path],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave, env=tool_env())
    os.close(slave)
    screen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 10)
        try:
            chunk = os.read(master, 4096) if ready else b""
        except OSError:  # the terminal's other side has closed
            chunk = b""
        if not chunk:
            break
        screen += chunk
    os.close(master)
    assert log.wait(timeout=10) == 0
    text = screen.decode()
    assert re.search(r"\rsamples \d+  rate [\d.]+ Hz  failed reads 0\033\[K", text), text
    summary = text.rsplit("\r\033[K", 1)[1].replace("\r\n", "\n")  # the status line cleared, then the summary
    assert SUMMARY.fullmatch(summary), summary
    with open(path) as f:
        assert len(f.read().splitlines()) == 121


def test_an_output_deleted_while_it_is_written_is_said_at_once(start_sim, scratch):
    start_sim(udp="127.0.93.43", motion="still", probe_period=0)
    path = os.path.join(scratch, "rows.csv")
    log = subprocess.Popen([SARNEL, "--udp", "127.0.93.43", "log", "--rate", "100", "--duration", "30",
                            "--output", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           env=tool_env())
    try:
        assert wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, timeout=20)
        os.unlink(path)
        line = log.stderr.readline()  # while the log runs, not at its end
        assert line == f"sarnel: warning: {path} was deleted while the log runs: its rows are lost\n"
        os.kill(log.pid, signal.SIGINT)
        _, err = log.communicate(timeout=30)
    finally:
        log.kill()
        log.wait()
    assert log.returncode == 1, err
    assert err.splitlines()[-1] == f"sarnel: {path} was deleted while the log ran: its rows are lost", err
