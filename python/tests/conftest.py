# Fixtures: simulated cards (sarnel.testing's cardsim) on the suite's addresses, and cards on them.
import itertools
from pathlib import Path
from typing import Iterator

import pytest

import sarnel
from sarnel.testing import CardSim

pytest_plugins = ["sarnel.testing", "pytester"]

HERE = Path(__file__).resolve().parent

# Simulators on port 4000 of their own address: 127.0.41.10 to .99 for the cases that were there
# first, 127.0.40.10 to .250 for the others; 127.0.41.1 to .9 stay unbound (silent cards).
_addresses = (f"127.0.41.{n}" for n in itertools.count(10))
_more_addresses = (f"127.0.40.{n}" for n in itertools.count(10))
SILENT_ADDRESS = "127.0.41.2"


def next_address() -> str:
    address = next(_addresses)
    if int(address.rsplit(".", 1)[1]) > 99:
        raise RuntimeError("the tests ran out of their simulator addresses (127.0.41.10 to .99)")
    return address


def more_address() -> str:
    address = next(_more_addresses)
    if int(address.rsplit(".", 1)[1]) > 250:
        raise RuntimeError("the tests ran out of their simulator addresses (127.0.40.10 to .250)")
    return address


@pytest.fixture
def start_sim(cardsim) -> Iterator:
    """start_sim(*sarnel-cardsim options, udp=True, rs485=False, **CardSim options) starts a
    simulator on the next address; all are stopped when the test ends."""

    def start(*options: str, udp: bool = True, rs485: bool = False, fresh: bool = False, **more) -> CardSim:
        address = (more_address() if fresh else next_address()) if udp else None
        return cardsim(udp=address, port=4000, rs485=rs485 or None, arguments=options, **more)

    yield start


# A card that holds still and never fires its probe, so what is set reads back unchanged.
STILL = ("--motion", "still", "--probe-period", "0", "--search-time", "300", "--firmware", "0x34,0x56")


@pytest.fixture(scope="module")
def still_sim(tmp_path_factory: pytest.TempPathFactory) -> Iterator[CardSim]:
    with CardSim(
        udp=next_address(), port=4000, rs485=True, arguments=STILL, directory=tmp_path_factory.mktemp("cardsim")
    ) as sim:
        yield sim


def open_card(sim: CardSim, link: str, **options) -> sarnel.Card:
    if link == "ethernet":
        assert sim.address
        return sarnel.EthernetCard(sim.address, **options)
    assert sim.rs485
    return sarnel.RS485Card(sim.rs485, **options)


@pytest.fixture(params=["ethernet", "rs485"])
def card(request: pytest.FixtureRequest, still_sim: CardSim) -> Iterator[sarnel.Card]:
    """A card on the still simulator, over each link in turn."""
    with open_card(still_sim, request.param) as c:
        yield c


def requests_after_a_read(sim: CardSim, card: sarnel.Card, before: int) -> list:
    """The requests the card received since `before`, once a read has been answered (the card
    handles requests in order, so anything sent before the read is in the log by then)."""
    card.positions()
    after = sim.requests()[before:]
    assert after and "get encoder" in after[-1], after
    return after[:-1]
