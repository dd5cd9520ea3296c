# Fixtures for the sarnel tool's end-to-end tests: the tool, and a simulated card started and stopped by pid.
import os
import select
import signal
import subprocess
import tempfile
import time

import pytest

SARNEL = os.environ.get("SARNEL_TOOL", "sarnel")
CARDSIM = os.environ.get("SARNEL_CARDSIM", "sarnel-cardsim")


def tool_env(**extra):
    """The environment for the tool: no SARNEL_CARD unless a test gives one."""
    env = {k: v for k, v in os.environ.items() if k != "SARNEL_CARD"}
    env.update(extra)
    return env


def run(args, env=None, timeout=20):
    """Runs the tool to its end; returns (exit status, stdout, stderr)."""
    p = subprocess.run([SARNEL] + list(args), capture_output=True, text=True, timeout=timeout,
                       env=env if env is not None else tool_env(), stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout, p.stderr


class Sim:
    """sarnel-cardsim with --verbose, its log in a scratch file; stopped by pid."""

    def __init__(self, args, scratch):
        self.log_path = os.path.join(scratch, "sim.log")
        self._log = open(self.log_path, "w")
        self.proc = subprocess.Popen([CARDSIM, "--verbose"] + list(args), stdout=subprocess.PIPE,
                                     stderr=self._log, text=True)
        self.lines = []
        wanted = sum(1 for a in args if a in ("--udp", "--rs485"))
        while len(self.lines) < wanted:
            ready, _, _ = select.select([self.proc.stdout], [], [], 10)
            assert ready, "the simulator did not say where it listens"
            line = self.proc.stdout.readline()
            assert line, "the simulator ended: " + self.log()
            self.lines.append(line.strip())

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def requests(self):
        """The log lines of requests the card received (UDP datagrams and RS485 frames)."""
        return [line for line in self.log().splitlines() if ": 0x" in line or "opening sequence" in line]

    def requests_after_a_read(self, link_args):
        """The requests logged once a read through link_args has been answered: the card handles requests
        in order, so anything sent before that read is in the log by then."""
        status, _, err = run(list(link_args) + ["read"])
        assert status == 0, err
        requests = self.requests()
        codes = [line for line in requests if "get encoder" in line]
        assert codes, requests
        return requests[: requests.index(codes[-1])]

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc.stdout.close()
        self._log.close()


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="sarnel-cli-test-") as d:
        yield d


@pytest.fixture
def start_sim(scratch):
    """start_sim(args...) starts a simulator; every one started is stopped at the end of the test."""
    started = []

    def start(*args):
        sim = Sim(args, scratch)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


def wait_until(condition, timeout=10.0, step=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()
