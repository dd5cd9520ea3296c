# The plant fixture of the bridge's end-to-end cases: everything a case starts is stopped by pid.
import pytest

from mqtt_plant import BRIDGE, Plant


@pytest.fixture
def plant():
    p = Plant()
    try:
        yield p
        p.stop_all()
        # A sanitizer build reports on standard error: any report fails the case.
        for proc in p.processes:
            if proc.args[0] == BRIDGE:
                err = proc.output()[1]
                assert "Sanitizer" not in err and "runtime error:" not in err, err
    finally:
        p.close()
