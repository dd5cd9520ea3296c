# A card's trace: frames as objects through set_trace(), and pcapng captures through trace(path).
import shutil
import struct
import subprocess
import sys
import time

import pytest

import sarnel
from sarnel._pcapng import CaptureWriter
from conftest import SILENT_ADDRESS, open_card


def blocks(data: bytes):
    """The (type, body) of each pcapng block."""
    offset = 0
    while offset < len(data):
        kind, length = struct.unpack_from("<II", data, offset)
        yield kind, data[offset + 8 : offset + length - 4]
        offset += length


def interface_name(body: bytes) -> str:
    """The if_name option of an interface block's body."""
    offset = 8  # link type, reserved, snap length
    while offset < len(body):
        code, length = struct.unpack_from("<HH", body, offset)
        if code == 2:
            return body[offset + 4 : offset + 4 + length].decode()
        offset += 4 + (length + 3) // 4 * 4
    return ""


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_set_trace_gives_every_frame_as_an_object(still_sim, link: str) -> None:
    with open_card(still_sim, link) as card:
        frames = []
        began = time.time_ns()
        card.set_trace(frames.append)
        assert card.trace_callback == frames.append
        card.positions()
        card.set_trace(None)
        card.positions()
    assert [f.sent for f in frames] == [True, False]
    request, reply = frames
    assert isinstance(request, sarnel.Frame) and isinstance(request.bytes, bytes)
    assert not request.discarded and not reply.discarded
    assert began <= request.time_ns <= reply.time_ns <= time.time_ns()
    if link == "ethernet":
        assert request.bytes[0] == 0x01 and reply.bytes[0] == 0x01
    assert len(reply.bytes) > len(request.bytes) or link == "ethernet"


def test_trace_from_the_opening_on_also_of_a_failed_open() -> None:
    frames = []
    with pytest.raises(sarnel.NoReply):
        sarnel.open(f"udp:{SILENT_ADDRESS}", retries=1, trace=frames.append)
    assert [f.sent for f in frames] == [True, True] and frames[0].bytes[0] == 0xF0  # init, sent twice


def test_exception_in_the_callback_is_reported_and_the_call_goes_on(still_sim, monkeypatch) -> None:
    def broken(frame) -> None:
        raise RuntimeError("trace callback fault")

    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reported.append(report.exc_value))
    with open_card(still_sim, "ethernet") as card:
        card.set_trace(broken)
        assert card.positions() is not None
    assert [str(e) for e in reported] == ["trace callback fault"] * 2  # the request and the reply


@pytest.mark.parametrize("link, linktype", [("ethernet", 228), ("rs485", 147)])
def test_trace_writes_a_pcapng_capture(still_sim, tmp_path, link: str, linktype: int) -> None:
    path = tmp_path / "card.pcapng"
    with open_card(still_sim, link) as card:
        before = []
        card.set_trace(before.append)
        with card.trace(path):
            card.positions()
            card.outputs = 3
        assert card.trace_callback == before.append  # the trace before is back
        card.positions()
    data = path.read_bytes()
    kinds = [kind for kind, _ in blocks(data)]
    assert kinds[0] == 0x0A0D0D0A and kinds.count(1) == 1  # a section, one interface for the card
    interface = next(body for kind, body in blocks(data) if kind == 1)
    assert struct.unpack_from("<H", interface)[0] == linktype
    packet = next(body for kind, body in blocks(data) if kind == 6)[20:]  # the first request
    if link == "ethernet":  # named by its uri, sent to the card's address and port, as resolved
        assert interface_name(interface) == card.uri
        assert packet[16:20] == bytes(map(int, still_sim.address.split("."))) and packet[22:24] == b"\x0f\xa0"
    else:  # named by its device
        assert interface_name(interface) == still_sim.rs485
    assert kinds.count(6) >= 3  # the read's request and reply, the write (and its reply over RS485)
    assert len(before) == 2  # the read after the block only
    if shutil.which("tshark"):
        done = subprocess.run(["tshark", "-r", str(path)], capture_output=True, text=True, timeout=60)
        assert done.returncode == 0 and len(done.stdout.splitlines()) == kinds.count(6), done.stderr


@pytest.mark.parametrize(
    "uri, name, address, port",
    [
        ("udp:127.0.41.5", "udp:127.0.41.5", "127.0.41.5", 4000),
        ("udp:127.0.41.5:4321", "udp:127.0.41.5:4321", "127.0.41.5", 4321),
        ("udp:300.1.1.1:4001", "udp:300.1.1.1:4001", "0.0.0.0", 4000),  # no card the library could open
        ("rs485:/dev/ttyS9@9600", "/dev/ttyS9", None, None),
        ("rs485:/dev/tty@S9", "rs485:/dev/tty@S9", None, None),  # no rate: not a device the library names
    ],
)
def test_capture_writer_names_a_uri_as_the_library_reads_it(tmp_path, uri, name, address, port) -> None:
    path = tmp_path / "p.pcapng"
    with CaptureWriter(path) as writer:
        writer.frame(writer.add_card(uri), True, 1, b"\x01" + bytes(31))
    data = path.read_bytes()
    assert interface_name(next(body for kind, body in blocks(data) if kind == 1)) == name
    packet = next(body for kind, body in blocks(data) if kind == 6)[20:]
    if address is not None:
        assert packet[16:20] == bytes(map(int, address.split("."))) and struct.unpack_from("!H", packet, 22)[0] == port
    with CaptureWriter(tmp_path / "q.pcapng") as writer, pytest.raises(TypeError):
        writer.add_card(b"udp:127.0.41.5")


def test_trace_of_a_file_that_cannot_be_made(still_sim, tmp_path) -> None:
    with open_card(still_sim, "ethernet") as card:
        with pytest.raises(OSError):
            with card.trace(tmp_path / "no-such-folder" / "card.pcapng"):
                pass
        assert card.trace_callback is None
        card.positions()


@pytest.mark.skipif(not __import__("os").path.exists("/dev/full"), reason="needs /dev/full")
def test_write_error_is_raised_at_the_end_of_the_block(still_sim) -> None:
    with open_card(still_sim, "ethernet") as card:
        with pytest.raises(OSError):
            with card.trace("/dev/full"):
                for _ in range(200):  # more than a write buffer holds
                    card.positions()
        card.positions()
