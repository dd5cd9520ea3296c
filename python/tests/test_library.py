# The ctypes layer against sarnel.h, finding the library, and closing at interpreter exit.
import ctypes
import os
import re
import subprocess
import sys
import termios
import textwrap
import threading
from pathlib import Path

import pytest

import sarnel
from sarnel import _library
from sarnel._prototypes import PROTOTYPES, TRACE_FN, FrameRecord, ManyEntry, Options, ProbeEventRecord, SampleRecord
from conftest import STILL, open_card

INCLUDE = Path(os.environ.get("SARNEL_INCLUDE", Path(__file__).resolve().parents[2] / "driver/include"))

SCALARS = {
    "int": ctypes.c_int,
    "uint8_t": ctypes.c_uint8,
    "uint16_t": ctypes.c_uint16,
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
    "int64_t": ctypes.c_int64,
    "double": ctypes.c_double,
    "size_t": ctypes.c_size_t,
    "sarnel_command": ctypes.c_int,  # an enumeration: int-sized
    "sarnel_trace_fn": TRACE_FN,
    "sarnel_card": None,  # opaque: only behind pointers
    "void": None,
    "char": ctypes.c_char,
    "sarnel_options": Options,
    "sarnel_sample": SampleRecord,
    "sarnel_many": ManyEntry,
    "sarnel_frame": FrameRecord,
    "sarnel_probe_event": ProbeEventRecord,
}


def header_text(name: str) -> str:
    path = INCLUDE / name
    if not path.is_file():
        pytest.fail(f"{name} not found in {INCLUDE}: set SARNEL_INCLUDE")
    return path.read_text()


def ctypes_of(declaration: str):
    """The ctypes type of a C declaration without its name, such as 'const uint8_t*' or 'sarnel_card**'."""
    text = declaration.replace("const ", "").replace(" ", "")
    base = text.rstrip("*")
    stars = len(text) - len(base)
    if base == "char" and stars == 1:
        return ctypes.c_char_p
    if base in ("void", "sarnel_card") and stars:
        kind, stars = ctypes.c_void_p, stars - 1
    else:
        kind = SCALARS[base]
    for _ in range(stars):
        kind = ctypes.POINTER(kind)
    return kind


def parameter_type(parameter: str):
    m = re.fullmatch(r"\s*(.+?)\s*\b(\w+)(\[\d+\])?\s*", parameter)
    assert m, parameter
    kind = ctypes_of(m.group(1))
    return ctypes.POINTER(kind) if m.group(3) else kind


def header_prototypes():
    found = {}
    for m in re.finditer(r"SARNEL_API\s+([\w\s*]+?)\s*\b(sarnel_\w+)\(([^)]*)\);", header_text("sarnel_card.h")):
        result, name, parameters = m.groups()
        arguments = [] if parameters.strip() == "void" else [parameter_type(p) for p in parameters.split(",")]
        found[name] = (None if result == "void" else ctypes_of(result), arguments)
    return found


def test_every_card_function_has_its_exact_prototype() -> None:
    expected = header_prototypes()
    assert "sarnel_read_many" in expected and "sarnel_close" in expected
    assert set(PROTOTYPES) == set(expected)
    lib = sarnel.library()
    for name, (result, arguments) in expected.items():
        declared_result, declared_arguments = PROTOTYPES[name]
        assert declared_result is result, name
        assert list(declared_arguments) == arguments, name
        function = getattr(lib, name)
        assert function.restype is result and function.argtypes == arguments, name


def test_no_function_of_the_process_wide_links_is_declared() -> None:
    assert not [name for name in PROTOTYPES if not name.startswith("sarnel_")]


@pytest.mark.parametrize(
    "record, structure", [("sarnel_frame", FrameRecord), ("sarnel_options", Options), ("sarnel_sample", SampleRecord),
                          ("sarnel_many", ManyEntry), ("sarnel_probe_event", ProbeEventRecord)]
)
def test_records_have_the_header_fields(record: str, structure) -> None:
    body = re.search(r"typedef struct %s \{(.*?)\} %s;" % (record, record), header_text("sarnel_card.h"), re.S)
    assert body, record
    fields = []
    for line in re.sub(r"/\*.*?\*/", "", body.group(1), flags=re.S).split(";"):
        m = re.fullmatch(r"\s*(.+?)\s*\b(\w+)(?:\[(\d+)\])?\s*", line)
        if m:
            kind = ctypes_of(m.group(1))
            fields.append((m.group(2), kind * int(m.group(3)) if m.group(3) else kind))
    declared = structure._fields_
    assert [name for name, _ in declared] == [name for name, _ in fields]
    for (name, kind), (_, want) in zip(declared, fields):
        if issubclass(want, ctypes.Array):
            assert kind._type_ is want._type_ and kind._length_ == want._length_, name
        else:
            assert kind is want, name


def test_results_and_status_values_match_the_headers() -> None:
    results = dict(re.findall(r"#define SARNEL_(OK|E_\w+) \(?(-?\d+)\)?", header_text("sarnel_card.h")))
    assert {("OK" if n == "OK" else n[2:]): int(v) for n, v in results.items()} == {
        r.name: r.value for r in sarnel.Result
    }
    texts = [sarnel.library().sarnel_strerror(r).decode() for r in sarnel.Result]
    assert len(set(texts)) == len(texts) and all(texts)
    macros = dict(re.findall(r"#define SARNEL_((?:STATUS|RS485)_\w+) \(?(-?(?:0x)?[0-9A-Fa-f]+)u?\)?", header_text("sarnel.h")))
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
            sarnel.open("udp:127.0.41.2")
        except sarnel.LibraryNotFound as e:
            print("NOT FOUND:", e)
        """,
        SARNEL_LIBRARY=missing,
    )
    assert done.returncode == 0, done.stderr
    assert "NOT FOUND:" in done.stdout and missing in done.stdout and "SARNEL_LIBRARY" in done.stdout


def test_missing_library_says_where_it_looked_and_what_to_install() -> None:
    with pytest.raises(sarnel.LibraryNotFound) as raised:
        _library.find_and_load(environ={}, find_library=lambda name: None, soname="libsarnel-absent.so.9")
    message = str(raised.value)
    assert "apt install libsarnel1" in message and "set SARNEL_LIBRARY" in message
    assert "find_library" in message and "libsarnel-absent.so.9" in message
    assert isinstance(raised.value, OSError)


def test_found_library_is_used_when_the_environment_names_none() -> None:
    path = os.environ.get("SARNEL_LIBRARY") or sarnel.library()._name
    lib = _library.find_and_load(environ={}, find_library=lambda name: path, soname="libsarnel-absent.so.9")
    assert lib.sarnel_read_positions.argtypes == [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32)]


def test_card_left_open_is_closed_at_exit(start_sim) -> None:
    sim = start_sim(*STILL, udp=False, rs485=True)
    line = os.open(sim.rs485, os.O_RDWR | os.O_NOCTTY)
    try:
        before = termios.tcgetattr(line)
        done = run_python(
            f"""
            import sarnel
            card = sarnel.RS485Card({sim.rs485!r})
            print("raw:", card.positions() is not None, flush=True)
            """
        )
        assert done.returncode == 0, done.stderr
        assert "raw: True" in done.stdout
        assert termios.tcgetattr(line) == before  # the line's settings were put back at exit
    finally:
        os.close(line)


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
