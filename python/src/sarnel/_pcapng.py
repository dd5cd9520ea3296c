"""pcapng capture files of card frames, in the same layout as the programs' captures.

One interface per card: an Ethernet card's datagrams behind made-up IPv4 and UDP headers
(LINKTYPE_IPV4, host to card port and back), an RS485 card's frames as on the line
(LINKTYPE_USER0, the device path as the interface name). Time stamps in nanoseconds, the direction
in each packet's flags, a comment on received frames that were not taken as a reply. With
max_bytes, a file that would grow past it is renamed to PATH.1 (the older PATH.1 removed) and a new
PATH started with every interface declared again.
"""

import ctypes
import os
import socket
import struct
import threading
from typing import List, Optional, Tuple

from ._library import library
from ._prototypes import LINK_RS485 as _LINK_RS485
from ._prototypes import LINK_UDP as _LINK_UDP
from .errors import Result

LINKTYPE_USER0 = 147
LINKTYPE_IPV4 = 228
MINIMUM_BOUND = 1024
DISCARDED_COMMENT = b"discarded: not taken as a reply"

_DEFAULT_PORT = 4000  # SARNEL_DEFAULT_PORT, for a uri that does not resolve
_FIRST_DYNAMIC_PORT = 49152
_SNAP_LENGTH = 262144
_APPLICATION = b"Sarnel (Python)"


def _padded(data: bytes) -> bytes:
    return data + b"\0" * (-len(data) % 4)


def _option(code: int, value: bytes) -> bytes:
    return struct.pack("=HH", code, len(value)) + _padded(value)


def _block(block_type: int, body: bytes, options: bytes) -> bytes:
    inner = body + options + struct.pack("=HH", 0, 0)
    length = 12 + len(inner)
    return struct.pack("=II", block_type, length) + inner + struct.pack("=I", length)


def _section_header() -> bytes:
    body = struct.pack("=IHHq", 0x1A2B3C4D, 1, 0, -1)
    return _block(0x0A0D0D0A, body, _option(4, _APPLICATION))


def _interface(link_type: int, name: str, description: str) -> bytes:
    options = _option(2, name.encode()[:1024]) + _option(3, description.encode()[:1024]) + _option(9, b"\x09")
    return _block(1, struct.pack("=HHI", link_type, 0, _SNAP_LENGTH), options)


def _ip_checksum(header: bytes) -> int:
    total = sum(struct.unpack("!10H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def _local_address(card: bytes, port: int) -> bytes:
    """The source address the system would send from towards the card; nothing is sent."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect((socket.inet_ntoa(card), port))
            return socket.inet_aton(s.getsockname()[0])
    except OSError:
        return bytes(4)


def _uri_peer(uri: str) -> Tuple[int, bytes, int, str]:
    """What the library says a uri names: its link, a "udp:" uri's address and port (zeros where it
    does not resolve), an "rs485:" uri's device ("" where it is no such uri). Sends nothing."""
    lib = library()
    encoded = os.fsencode(uri)
    if b"\0" in encoded:
        return 0, bytes(4), 0, ""
    address, port = (ctypes.c_uint8 * 4)(), ctypes.c_uint16()
    link = lib.sarnel_uri_link(encoded)
    if link == _LINK_UDP and lib.sarnel_uri_peer(encoded, address, ctypes.byref(port)) != Result.OK:
        address, port = (ctypes.c_uint8 * 4)(), ctypes.c_uint16()
    device = ctypes.create_string_buffer(len(encoded) + 1)
    if link != _LINK_RS485 or lib.sarnel_uri_device(encoded, device, len(device), None) != Result.OK:
        device.value = b""
    return link, bytes(address), port.value, os.fsdecode(device.value)


class _Card:
    def __init__(self, uri: str, peer: Tuple[int, bytes, int, str], index: int) -> None:
        link, self.card_address, self.card_port, device = peer
        self.uri = uri
        self.next_id = 0
        self.host_address = bytes(4)
        self.host_port = 0
        if link == _LINK_UDP:
            self.link_type = LINKTYPE_IPV4
            self.name = uri
            self.card_port = self.card_port or _DEFAULT_PORT
            self.host_address = _local_address(self.card_address, self.card_port) if any(self.card_address) else bytes(4)
            self.host_port = _FIRST_DYNAMIC_PORT + index % (65536 - _FIRST_DYNAMIC_PORT)
        else:
            self.link_type = LINKTYPE_USER0
            self.name = device or uri
        self.declaration = _interface(self.link_type, self.name, uri)

    def headers(self, sent: bool, payload: int) -> bytes:
        source, destination = (self.host_address, self.card_address) if sent else (self.card_address, self.host_address)
        ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 28 + payload, self.next_id, 0x4000, 64, 17, 0, source, destination)
        ip = ip[:10] + struct.pack("!H", _ip_checksum(ip)) + ip[12:]
        self.next_id = (self.next_id + 1) & 0xFFFF
        ports = (self.host_port, self.card_port) if sent else (self.card_port, self.host_port)
        return ip + struct.pack("!HHHH", ports[0], ports[1], 8 + payload, 0)


class CaptureWriter:
    """A pcapng file of the frames of one or more cards. Thread-safe; a context manager.

    CaptureWriter(path, max_bytes=0) creates or truncates PATH; OSError when it cannot, ValueError
    for a bound under MINIMUM_BOUND bytes. A frame that no file under the bound can hold is left out.
    """

    def __init__(self, path: "os.PathLike[str] | str", max_bytes: int = 0) -> None:
        if max_bytes < 0 or 0 < max_bytes < MINIMUM_BOUND:
            raise ValueError(f"a capture size bound must be 0 or at least {MINIMUM_BOUND} bytes, not {max_bytes}")
        self._path = os.fspath(path)
        self._max = max_bytes
        self._lock = threading.Lock()
        self._cards: List[_Card] = []
        self._header = _section_header()
        self._file: Optional["object"] = None
        self._size = 0
        self._start()

    def _start(self) -> None:
        header = self._header + b"".join(c.declaration for c in self._cards)
        if self._max and len(header) > self._max:
            raise ValueError(f"the capture size bound cannot hold the declaration of {len(self._cards)} cards")
        self._file = open(self._path, "wb")  # noqa: SIM115 (kept open until close)
        self._write(header)
        self._size = len(header)

    def _write(self, data: bytes) -> None:
        assert self._file is not None
        self._file.write(data)  # type: ignore[attr-defined]

    def _rotate(self) -> None:
        self._file.close()  # type: ignore[union-attr]
        self._file = None
        os.replace(self._path, self._path + ".1")
        self._start()

    def _append(self, block: bytes) -> bool:
        if self._max and self._size + len(block) > self._max:
            fixed = len(self._header) + sum(len(c.declaration) for c in self._cards)
            if fixed + len(block) > self._max:
                return False
            self._rotate()
        self._write(block)
        self._size += len(block)
        return True

    def add_card(self, uri: str, peer: Optional[Tuple[int, bytes, int, str]] = None) -> int:
        """Declares the card opened as `uri` ("udp:ADDRESS[:PORT]", "rs485:DEVICE[@BAUD]"): its
        interface id. `peer` is what the library said of the card when it was opened (its link, UDP
        address and port, RS485 device), so that a host name is named as it resolved then; without
        it the library reads the uri here, and looks a host name up."""
        if not isinstance(uri, str):
            raise TypeError(f"add_card() takes a card uri, not {type(uri).__name__}")
        if peer is None:
            peer = _uri_peer(uri)
        with self._lock:
            declared = _Card(uri, peer, len(self._cards))
            self._cards.append(declared)
            if self._file is not None:
                if self._max and self._size + len(declared.declaration) > self._max:
                    self._rotate()
                else:
                    self._write(declared.declaration)
                    self._size += len(declared.declaration)
            return len(self._cards) - 1

    def frame(self, iface: int, sent: bool, time_ns: int, data: bytes, discarded: bool = False) -> None:
        """One frame of card IFACE: sent by the host or received, at TIME_NS nanoseconds since the epoch."""
        with self._lock:
            if self._file is None:
                return
            card = self._cards[iface]
            payload = bytes(data)
            if card.link_type == LINKTYPE_IPV4:
                payload = card.headers(bool(sent), len(payload)) + payload
            stamp = max(0, int(time_ns))
            body = struct.pack("=IIIII", iface, stamp >> 32, stamp & 0xFFFFFFFF, len(payload), len(payload))
            options = _option(2, struct.pack("=I", 2 if sent else 1))
            if discarded:
                options += _option(1, DISCARDED_COMMENT)
            self._append(_block(6, body + _padded(payload), options))

    def flush(self) -> None:
        with self._lock:
            if self._file is not None:
                self._file.flush()  # type: ignore[attr-defined]

    def close(self) -> None:
        """Writes what is buffered and closes; later frames are dropped."""
        with self._lock:
            if self._file is not None:
                self._file.close()  # type: ignore[attr-defined]
                self._file = None

    def __enter__(self) -> "CaptureWriter":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()


__all__: Tuple[str, ...] = ("CaptureWriter", "LINKTYPE_IPV4", "LINKTYPE_USER0", "MINIMUM_BOUND")
