# The plant of the sarnel_rt cases: the built module linked into LinuxCNC's realtime module folder
# (where rtapi_app alone looks) for the case's length, and halrun sessions of the servo thread.
import contextlib
import fcntl
import os
import subprocess

from hal_plant import Hal, hal_environment

SARNEL_RT = os.environ.get("SARNEL_RT_MODULE", "")
RTLIB_DIR = os.environ.get("SARNEL_RTLIB_DIR", "/usr/lib/linuxcnc/modules")
# Held while the module is in the folder, so that two builds' runs never meet there.
LOCK = "/tmp/sarnel-rt-module.lock"
SAVED = ".sarnel-test-saved"


@contextlib.contextmanager
def installed_module():
    """Links the built sarnel_rt.so into the module folder, and removes it again at the end; an
    installed one found there is put aside and put back."""
    with open(LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        target = os.path.join(RTLIB_DIR, "sarnel_rt.so")
        saved = target + SAVED
        if os.path.lexists(saved):  # a run that was killed: its saved module is the installed one
            os.replace(saved, target)
        had = os.path.lexists(target)
        if had:
            os.replace(target, saved)
        os.symlink(os.path.abspath(SARNEL_RT), target)
        try:
            yield
        finally:
            os.unlink(target)
            if had:
                os.replace(saved, target)


def servo_text(cards, names=None, period_ns=1000000, extra="", shared=None):
    """A HAL file: a servo thread, sarnel_rt on `cards` (`shared`: their shared= values), each card's
    read first and write last."""
    prefixes = names or ["sarnel-rt.%d" % i for i in range(len(cards))]
    load = "loadrt sarnel_rt cards=" + ",".join(cards)
    if names:
        load += " names=" + ",".join(names)
    if shared:
        load += " shared=" + ",".join(str(s) for s in shared)
    lines = ["loadrt threads name1=servo period1=%d fp1=1" % period_ns, load]
    lines += ["addf %s.read servo 1" % p for p in prefixes]
    lines += ["addf %s.write servo" % p for p in prefixes]
    lines += [extra, "start"]
    return "\n".join(lines) + "\n"


def servo(scratch, cards, names=None, **options):
    return Hal(scratch, servo_text(cards, names, **options))


def run_halrun(scratch, text):
    """Runs a HAL file with halrun to its end: (exit status, what it printed)."""
    path = scratch.file("once.hal", text)
    env = hal_environment(scratch)
    p = subprocess.run(["halrun", path], capture_output=True, text=True, env=env, cwd=scratch.path, timeout=120,
                       stdin=subprocess.DEVNULL)
    # A file that failed leaves the realtime environment up: stopped, so that the next case finds none.
    subprocess.run(["halrun", "-U"], capture_output=True, env=env, cwd=scratch.path, timeout=60,
                   stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout + p.stderr
