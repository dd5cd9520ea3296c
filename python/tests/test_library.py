# The ctypes layer against sarnel.h, finding the library, and closing at interpreter exit.
import ctypes
import os
import re
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

import sarnel
from sarnel import _library
from sarnel._prototypes import PROTOTYPES
from conftest import STILL, open_card

HEADER = Path(os.environ.get("SARNEL_HEADER", Path(__file__).resolve().parents[2] / "driver/include/sarnel.h"))

C_TYPES = {
    "int": ctypes.c_int,
    "int8_t": ctypes.c_int8,
    "uint8_t": ctypes.c_uint8,
    "int16_t": ctypes.c_int16,
    "uint16_t": ctypes.c_uint16,
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
}


def header_text() -> str:
    if not HEADER.is_file():
        pytest.fail(f"sarnel.h not found at {HEADER}: set SARNEL_HEADER")
    return HEADER.read_text()


def ctypes_of(parameter: str):
    """The ctypes type of one C parameter such as 'const uint8_t levels[5]' or 'uint32_t* status'."""
    text = parameter.replace("const ", "").strip()
    if text == "char* port" or text.startswith("char* "):
        return ctypes.c_char_p
    m = re.fullmatch(r"(\w+)\s*(\*?)\s*(\w+)(\[\d+\])?", text)
    assert m, parameter
    base = C_TYPES[m.group(1)]
    return ctypes.POINTER(base) if m.group(2) or m.group(4) else base


def header_prototypes():
    text = header_text()
    c_part = text[text.index('extern "C" {') : text.index('} /* extern "C" */')]
    found = {}
    for m in re.finditer(r"SARNEL_API\s+(\w+)\s+(\w+)\(([^)]*)\);", c_part):
        result, name, parameters = m.groups()
        arguments = [] if parameters.strip() == "void" else [ctypes_of(p) for p in parameters.split(",")]
        found[name] = (None if result == "void" else C_TYPES[result], arguments)
    return found


def test_every_c_function_has_its_exact_prototype() -> None:
    expected = header_prototypes()
    assert len(expected) == 66
    assert set(PROTOTYPES) == set(expected)
    lib = sarnel.library()
    for name, (result, arguments) in expected.items():
        declared_result, declared_arguments = PROTOTYPES[name]
        assert declared_result is result, name
        assert list(declared_arguments) == arguments, name
        function = getattr(lib, name)
        assert function.restype is result and function.argtypes == arguments, name


def test_status_and_result_values_match_the_header() -> None:
    macros = dict(re.findall(r"#define SARNEL_((?:STATUS|RS485)_\w+) \(?(-?(?:0x)?[0-9A-Fa-f]+)u?\)?", header_text()))
    assert len(macros) == 16
    for name, value in macros.items():
        assert getattr(sarnel, name) == int(value, 0), name
    for axis in range(3):
        assert sarnel.status_latched(axis) == sarnel.STATUS_LATCHED_X << axis
        assert sarnel.status_found(axis) == [sarnel.STATUS_FOUND_X, sarnel.STATUS_FOUND_Y, sarnel.STATUS_FOUND_Z][axis]


@pytest.mark.parametrize(
    "word, latched, probe, searching, found",
    [
        (0x00000000, (0, 0, 0), 0, (0, 0, 0), (0, 0, 0)),
        (0x00000007, (1, 1, 1), 0, (0, 0, 0), (0, 0, 0)),
        (0x00000012, (0, 1, 0), 1, (0, 0, 0), (0, 0, 0)),
        (0x00000500, (0, 0, 0), 0, (1, 0, 1), (0, 0, 0)),
        (0x00006000, (0, 0, 0), 0, (0, 0, 0), (0, 1, 1)),
        (0xFFFF8008, (0, 0, 0), 0, (0, 0, 0), (0, 0, 0)),  # bits without a meaning decode to nothing
    ],
)
def test_status_word_decoding(word, latched, probe, searching, found) -> None:
    s = sarnel.Status.from_word(word)
    assert s.word == word
    assert s.latched == tuple(map(bool, latched)) and s.probe == bool(probe)
    assert s.searching == tuple(map(bool, searching)) and s.found == tuple(map(bool, found))
    assert s.latched_all == (latched == (1, 1, 1))


def run_python(code: str, **environment: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, **environment)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True, timeout=60
    )


def test_missing_library_named_by_the_environment() -> None:
    missing = "/nonexistent/sarnel-test/libsarnel.so.1"
    done = run_python(
        """
        import sarnel  # importing needs no library
        try:
            sarnel.EthernetCard("127.0.5.2")
        except sarnel.LibraryNotFound as e:
            print("NOT FOUND:", e)
        """,
        SARNEL_LIBRARY=missing,
    )
    assert done.returncode == 0, done.stderr
    assert "NOT FOUND:" in done.stdout and missing in done.stdout


def test_missing_library_says_where_it_looked() -> None:
    with pytest.raises(sarnel.LibraryNotFound) as raised:
        _library.find_and_load(environ={}, find_library=lambda name: None, soname="libsarnel-absent.so.9")
    message = str(raised.value)
    assert "SARNEL_LIBRARY" in message and "find_library" in message and "libsarnel-absent.so.9" in message


def test_found_library_is_used_when_the_environment_names_none() -> None:
    path = os.environ.get("SARNEL_LIBRARY") or sarnel.library()._name
    lib = _library.find_and_load(environ={}, find_library=lambda name: path, soname="libsarnel-absent.so.9")
    assert lib.Net_Get_Encoder.argtypes == [ctypes.POINTER(ctypes.c_int32)]


def test_cards_left_open_are_closed_at_exit(start_sim) -> None:
    sim = start_sim(*STILL, rs485=True)
    # This check is registered before the cards exist, so it runs after their closing at exit.
    done = run_python(
        f"""
        import atexit
        import sarnel
        lib = sarnel.library()
        atexit.register(lambda: print("after exit:", lib.Net_Close(), lib.RS485_ComClose(), flush=True))
        ethernet = sarnel.EthernetCard({sim.address!r})
        rs485 = sarnel.RS485Card({sim.rs485!r})
        print("open:", ethernet.positions() is not None, rs485.positions() is not None, flush=True)
        """
    )
    assert done.returncode == 0, done.stderr
    assert "open: True True" in done.stdout
    assert "after exit: -1 0" in done.stdout  # nothing was left open for the check to close


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_threads_sharing_a_card_do_not_overlap(still_sim, link: str) -> None:
    with open_card(still_sim, link) as card:
        card.outputs = 0x3C
        card.lights = (5, 4, 3, 2, 1)
        errors = []
        rounds = 150 if link == "ethernet" else 25

        def hammer(read, expected) -> None:
            try:
                for _ in range(rounds):
                    assert read() == expected
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        threads = [
            threading.Thread(target=hammer, args=(lambda: card.outputs, 0x3C)),
            threading.Thread(target=hammer, args=(lambda: card.outputs, 0x3C)),
            threading.Thread(target=hammer, args=(lambda: card.lights, (5, 4, 3, 2, 1))),
            threading.Thread(target=hammer, args=(lambda: card.positions().x, 0)),
        ]
        card.preset("x", 0)
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        assert not errors, errors[:3]
