# No card on the link: exit 1 within a bounded time, naming what did not answer.
import os
import pty
import time

import pytest

from conftest import run

ADDRESS = "127.0.24.20"  # nothing listens here


@pytest.mark.parametrize("args", [["read"], ["--json", "read"], ["preset", "x", "1"], ["out", "1", "on"], ["in"],
                                  ["latch", "--wait"], ["search", "x", "--wait"], ["firmware"], ["light", "1", "5"],
                                  ["reset", "--yes"]])
def test_udp_without_a_card_exits_1_quickly(args):
    start = time.monotonic()
    assert run(["--udp", ADDRESS] + args) == (1, "", f"sarnel: open udp:{ADDRESS}: no reply (50 ms)\n")
    assert time.monotonic() - start < 5


@pytest.mark.parametrize("args,wait", [(["--reply-timeout", "20"], "20 ms"),
                                       (["--reply-timeout", "20", "--retries", "1"], "20 ms, 1 retry"),
                                       (["--retries", "2", "--reply-timeout=30"], "30 ms, 2 retries")])
def test_the_message_names_the_wait_that_was_asked_for(args, wait):
    assert run(["--udp", ADDRESS] + args + ["read"]) == (1, "", f"sarnel: open udp:{ADDRESS}: no reply ({wait})\n")


def test_rs485_without_a_card_exits_1_quickly():
    master, slave = pty.openpty()  # a line nobody answers on
    try:
        path = os.ttyname(slave)
        start = time.monotonic()
        assert run(["--rs485", path, "read"]) == (1, "", f"sarnel: open rs485:{path}: no reply (105 ms)\n")
        assert time.monotonic() - start < 5
    finally:
        os.close(slave)
        os.close(master)
