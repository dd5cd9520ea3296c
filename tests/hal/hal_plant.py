# The plant of the sarnel-hal tests: a halrun session and its pin reads, stopped by pid; the simulator's motion.
import math
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile

from sarnel.testing import wait_until  # noqa: F401 (the cases take it from here)

SARNEL_HAL = os.environ.get("SARNEL_HAL", "sarnel-hal")


def hal_environment(scratch):
    """The environment for halrun and halcmd. As root, rtapi_app runs as an unprivileged fallback user
    (RTAPI_UID) and makes its FIFO (RTAPI_FIFO_PATH) in a folder that user may write."""
    env = dict(os.environ)
    # The HAL files name the component as installed: sarnel-hal, found on the PATH.
    env["PATH"] = os.path.dirname(os.path.abspath(SARNEL_HAL)) + os.pathsep + env.get("PATH", "")
    env["XDG_RUNTIME_DIR"] = scratch.path  # the cards' locks, out of the machine's /run
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        fifo_dir = tempfile.mkdtemp(prefix="sarnel-hal-rtapi-")
        os.chown(fifo_dir, nobody.pw_uid, -1)
        scratch.append_cleanup(lambda: shutil.rmtree(fifo_dir, ignore_errors=True))
        env["RTAPI_UID"] = str(nobody.pw_uid)
        env["RTAPI_FIFO_PATH"] = os.path.join(fifo_dir, "rtapi_fifo")
    return env


class Scratch:
    """A scratch folder outside the tree, and what to undo at the end, last first."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="sarnel-hal-test-")
        self._cleanups = [lambda: shutil.rmtree(self.path, ignore_errors=True)]

    def append_cleanup(self, fn):
        self._cleanups.append(fn)

    def file(self, name, text):
        path = os.path.join(self.path, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def close(self):
        while self._cleanups:
            self._cleanups.pop()()


class Hal:
    """A halrun session: the HAL file is run, then halcmd reads commands from a pipe until it closes,
    and halrun unloads everything and stops the realtime environment."""

    def __init__(self, scratch, hal_text, cwd=None, wrapper=(), interactive=True):
        """interactive=False runs the file alone, as `halrun FILE` does: halrun ends when the file does."""
        self.env = hal_environment(scratch)
        path = scratch.file("session.hal", hal_text)
        self.log_path = os.path.join(scratch.path, "halrun.log")
        self._log = open(self.log_path, "w")
        command = ["halrun", "-I", path] if interactive else ["halrun", path]
        self.proc = subprocess.Popen(list(wrapper) + command, stdin=subprocess.PIPE,
                                     stdout=self._log, stderr=subprocess.STDOUT, env=self.env,
                                     cwd=cwd or scratch.path, start_new_session=True)
        scratch.append_cleanup(self.stop)

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def halcmd(self, *args, check=True):
        p = subprocess.run(["halcmd"] + list(args), capture_output=True, text=True, env=self.env, timeout=20,
                           stdin=subprocess.DEVNULL)
        if check:
            assert p.returncode == 0, "halcmd %s: %s%s" % (" ".join(args), p.stdout, p.stderr)
        return p

    def getp(self, name):
        return self.halcmd("getp", name).stdout.strip()

    def getf(self, name):
        return float(self.getp(name))

    def getb(self, name):
        value = self.getp(name)
        assert value in ("TRUE", "FALSE"), name + " = " + value
        return value == "TRUE"

    def setp(self, name, value):
        self.halcmd("setp", name, str(value))

    def sets(self, name, value):
        self.halcmd("sets", name, str(value))

    def pins(self, pattern):
        """{name: (type, direction, value)} of the pins that start with pattern."""
        out = self.halcmd("show", "pin", pattern).stdout
        found = {}
        for line in out.splitlines():
            m = re.match(r"^\s*\d+\s+(bit|float|s32|u32|s64|u64|port)\s+(IN|OUT|I/O)\s+(\S+)\s+(\S+)", line)
            if m:
                found[m.group(4)] = (m.group(1), m.group(2), m.group(3))
        return found

    def steady_pins(self, pattern):
        """The pins' values, read until two reads in a row agree (a poll can fall between two pins)."""
        last = None
        for _ in range(50):
            now = {name: value for name, (_, _, value) in self.pins(pattern).items()}
            if now == last:
                return now
            last = now
        raise AssertionError("the pins %s never held still" % pattern)

    def component_pid(self, name):
        """The pid of the user-space component `name`, or None when HAL has no such component."""
        for line in self.halcmd("show", "comp").stdout.splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[1] == "User" and fields[2] == name:
                return int(fields[3])
        return None

    def wait_ready(self, pin, timeout=20):
        """Waits until `pin` exists (the HAL file has run); returns its value."""
        def exists():
            if self.proc.poll() is not None:
                raise AssertionError("halrun ended: " + self.log())
            p = self.halcmd("getp", pin, check=False)
            return p.returncode == 0 and p.stdout.strip()
        return wait_until(exists, timeout, pin + " to exist")

    def wait_pin(self, pin, wanted, timeout=10):
        wait_until(lambda: self.getp(pin) == wanted, timeout, "%s to be %s (it is %s)" % (pin, wanted, self.getp(pin)))

    def stop(self):
        """Ends halcmd's input. A HAL file still held in waitusr (a case that failed early) is let
        go by unloading its components, so that halrun still unloads all and stops the realtime
        environment, and the next case finds HAL empty."""
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.halcmd("unload", "all", check=False)
                try:
                    self.proc.wait(30)
                except subprocess.TimeoutExpired:
                    # halcmd ignores SIGTERM: the session's whole process group, halcmd and the
                    # programs it loaded (and a wrapper's X server) with it.
                    os.killpg(self.proc.pid, signal.SIGKILL)
                    self.proc.wait()
        self._log.close()


def lround(value):
    """C's lround: halves away from zero."""
    return int(math.floor(value + 0.5)) if value >= 0 else -int(math.floor(-value + 0.5))


# The simulator's slow motion: amplitude (counts) and period (ms) per axis, its first press half a
# probe period in, then one per period.
SWINGS = ((20000.0, 24000), (8000.0, 40000), (3000.0, 60000))


def motion_at(t):
    return tuple(lround(a * math.sin(2.0 * math.pi * (float(t % p) / float(p)))) for a, p in SWINGS)


def press_index(counts, probe_period):
    """The number k of the simulator's press that latched `counts` (moving, no preset)."""
    matches = [k for k in range(0, 1200) if motion_at(probe_period // 2 + k * probe_period) == tuple(counts)]
    assert len(matches) == 1, "latched %s matches the presses %s" % (counts, matches)
    return matches[0]
