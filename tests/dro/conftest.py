# Fixtures of the sarnel-dro cases: each case has its own addresses (its place in its module), a
# plant that stops what it started by pid, and cards from sarnel.testing.
import inspect
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "src"))

from dro_plant import Plant  # noqa: E402

pytest_plugins = ["sarnel.testing"]


def case_index(request):
    names = [n for n, f in inspect.getmembers(request.module, inspect.isfunction) if n.startswith("test_")]
    names.sort(key=lambda n: inspect.getsourcelines(getattr(request.module, n))[1])
    offset = getattr(request.module, "ADDRESS_OFFSET", 0)
    return offset + names.index(request.node.originalname)


@pytest.fixture
def plant(cardsim, request):
    p = Plant(cardsim, case_index(request))
    try:
        yield p
        for s in p.servers:
            s.stop()
            out, err = s.output()
            print(" ".join(s.args), out, err, sep="\n")
            assert "Sanitizer" not in err and "runtime error:" not in err, err
    finally:
        p.close()
