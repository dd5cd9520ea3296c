# Fixtures for the sarnel tool's end-to-end tests: the tool, and simulated cards from sarnel.testing.
import os
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "src"))

from sarnel.testing import wait_until  # noqa: E402,F401 (the cases take it from here)

pytest_plugins = ["sarnel.testing"]

SARNEL = os.environ.get("SARNEL_TOOL", "sarnel")
CARD_PORT = 4000  # the card's own port, where `sarnel --udp ADDRESS` sends


# The card locks of the tool's writes go to a runtime directory of this run, never the user's.
RUNTIME_DIR = tempfile.TemporaryDirectory(prefix="sarnel-cli-run-")


def tool_env(**extra):
    """The environment for the tool: no SARNEL_CARD unless a test gives one, a runtime directory of its own."""
    env = {k: v for k, v in os.environ.items() if k != "SARNEL_CARD"}
    env["XDG_RUNTIME_DIR"] = RUNTIME_DIR.name
    env.update(extra)
    return env


def run(args, env=None, timeout=20):
    """Runs the tool to its end; returns (exit status, stdout, stderr)."""
    p = subprocess.run([SARNEL] + list(args), capture_output=True, text=True, timeout=timeout,
                       env=env if env is not None else tool_env(), stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout, p.stderr


def requests_after_a_read(sim, link_args):
    """The requests `sim` logged once a read through link_args has been answered: the card handles requests
    in order, so anything sent before that read is in the log by then."""
    status, _, err = run(list(link_args) + ["read"])
    assert status == 0, err
    requests = sim.requests()
    codes = [line for line in requests if "get encoder" in line]
    assert codes, requests
    return requests[: requests.index(codes[-1])]


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="sarnel-cli-test-") as d:
        yield d


@pytest.fixture
def start_sim(cardsim):
    """start_sim(udp=ADDRESS or rs485=PATH, options...) starts a CardSim: on port 4000 of its address, with
    no UDP front end when only an RS485 link is asked for. Each one is stopped when the test ends."""

    def start(**options):
        options.setdefault("port", CARD_PORT)
        options.setdefault("udp", None)
        return cardsim(**options)

    return start

