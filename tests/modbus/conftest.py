# The plant fixture of the sarnel-modbus cases: everything a case starts is stopped by pid; the
# simulated cards come from sarnel.testing (python/src), as users' own tests get them.
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "src"))

from modbus_plant import SERVER, Plant  # noqa: E402

pytest_plugins = ["sarnel.testing"]


@pytest.fixture
def plant(cardsim, monkeypatch):
    p = Plant(cardsim)
    # The cards' locks in the case's own directory: another run of the suite at the same time (in
    # a network namespace of its own, on the same addresses) holds locks of the same names.
    monkeypatch.setenv("XDG_RUNTIME_DIR", p.scratch)
    try:
        yield p
        p.stop_all()
        for proc in p.processes:  # shown when the case fails
            if proc.args[0] == SERVER:
                print(" ".join(proc.args), proc.output()[1], sep="\n")
        # A sanitizer build reports on standard error: any report fails the case.
        for proc in p.processes:
            if proc.args[0] == SERVER:
                err = proc.output()[1]
                assert "Sanitizer" not in err and "runtime error:" not in err, err
    finally:
        p.close()
