# The card's lock: the tool's writes and latch --wait refuse a card another program holds, naming its
# pid; reads go on; --shared only reads.
import fcntl
import os

import pytest

from conftest import RUNTIME_DIR, run

ADDRESS = "127.0.93.40"
LOCK = os.path.join(RUNTIME_DIR.name, "sarnel", f"udp-{ADDRESS}-4000.lock")
IN_USE = (f"sarnel: udp:{ADDRESS} is in use by process {os.getpid()} (it holds {LOCK}); "
          "give --shared to only read it\n")
SHARED_WRITE = "sarnel: --shared only reads the card: this command writes to it\nTry 'sarnel {} --help'.\n"


@pytest.fixture
def held():
    """The card's lock, held by this test as another program would hold it."""
    os.makedirs(os.path.dirname(LOCK), exist_ok=True)
    fd = os.open(LOCK, os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.flock(fd, fcntl.LOCK_EX)
    os.ftruncate(fd, 0)
    os.write(fd, f"{os.getpid()}\n".encode())
    yield
    os.close(fd)


# (arguments after --udp ADDRESS, expected exit status, stderr) while another program holds the card
HELD_CASES = [
    (["out", "1", "on"], 1, IN_USE),
    (["out", "--port", "3"], 1, IN_USE),
    (["light", "2", "9"], 1, IN_USE),
    (["preset", "x", "5"], 1, IN_USE),
    (["latch", "--wait", "--timeout", "0.1"], 1, IN_USE),
    (["latch", "--reset"], 1, IN_USE),
    (["search", "x"], 1, IN_USE),
    (["read"], 0, ""),
    (["out"], 0, ""),
    (["latch"], 0, ""),
    (["--shared", "out", "1", "on"], 2, SHARED_WRITE.format("out")),
    (["--shared", "latch", "--wait"], 2, SHARED_WRITE.format("latch")),
    (["--shared", "read"], 0, ""),
]


def test_a_held_card_takes_reads_and_refuses_writes(start_sim, held):
    start_sim(udp=ADDRESS, motion="still", probe_period=0)
    for args, status, err in HELD_CASES:
        got = run(["--udp", ADDRESS] + args)
        assert (got[0], got[2]) == (status, err), args
    assert run(["--udp", ADDRESS, "out"])[1].startswith("outputs 0x00:"), "no write reached the card"


def test_a_write_holds_the_lock_only_while_it_runs(start_sim):
    start_sim(udp=ADDRESS, motion="still", probe_period=0)
    assert run(["--udp", ADDRESS, "out", "1", "on"]) == (0, "", "")
    assert run(["--udp", ADDRESS, "out", "1", "on"]) == (0, "", ""), "the first let it go"
    fd = os.open(LOCK, os.O_RDWR)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)  # free now
    finally:
        os.close(fd)
