# watch under a pseudo-terminal: it draws in place, shows a lost card and its return, ends on q,
# Ctrl-C or SIGTERM, and leaves the terminal as it found it. Off a terminal: one JSON object per interval.
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time

import pytest

from conftest import SARNEL, run, tool_env

CLEAR = "\033[H\033[2J"
HOME = "\033[H"


class Terminal:
    """sarnel watch with a pseudo-terminal as its standard input, output and error."""

    def __init__(self, args, size=None):
        self.master, self.slave = pty.openpty()
        if size:
            self.resize(*size)
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen([SARNEL] + args, stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     env=tool_env(TERM="xterm"), start_new_session=True)
        self.screen = ""

    def read_until(self, text, timeout=10):
        end = time.monotonic() + timeout
        while text not in self.screen and time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.screen += os.read(self.master, 65536).decode()
                except OSError:
                    break
        return text in self.screen

    def resize(self, rows, columns):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def last_frame(self):
        return self.screen.rsplit(HOME, 1)[-1]

    def press(self, key):
        os.write(self.master, key)

    def finish(self, timeout=10):
        status = self.proc.wait(timeout=timeout)
        self.read_until("\033[?25h", 2)  # the cursor shown again
        after = termios.tcgetattr(self.slave)
        os.close(self.slave)
        os.close(self.master)
        return status, after


@pytest.mark.parametrize("key", [b"q", b"\x03"])
def test_watch_draws_in_place_and_ends_on_a_key(start_sim, key):
    address = {b"q": "127.0.24.30", b"\x03": "127.0.24.31"}[key]
    start_sim(udp=address, motion="still")
    term = Terminal(["--udp", address, "watch", "--interval", "50", "--resolution", "50"])
    assert term.read_until("outputs 0x00"), term.screen
    assert term.screen.startswith("\033[?25l" + CLEAR)
    assert term.read_until(HOME + "sarnel watch", 5) and term.screen.count(HOME) >= 2  # redrawn in place
    frame = term.last_frame()
    assert f"sarnel watch  udp:{address}  every 50 ms  (q or Ctrl-C ends)" in frame
    for text in ["card answering", "position    0             0             0",
                 "  mm        0.0000        0.0000        0.0000", "latched", "reference   -", "probe       off",
                 "inputs  0x", "outputs 0x00    1 OFF 2 OFF"]:
        assert text in frame, (text, frame)
    term.press(key)
    status, after = term.finish()
    assert status == 0
    assert after == term.before, "the terminal's settings are restored"


# A card that fails a poll keeps its last values, marked, until --lost-after failed polls (default 3).
@pytest.mark.parametrize("lost_after, address", [(None, "127.0.24.32"), ("1", "127.0.87.32"), ("5", "127.0.87.33")])
def test_watch_shows_a_lost_card_and_recovers(start_sim, lost_after, address):
    sim = start_sim(udp=address, motion="still")
    term = Terminal(["--udp", address, "watch", "--interval", "50"] + (["--lost-after", lost_after] if lost_after else []))
    assert term.read_until("card answering")
    term.screen = ""
    sim.stop()
    assert term.read_until(f"CARD LOST: read positions from udp:{address}: no reply (50 ms); trying again"), term.screen
    frames = term.screen.split(HOME)
    lost = next(i for i, frame in enumerate(frames) if "CARD LOST" in frame)
    marked = [frame for frame in frames[:lost]
              if f"card answering; its last poll failed: read positions from udp:{address}: no reply (50 ms)" in frame]
    assert len(marked) == int(lost_after or 3) - 1, term.screen
    assert all("position    0             0             0" in frame for frame in marked), marked
    term.screen = ""
    sim.start()
    assert term.read_until("card answering"), term.screen
    os.kill(term.proc.pid, signal.SIGTERM)
    status, after = term.finish()
    assert (status, after) == (0, term.before)


def test_watch_off_a_terminal_gives_one_reading_per_interval(start_sim):
    address = "127.0.24.33"
    start_sim(udp=address, motion="still")
    watch = subprocess.Popen([SARNEL, "--udp", address, "--json", "watch", "--interval", "20"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=tool_env(),
                             stdin=subprocess.DEVNULL)
    lines = [watch.stdout.readline() for _ in range(3)]
    os.kill(watch.pid, signal.SIGINT)
    lines += watch.stdout.read().splitlines(keepends=True)
    assert watch.wait(timeout=10) == 0
    assert watch.stderr.read() == ""
    times = []
    for line in lines:
        reading = json.loads(line)
        assert (reading["x"], reading["status"], reading["found"]) == (0, 0, [False, False, False])
        assert list(reading)[0] == "t" and list(reading)[-1] == "time"
        times.append((reading["t"], reading["time"]))
    assert times[0][0] == 0 and abs(times[0][1] - time.time()) < 60
    assert all(a[0] < b[0] and a[1] < b[1] for a, b in zip(times, times[1:])), times


def test_watch_fits_the_terminal_or_says_it_is_too_small(start_sim):
    address = "127.0.20.40"
    start_sim(udp=address, motion="still")
    term = Terminal(["--udp", address, "watch", "--interval", "50"], size=(10, 40))
    assert term.read_until("terminal too small"), term.screen
    frame = term.last_frame()
    assert "card answering" not in frame
    assert re.match(r"terminal too small: the view needs \d+x", frame), frame
    assert all(len(line) <= 40 for line in re.sub(r"\033\[[0-9;?]*[A-Za-z]", "", frame).split("\n")), frame
    term.resize(24, 80)  # made large enough, the view comes back
    term.screen = ""
    assert term.read_until("outputs 0x00"), term.screen
    term.press(b"q")
    status, after = term.finish()
    assert (status, after) == (0, term.before)


def test_an_absent_card_at_the_start_is_shown_lost_until_it_answers(start_sim):
    address = "127.0.20.41"
    term = Terminal(["--udp", address, "watch", "--interval", "50"])
    assert term.read_until(f"CARD LOST: open udp:{address}: no reply (50 ms); trying again"), term.screen
    start_sim(udp=address, motion="still")
    assert term.read_until("card answering"), term.screen
    term.press(b"q")
    assert term.finish()[0] == 0


def test_several_cards_on_a_small_terminal_take_one_line_each(start_sim):
    addresses = ["127.0.93.50", "127.0.93.51", "127.0.93.52"]
    for address in addresses:
        start_sim(udp=address, motion="still", probe_period=0)
    cards = [arg for i, address in enumerate(addresses) for arg in ("--card", f"c{i}=udp:{address}")]
    term = Terminal(cards + ["watch", "--interval", "50"], size=(30, 130))  # the full view needs 49 rows
    assert term.read_until("c2  X 0  Y 0  Z 0"), term.screen
    frame = term.last_frame()
    assert "terminal too small" not in frame and "card answering" not in frame, frame
    lines = re.sub(r"\033\[[0-9;?]*[A-Za-z]", "", frame).replace("\r", "").split("\n")
    assert lines[0] == "sarnel watch  3 cards  every 50 ms  (q or Ctrl-C ends)", lines
    assert [line.split()[0] for line in lines[1:4]] == ["c0", "c1", "c2"], lines
    assert re.fullmatch(r"c0  X 0  Y 0  Z 0  latched -  probe off  searching -  found -  in 0x[0-9A-F]{4}  out 0x00",
                        lines[1]), lines
    term.resize(60, 130)  # room for the full view: it comes back
    term.screen = ""
    assert term.read_until("card answering"), term.screen
    term.press(b"q")
    status, after = term.finish()
    assert (status, after) == (0, term.before)
