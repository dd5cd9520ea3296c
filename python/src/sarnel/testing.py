"""sarnel-cardsim, the simulated card, started from tests: a context manager and a pytest fixture;
and the helpers of tests that start programs: Process, wait_until and process_cpu_seconds.

    from sarnel.testing import CardSim
    with CardSim(udp="127.0.0.1", drop=0.3, seed=1) as sim:
        with sarnel.open(sim.uri, retries=3) as card:
            ...

With pytest, the fixture `cardsim` starts any number of them and stops them at the end of the test
(the plugin loads by itself once the package is installed; else put
`pytest_plugins = ["sarnel.testing"]` in the top conftest.py):

    def test_lossy(cardsim):
        sim = cardsim(drop=0.3, seed=1)

The program is $SARNEL_CARDSIM when set, else sarnel-cardsim on the PATH (Debian: sarnel-tools).
Each simulator logs the requests it decodes (--verbose) to a file: log(), requests().

    server = Process(["sarnel-modbus", "--card", sim.uri], tmp_path, "server")
    wait_until(lambda: "serving" in server.output()[1], 10, what=lambda: server.output()[1])
    assert server.stop() == 0

wait_until returns the first true value of its predicate and raises AssertionError when there is
none within the time-out, so a forgotten `assert` cannot let a case pass.

process_cpu_seconds(pid) tells how much CPU a program took, to check that one waiting does not spin:

    before = process_cpu_seconds(server.pid)
    ...
    assert process_cpu_seconds(server.pid) - before < 0.5
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Any, Callable, Iterator, List, Mapping, Optional, Sequence, Tuple, Type, TypeVar, Union

CARDSIM_VARIABLE = "SARNEL_CARDSIM"

PathText = Union[str, "os.PathLike[str]"]
T = TypeVar("T")


def wait_until(
    predicate: Callable[[], T],
    timeout: float = 10.0,
    what: Union[str, Callable[[], str]] = "the condition",
    *,
    step: float = 0.02,
    ignoring: Tuple[Type[BaseException], ...] = (),
) -> T:
    """Calls predicate every `step` seconds until it gives a true value, and returns that value.
    When none came within `timeout` seconds (the predicate is asked once more at the end), raises
    AssertionError naming `what`: a text, or a callable giving one at that moment (a log, say).
    An exception of a type in `ignoring` counts as a false value (a page element replaced while
    read, say); any other ends the wait."""

    def ask() -> Any:
        try:
            return predicate()
        except ignoring:
            return None

    deadline = time.monotonic() + timeout
    while True:
        value = ask()
        if value:
            return value
        if time.monotonic() >= deadline:
            value = ask()
            if value:
                return value
            raise AssertionError(f"timed out after {timeout} s waiting for {what() if callable(what) else what}")
        time.sleep(step)


class Process:
    """A program started by a test, its standard output and error in `directory`/NAME.out and
    NAME.err, its input empty; stopped by its process id."""

    def __init__(
        self,
        args: Sequence[Any],
        directory: PathText,
        name: str,
        *,
        env: Optional[Mapping[str, str]] = None,
        cwd: Optional[PathText] = None,
    ) -> None:
        self.args = [str(a) for a in args]
        self.out_path = os.path.join(directory, name + ".out")
        self.err_path = os.path.join(directory, name + ".err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(
                self.args, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env, cwd=cwd
            )
        self.pid = self.proc.pid

    def output(self) -> Tuple[str, str]:
        """What it wrote so far: (standard output, standard error)."""
        with open(self.out_path, "rb") as o, open(self.err_path, "rb") as e:
            return o.read().decode(errors="replace"), e.read().decode(errors="replace")

    def running(self) -> bool:
        return self.proc.poll() is None

    def stop(self, sig: int = signal.SIGTERM, timeout: float = 10) -> int:
        """Sends sig to it (when still running) and returns its exit status (negative: the signal
        that ended it); SIGKILL when it has not ended within timeout seconds."""
        if self.proc.poll() is None:
            os.kill(self.pid, sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.kill(self.pid, signal.SIGKILL)
                self.proc.wait(timeout)
        return self.proc.returncode


def process_cpu_seconds(pid: int) -> float:
    """User and system time that process pid (all its threads, the ended ones too) has taken so
    far, in seconds, from /proc/PID/stat: counted in clock ticks (10 ms at the usual 100 Hz), so
    measure over seconds. Raises ProcessLookupError when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except FileNotFoundError:
        raise ProcessLookupError(f"no process {pid}") from None
    # The command name, in parentheses, may hold spaces and parentheses itself.
    fields = text.rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


def cardsim_program() -> str:
    """The sarnel-cardsim to run: $SARNEL_CARDSIM, else the one on the PATH."""
    named = os.environ.get(CARDSIM_VARIABLE)
    if named:
        if not os.access(named, os.X_OK):
            raise FileNotFoundError(f"{CARDSIM_VARIABLE}={named} is not an executable program")
        return named
    found = shutil.which("sarnel-cardsim")
    if not found:
        raise FileNotFoundError(
            f"sarnel-cardsim not found on the PATH: install the Debian package sarnel-tools, or set "
            f"{CARDSIM_VARIABLE} to the program's path"
        )
    return found


def _option(name: str, value: Any) -> List[str]:
    return [] if value is None else [f"--{name}", str(value)]


class CardSim:
    """One sarnel-cardsim process, started at construction and stopped by its process id.

    udp: the loopback address to answer on (None: no UDP front end); port: its UDP port (0, the
    default, takes any free one: see `port` and `uri` for the one taken). rs485: True for a
    pseudo-terminal at `directory`/card, or the path of the link to make (None/False: none).
    The card's options and faults are the simulator's own (see sarnel-cardsim(1)); None leaves
    the simulator's default. `arguments` are passed on as they are.
    """

    def __init__(
        self,
        *,
        udp: Optional[str] = "127.0.0.1",
        port: int = 0,
        rs485: Union[bool, PathText, None] = None,
        motion: Optional[str] = None,
        probe_period: Optional[int] = None,
        search_time: Optional[int] = None,
        firmware: Optional[str] = None,
        drop: Optional[float] = None,
        delay: Optional[int] = None,
        corrupt: Optional[float] = None,
        refuse: Optional[float] = None,
        notice: Optional[float] = None,
        seed: Optional[int] = None,
        arguments: Sequence[str] = (),
        directory: Optional[PathText] = None,
        start_timeout: float = 10.0,
    ) -> None:
        if udp is None and not rs485:
            raise ValueError("a simulated card needs a UDP address, an RS485 link, or both")
        self._own_directory = directory is None
        self.directory = Path(tempfile.mkdtemp(prefix="sarnel-cardsim-") if directory is None else directory)
        self.address = udp
        self.port = port
        self.rs485: Optional[str] = None
        if rs485 is True:
            self.rs485 = str(self.directory / "card")
        elif rs485:
            self.rs485 = os.fspath(rs485)  # type: ignore[arg-type]
        self.log_path = self.directory / "cardsim.log"
        self._card_options = (
            _option("motion", motion)
            + _option("probe-period", probe_period)
            + _option("search-time", search_time)
            + _option("firmware", firmware)
            + _option("drop", drop)
            + _option("delay", delay)
            + _option("corrupt", corrupt)
            + _option("refuse", refuse)
            + _option("notice", notice)
            + _option("seed", seed)
            + [str(a) for a in arguments]
        )
        self._start_timeout = start_timeout
        self.process: Optional[subprocess.Popen] = None
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    # ---- where the card is

    @property
    def udp_uri(self) -> Optional[str]:
        return None if self.address is None else f"udp:{self.address}:{self.port}"

    @property
    def rs485_uri(self) -> Optional[str]:
        return None if self.rs485 is None else f"rs485:{self.rs485}"

    @property
    def uri(self) -> str:
        """The card's uri: the UDP one when there is a UDP front end, else the RS485 one."""
        return self.udp_uri or self.rs485_uri  # type: ignore[return-value]

    # ---- the process

    def start(self) -> None:
        """Starts the simulator (again, after stop(), at the same address, port and link)."""
        if self.process is not None and self.process.poll() is None:
            raise RuntimeError("this simulator is running already")
        arguments = [cardsim_program(), "--verbose", *self._card_options]
        if self.address is not None:
            arguments += ["--udp", self.address, "--port", str(self.port)]
        if self.rs485 is not None:
            arguments += ["--rs485", self.rs485]
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        try:
            self._wait_until_listening()
        except BaseException:
            self.stop()
            raise

    def _wait_until_listening(self) -> None:
        assert self.process is not None and self.process.stdout is not None
        fd = self.process.stdout.fileno()
        wanted = (self.address is not None) + (self.rs485 is not None)
        seen = b""
        deadline = time.monotonic() + self._start_timeout
        while seen.count(b"\n") < wanted:
            ready, _, _ = select.select([fd], [], [], max(deadline - time.monotonic(), 0))
            chunk = os.read(fd, 4096) if ready else b""
            if not chunk:
                raise RuntimeError(f"sarnel-cardsim did not start: {seen.decode(errors='replace')}{self.log()}")
            seen += chunk
        for line in seen.decode().splitlines():
            kind, _, where = line.partition(" ")
            if kind == "udp":
                self.port = int(where.rsplit(":", 1)[1])  # the port it took (with port 0: a free one)

    def stop(self) -> None:
        """Stops the simulator (SIGTERM, then SIGKILL after 10 s); its RS485 link goes with it."""
        process = self.process
        if process is None:
            return
        if process.poll() is None:
            os.kill(process.pid, signal.SIGCONT)  # a paused one must run to end
            os.kill(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()
        if process.stdout is not None:
            process.stdout.close()

    def restart(self) -> None:
        """Stops the simulator and starts it again: a card that went away and came back (over
        RS485 a new pseudo-terminal behind the same link, as a USB adapter pulled and put back)."""
        self.stop()
        self.start()

    def pause(self) -> None:
        """Stops the process (SIGSTOP): the card falls silent, its link stays."""
        assert self.process is not None
        os.kill(self.process.pid, signal.SIGSTOP)

    def resume(self) -> None:
        """Lets a paused card answer again (SIGCONT)."""
        assert self.process is not None
        os.kill(self.process.pid, signal.SIGCONT)

    def close(self) -> None:
        """Stops the simulator and removes the folder it made for itself."""
        self.stop()
        if self._own_directory:
            shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self) -> "CardSim":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # ---- what it saw

    def log(self) -> str:
        """What the simulator logged so far (one line per request it decoded, and its faults)."""
        try:
            return self.log_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def requests(self) -> List[str]:
        """The log lines of the frames the card received, in order: decoded requests, and the RS485
        opening sequence it ignores."""
        return [line for line in self.log().splitlines() if ": 0x" in line or "opening sequence" in line]


try:
    import pytest
except ImportError:  # the context manager needs no pytest
    pytest = None  # type: ignore[assignment]

if pytest is not None:

    @pytest.fixture
    def cardsim(tmp_path_factory: "pytest.TempPathFactory") -> Iterator[Any]:
        """cardsim(**options) starts a CardSim (options as CardSim's) in a scratch folder of the
        test; every one started is stopped when the test ends."""
        started: List[CardSim] = []

        def start(**options: Any) -> CardSim:
            options.setdefault("directory", tmp_path_factory.mktemp("cardsim"))
            sim = CardSim(**options)
            started.append(sim)
            return sim

        yield start
        for sim in started:
            sim.close()
