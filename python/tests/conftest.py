# Fixtures: the simulated card (sarnel-cardsim) started and stopped by pid, and cards on it.
import itertools
import os
import re
import select
import signal
import subprocess
import time
from pathlib import Path
from typing import Iterator, List, Optional

import pytest

import sarnel

HERE = Path(__file__).resolve().parent

# Each simulator gets an address of its own from 127.0.5.10 to 127.0.5.99; .1 to .9 stay unbound
# (silent cards).
_addresses = (f"127.0.5.{n}" for n in itertools.count(10))
SILENT_ADDRESS = "127.0.5.2"

_REQUEST = re.compile(r": 0x[0-9A-F]{2} ")


def _cardsim() -> str:
    path = os.environ.get("SARNEL_CARDSIM", str(HERE.parents[1] / "build/scripts/test/gcc/sim/sarnel-cardsim"))
    if not os.access(path, os.X_OK):
        pytest.exit(f"sarnel-cardsim not found at {path}: set SARNEL_CARDSIM", returncode=2)
    return path


def next_address() -> str:
    address = next(_addresses)
    if int(address.rsplit(".", 1)[1]) > 99:
        raise RuntimeError("the tests ran out of their simulator addresses (127.0.5.10 to .99)")
    return address


class Simulator:
    """One sarnel-cardsim process with --verbose, its request log in a file."""

    def __init__(self, directory: Path, *options: str, udp: bool = True, rs485: bool = False) -> None:
        self.address: Optional[str] = next_address() if udp else None
        self.rs485: Optional[str] = str(directory / "card") if rs485 else None
        self.log_path = directory / "cardsim.log"
        arguments = [_cardsim(), "--verbose", *options]
        if self.address:
            arguments += ["--udp", self.address]
        if self.rs485:
            arguments += ["--rs485", self.rs485]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=log)
        self._wait_until_listening(int(udp) + int(rs485))

    def _wait_until_listening(self, front_ends: int) -> None:
        assert self.process.stdout is not None
        fd = self.process.stdout.fileno()
        seen = b""
        deadline = time.monotonic() + 10
        while seen.count(b"\n") < front_ends:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            chunk = os.read(fd, 4096) if ready else b""
            if not chunk:
                self.stop()
                raise RuntimeError(f"sarnel-cardsim did not start: {seen!r} {self.log_path.read_text()}")
            seen += chunk

    def log(self) -> str:
        return self.log_path.read_text()

    def requests(self) -> List[str]:
        """The request lines logged so far."""
        return [line for line in self.log().splitlines() if _REQUEST.search(line)]

    def stop(self) -> None:
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()


@pytest.fixture
def start_sim(tmp_path_factory: pytest.TempPathFactory) -> Iterator:
    """Starts simulators with the given options; all are stopped when the test ends."""
    started: List[Simulator] = []

    def start(*options: str, udp: bool = True, rs485: bool = False) -> Simulator:
        sim = Simulator(tmp_path_factory.mktemp("cardsim"), *options, udp=udp, rs485=rs485)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


# A card that holds still and never fires its probe, so what is set reads back unchanged.
STILL = ("--motion", "still", "--probe-period", "0", "--search-time", "300", "--firmware", "0x34,0x56")


@pytest.fixture(scope="module")
def still_sim(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Simulator]:
    sim = Simulator(tmp_path_factory.mktemp("cardsim"), *STILL, udp=True, rs485=True)
    yield sim
    sim.stop()


def open_card(sim: Simulator, link: str) -> sarnel.Card:
    if link == "ethernet":
        assert sim.address
        return sarnel.EthernetCard(sim.address)
    assert sim.rs485
    return sarnel.RS485Card(sim.rs485)


@pytest.fixture(params=["ethernet", "rs485"])
def card(request: pytest.FixtureRequest, still_sim: Simulator) -> Iterator[sarnel.Card]:
    """A card on the still simulator, over each link in turn."""
    with open_card(still_sim, request.param) as c:
        yield c
