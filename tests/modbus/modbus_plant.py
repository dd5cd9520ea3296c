# Test plant for sarnel-modbus: simulated cards (sarnel.testing's) and the server, each on its own
# loopback address and stopped by its pid, and the clients: pymodbus, mbpoll and raw sockets.
import os
import shutil
import socket
import struct
import subprocess
import tempfile

from pymodbus.client import ModbusTcpClient
from sarnel.testing import Process, wait_until

SERVER = os.environ.get("SARNEL_MODBUS", "sarnel-modbus")
MBPOLL = os.environ.get("MBPOLL", "mbpoll")
PORT = 1502
CARD_PORT = 4000  # the card's own port, where the uri udp:ADDRESS sends


class Plant:
    """Everything a case starts, stopped and removed at its end; the simulated cards come from
    sarnel.testing's cardsim fixture, which stops them after the servers."""

    def __init__(self, start_cardsim):
        self.scratch = tempfile.mkdtemp(prefix="sarnel-modbus-test-")
        self.processes = []
        self.clients = []
        self._start_cardsim = start_cardsim

    def spawn(self, args, name):
        p = Process(args, self.scratch, "%s-%d" % (name, len(self.processes)))
        self.processes.append(p)
        return p

    def cardsim(self, address=None, rs485=None, extra=()):
        """A card that holds still (presets read back exact), on ADDRESS port 4000 (UDP) or on the
        link path `rs485`; its log() holds the requests it decoded."""
        return self._start_cardsim(udp=address, port=CARD_PORT, rs485=rs485, motion="still", arguments=list(extra))

    def server(self, address, cards, *more, ready_unit=None):
        """sarnel-modbus on ADDRESS:1502 serving cards {unit: uri}; waits until it takes connections
        (and until ready_unit answers, when given)."""
        args = [SERVER, "--verbose", "--listen", "%s:%d" % (address, PORT), "--rate", "100"]
        for unit, uri in cards.items():
            args += ["--card", "%d=%s" % (unit, uri)]
        p = self.spawn(args + list(more), "server")
        wait_until(lambda: accepts(address) or not p.running(), 10, p.output)
        assert p.running(), p.output()
        if ready_unit is not None:
            c = ModbusTcpClient(address, port=PORT, timeout=3, retries=0)
            assert c.connect()
            try:
                wait_until(lambda: not c.read_input_registers(0, 1, slave=ready_unit).isError(), 10, p.output)
            finally:
                c.close()
        return p

    def client(self, address):
        c = ModbusTcpClient(address, port=PORT, timeout=3, retries=0)
        assert c.connect()
        self.clients.append(c)
        return c

    def stop_all(self):
        for c in self.clients:
            c.close()
        for p in reversed(self.processes):
            p.stop()

    def close(self):
        self.stop_all()
        shutil.rmtree(self.scratch, ignore_errors=True)


def accepts(address):
    try:
        with socket.create_connection((address, PORT), timeout=0.5):
            return True
    except OSError:
        return False


def mbpoll(address, unit, table, start, count, *more):
    """One mbpoll read (0-based addresses); returns {address: value} as mbpoll printed them."""
    args = [MBPOLL, "-m", "tcp", "-p", str(PORT), "-a", str(unit), "-0", "-1", "-t", table, "-r", str(start),
            "-c", str(count), "-o", "2"] + list(more) + [address]
    run = subprocess.run(args, capture_output=True, text=True, timeout=20)
    values = {}
    for line in run.stdout.splitlines():
        if line.startswith("["):
            at, value = line.split(":", 1)
            values[int(at.strip("[]"))] = int(value.split()[0], 0)
    return run.returncode, values, run.stdout + run.stderr


def i32(value):
    return value - (1 << 32) if value & 0x80000000 else value


def u32(registers, at, little=False):
    first, second = registers[at], registers[at + 1]
    return (second << 16 | first) if little else (first << 16 | second)


def words(value, little=False):
    value &= 0xFFFFFFFF
    high, low = value >> 16, value & 0xFFFF
    return [low, high] if little else [high, low]


def raw_request(transaction, unit, pdu, protocol=0, length=None):
    """An MBAP frame with the given fields; length defaults to the true one."""
    n = len(pdu) + 1 if length is None else length
    return struct.pack(">HHHB", transaction, protocol, n, unit) + pdu


def raw_answer(sock, timeout=3):
    """One whole answer frame, or b"" when the server closed the connection."""
    sock.settimeout(timeout)
    data = b""
    while len(data) < 6 or len(data) < 6 + struct.unpack(">H", data[4:6])[0]:
        want = 6 - len(data) if len(data) < 6 else 6 + struct.unpack(">H", data[4:6])[0] - len(data)
        try:
            chunk = sock.recv(want)
        except ConnectionResetError:  # closed with the request unread
            return b""
        if not chunk:
            return b""
        data += chunk
    return data
