# sarnel.testing: the simulated card for users' own tests, as a context manager and a pytest fixture.
import signal
import subprocess
import sys

import pytest

import sarnel
from sarnel.testing import CardSim, Process, process_cpu_seconds, wait_until
from conftest import more_address

USERS_TEST = """
import sarnel

def test_card(cardsim):
    sim = cardsim(udp="{address}", motion="still", drop=1, seed=1, rs485=True)
    with pytest.raises(sarnel.NoReply):
        sarnel.open(sim.uri)
    assert "dropped (fault)" in sim.log()
    assert sim.rs485_uri.startswith("rs485:") and sim.udp_uri == "udp:{address}:" + str(sim.port)
"""


@pytest.mark.parametrize("conftest", ["", 'pytest_plugins = ["sarnel.testing"]'])
def test_fixture_in_a_users_own_suite(pytester, conftest: str) -> None:
    # Installed, the plugin loads by itself; with pytest_plugins as well it is not loaded twice.
    pytester.makeconftest(conftest)
    pytester.makepyfile("import pytest\n" + USERS_TEST.format(address=more_address()))
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=1)


def test_context_manager_with_a_free_port_restart_and_pause(tmp_path) -> None:
    with CardSim(udp=more_address(), motion="still", probe_period=0) as sim:
        assert sim.port > 0 and sim.uri == f"udp:{sim.address}:{sim.port}"
        port = sim.port
        with sarnel.open(sim.uri, timeout=0.1) as card:
            card.preset("x", 7)
            sim.pause()
            with pytest.raises(sarnel.NoReply):
                card.positions()
            sim.resume()
            assert card.positions().x == 7
            sim.restart()  # the same address and port, a card at power-on
            assert sim.port == port and card.positions().x == 0
        directory = sim.directory
    assert not directory.exists() and sim.process.poll() is not None


def test_missing_program_says_what_to_install(monkeypatch) -> None:
    monkeypatch.setenv("SARNEL_CARDSIM", "")
    monkeypatch.setenv("PATH", "/nonexistent")
    with pytest.raises(FileNotFoundError, match="sarnel-tools"):
        CardSim(udp=more_address())


def test_wait_until_returns_the_first_true_value_and_names_what_it_waited_for() -> None:
    answers = iter([0, "", "ready", "later"])
    assert wait_until(lambda: next(answers), 10, step=0) == "ready"
    with pytest.raises(AssertionError, match="waiting for the log to say hello: nothing yet"):
        wait_until(lambda: False, 0, lambda: "the log to say hello: nothing yet")

    def flaky() -> str:
        if next(replaced):
            raise LookupError("replaced while read")
        return "read"

    replaced = iter([True, True, False])
    assert wait_until(flaky, 10, step=0, ignoring=(LookupError,)) == "read"
    replaced = iter([True])
    with pytest.raises(LookupError):  # not ignored: ends the wait at once
        wait_until(flaky, 10)


@pytest.mark.parametrize(
    "trap, script, stop_signal, status",
    [
        ("", "exec sleep 60", signal.SIGTERM, -signal.SIGTERM),
        ("trap 'kill $!; exit 3' HUP; ", "sleep 60 & wait", signal.SIGHUP, 3),
        ("trap '' TERM; ", "exec sleep 60", signal.SIGTERM, -signal.SIGKILL),  # killed at the time-out
    ],
)
def test_process_keeps_its_output_and_gives_its_exit_status(tmp_path, trap, script, stop_signal, status) -> None:
    # The trap is set before the output that tells the test to send the signal.
    p = Process(["/bin/sh", "-c", trap + "echo out; echo err >&2; " + script], tmp_path, "sh")
    wait_until(lambda: p.output() == ("out\n", "err\n"), 10, lambda: repr(p.output()))
    assert p.running()
    assert p.stop(stop_signal, timeout=0.5) == status and not p.running()
    assert p.stop() == status  # stopped already: its status again, no signal sent


# A child that names itself like "a) b (c d" (spaces and parentheses, as a command name may hold),
# takes `burn` seconds of CPU in a thread that then ends, says so and waits on its input.
BURNER = """
import sys, threading, time
open("/proc/self/comm", "w").write("a) b (c d")
def burn():
    while time.process_time() < {burn}:
        pass
t = threading.Thread(target=burn)
t.start()
t.join()
print("burnt", flush=True)
sys.stdin.read()
"""


@pytest.mark.parametrize("burn", [0.0, 0.5])
def test_process_cpu_seconds_counts_the_ended_threads_of_an_oddly_named_process(burn) -> None:
    child = subprocess.Popen([sys.executable, "-c", BURNER.format(burn=burn)], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "burnt\n"
        with open(f"/proc/{child.pid}/comm") as f:
            assert f.read() == "a) b (c d\n"
        # Counted in clock ticks: a few off; the interpreter's start adds a little.
        assert burn - 0.05 <= process_cpu_seconds(child.pid) < burn + 1.0
    finally:
        child.stdin.close()
        child.wait(10)
    with pytest.raises(ProcessLookupError, match=f"no process {child.pid}"):
        process_cpu_seconds(child.pid)
