# The Python package's capture writer, read back by tshark; the dissector on hand-made frames.
import os
import struct
import sys

import pytest

from conftest import SOURCE, decode, experts, require_tshark, tshark

sys.path.insert(0, os.path.join(SOURCE, "python", "src"))
from sarnel._pcapng import CaptureWriter  # noqa: E402
from sarnel.values import Firmware  # noqa: E402

T0 = 1_700_000_000_123_456_789


@pytest.fixture(autouse=True)
def need_tshark():
    require_tshark()


def rs485_request(code, params=b""):
    frame = bytes([0xAA, code]) + params.ljust(5, b"\0")
    check = 0
    for b in frame[1:]:
        check ^= b
    return frame + bytes([check])


def rs485_reply(code, payload=b"", spoil=0):
    frame = bytes([0xAA, code]) + payload.ljust(12, b"\0")
    check = 0
    for b in frame[1:]:
        check ^= b
    return frame + bytes([check ^ spoil, 0xEE])


def datagram(*data):
    return bytes(data).ljust(32, b"\0")


def test_tshark_reads_back_interfaces_stamps_directions_and_headers(scratch):
    path = os.path.join(scratch, "p.pcapng")
    with CaptureWriter(path) as w:
        udp = w.add_card("udp:127.0.50.40:4001")
        rs485 = w.add_card("rs485:/dev/ttyUSB3@9600")
        w.frame(udp, True, T0, datagram(0x07))
        w.frame(udp, False, T0 + 1500, datagram(0x07, 0x10), discarded=True)
        w.frame(rs485, True, T0 + 3000, rs485_request(0xB0))
    out = tshark("-r", path, "-o", "ip.check_checksum:TRUE", "-T", "fields", "-E", "separator=,", "-e",
                 "frame.interface_name", "-e", "frame.time_epoch", "-e", "frame.packet_flags_direction", "-e",
                 "ip.dst", "-e", "udp.srcport", "-e", "udp.dstport", "-e", "ip.checksum.status", "-e",
                 "frame.comment", "-e", "frame.len")
    assert out.splitlines() == [
        "udp:127.0.50.40:4001,1700000000.123456789,0x00000002,127.0.50.40,49152,4001,1,,60",
        "udp:127.0.50.40:4001,1700000000.123458289,0x00000001,127.0.0.1,4001,49152,1,"
        "discarded: not taken as a reply,60",
        "/dev/ttyUSB3,1700000000.123459789,0x00000002,,,,,,8",
    ]


def test_a_bounded_writer_rotates_below_its_bound(scratch):
    path = os.path.join(scratch, "p.pcapng")
    with CaptureWriter(path, max_bytes=2048) as w:
        card = w.add_card("udp:127.0.50.41")
        for i in range(100):
            w.frame(card, i % 2 == 0, T0 + i, datagram(0x01))
            assert os.path.getsize(path) <= 2048
    for p in (path, path + ".1"):
        assert os.path.getsize(p) <= 2048
        assert tshark("-r", p, "-T", "fields", "-e", "frame.number").split()  # whole on their own
    with pytest.raises(ValueError):
        CaptureWriter(path, max_bytes=100)


def test_the_dissector_flags_what_a_card_should_not_send(scratch):
    path = os.path.join(scratch, "p.pcapng")
    with CaptureWriter(path) as w:
        udp = w.add_card("udp:127.0.50.42")
        line = w.add_card("rs485:/dev/ttyUSB0")
        w.frame(udp, False, T0, datagram(0x12, 0x05) + b"")  # 1: a reply nobody asked for
        w.frame(udp, True, T0 + 10, datagram(0x13))  # 2: a request that gets no reply
        w.frame(udp, True, T0 + 20, datagram(0x11, 0x0F)[:31] + b"\x01")  # 3: padding not zero
        w.frame(line, True, T0 + 30, bytes(range(1, 9)))  # 4: the opening sequence
        w.frame(line, False, T0 + 40, b"\x13\x37")  # 5: stray bytes
        w.frame(line, True, T0 + 50, rs485_request(0xA0))  # 6
        w.frame(line, False, T0 + 60, rs485_reply(0xA0, struct.pack("<iii", 1, -2, 3), spoil=0x5A))  # 7
        w.frame(line, True, T0 + 70, rs485_request(0xD1))  # 8
        w.frame(line, False, T0 + 80, rs485_reply(0xD1, bytes([1, 2, 3, 4, 5]))[:15] + b"\x00")  # 9: bad tail
        w.frame(udp, True, T0 + 90, datagram(0x1F))  # 10
        w.frame(udp, False, T0 + 100, datagram(0x1F, 0x12, 0x21))  # 11
    assert sorted(experts(path)) == [
        (1, "reply without request"),
        (2, "request without reply"),
        (3, "padding not zero"),
        (5, "bytes outside a frame"),
        (7, "bad check byte 0x%02x, expected 0x%02x" % (0xA0 ^ 1 ^ 0xFE ^ 3 ^ 0x5A ^ 0xFF ^ 0xFF ^ 0xFF,
                                                        0xA0 ^ 1 ^ 0xFE ^ 3 ^ 0xFF ^ 0xFF ^ 0xFF)),
        (9, "bad tail byte"),
    ]
    (firmware,) = decode(path, "_ws.col.Info", display_filter="sarnel.firmware.arm == 0x12")
    assert firmware["_ws.col.Info"] == "Read firmware reply: ARM V1.2 FPGA V2.1"
    opening = decode(path, "_ws.col.Info", display_filter="frame.number == 4")
    assert opening[0]["_ws.col.Info"] == "Opening sequence"


def test_the_dissector_writes_every_version_byte_as_the_library_does(scratch):
    path = os.path.join(scratch, "p.pcapng")
    with CaptureWriter(path) as w:
        udp = w.add_card("udp:127.0.50.43")
        for byte in range(256):
            w.frame(udp, True, T0 + 20 * byte, datagram(0x1F))
            w.frame(udp, False, T0 + 20 * byte + 10, datagram(0x1F, byte, 0xFF - byte))
    rows = decode(path, "_ws.col.Info", display_filter="sarnel.firmware.arm")
    assert [r["_ws.col.Info"] for r in rows] == [
        f"Read firmware reply: ARM V{Firmware.text(b)} FPGA V{Firmware.text(0xFF - b)}" for b in range(256)
    ]
