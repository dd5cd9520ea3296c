# Fixtures of the sarnel-hal cases: a scratch folder for the HAL session, and simulated cards from
# sarnel.testing (python/src), as users' own tests get them.
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "src"))

from hal_plant import Scratch  # noqa: E402

pytest_plugins = ["sarnel.testing"]

CARD_PORT = 4000  # the card's own port, where the uri udp:ADDRESS sends


@pytest.fixture
def scratch(cardsim):
    """The case's scratch folder and HAL session; set up after cardsim so that the session ends
    before the simulators stop."""
    s = Scratch()
    yield s
    s.close()


@pytest.fixture
def udp_sim(cardsim):
    """udp_sim(ADDRESS, **CardSim options) starts a simulator on port 4000 of ADDRESS; each one
    started is stopped when the case ends."""

    def start(address, **options):
        return cardsim(udp=address, port=CARD_PORT, **options)

    return start
