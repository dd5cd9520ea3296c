# sarnel-modbus end to end: the simulated cards (still, so that presets give exact values), the
# server, and two clients written elsewhere, pymodbus and mbpoll.
# Each case has its own addresses: server 127.0.70.(10+k), cards 127.0.71.(10+k) and 127.0.72.(10+k);
# the cases of the server's defences 127.0.96.(10+k), their cards 127.0.96.(110+k).
import os
import resource
import signal
import socket
import struct
import subprocess
import threading
import time

import pytest

from modbus_plant import SERVER, accepts, i32, mbpoll, raw_answer, raw_request, u32, wait_until, words
from sarnel.testing import process_cpu_seconds

ILLEGAL_FUNCTION, ILLEGAL_ADDRESS, ILLEGAL_VALUE, DEVICE_FAILURE, TARGET_FAILED = 1, 2, 3, 4, 0x0B
PRESETS = [-123456789, 0x12345678, -2]
LIGHTS = [1, 2, 30, 250, 255]
OUTPUTS = [True, False, True, False, False, True, False, True]  # 0xA5
# What the simulator logs for a request that changes the card.
CARD_WRITES = ["set encoder", "set light", "write output", "search reference", "cancel"]


def exception_of(response):
    return response.exception_code if response.isError() else None


def fails(call):
    """True when a pymodbus call answers an error or finds its connection closed."""
    try:
        return call().isError()
    except Exception:  # pymodbus raises on a closed connection
        return True


def preset_through(client, unit, values=PRESETS, little=False):
    regs = sum((words(v, little) for v in values), [])
    assert not client.write_registers(5, regs, slave=unit).isError()


@pytest.mark.parametrize("order", ["big", "little"])
def test_every_register_and_bit_of_the_map(plant, order):
    k = 0 if order == "big" else 1
    server, card = "127.0.70.%d" % (10 + k), "127.0.71.%d" % (10 + k)
    little = order == "little"
    sim = plant.cardsim(card, extra=["--probe-period", "0", "--firmware", "0x34,0x56"])
    plant.server(server, {7: sim.uri}, "--allow-writes", "--word-order", order, ready_unit=7)
    c = plant.client(server)
    preset_through(c, 7, little=little)
    assert not c.write_registers(0, LIGHTS, slave=7).isError()
    assert not c.write_coils(0, OUTPUTS, slave=7).isError()

    r = c.read_input_registers(0, 50, slave=7).registers
    assert [i32(u32(r, 2 * a, little)) for a in range(3)] == PRESETS
    assert r[6:18] == [0] * 12  # no probe event yet
    status = u32(r, 18, little)
    assert status == 0
    assert bin(r[20]).count("1") == 1  # the simulator's walking input
    assert r[21] == 0xA5
    assert r[22:27] == LIGHTS
    assert r[27:29] == [0x34, 0x56]
    assert r[29] == 1
    assert u32(r, 30, little) < 1000  # data age, ms
    assert u32(r, 32, little) == 0  # read errors
    assert r[34:49] == [0] * 15  # no event waiting
    assert r[49] == 1  # map version

    h = c.read_holding_registers(0, 19, slave=7).registers
    assert h[0:5] == LIGHTS
    assert h[5:11] == sum((words(v, little) for v in PRESETS), [])
    assert h[11:19] == [0] * 8
    assert c.read_coils(0, 8, slave=7).bits[:8] == OUTPUTS
    bits = c.read_discrete_inputs(0, 27, slave=7).bits[:27]
    assert sum(bits[0:16]) == 1
    assert bits[16:26] == [False] * 10  # probe, latched, searching, found
    assert bits[26] is True  # card ok

    # mbpoll reads the 32-bit counts in the same order when told it (-B: high word first).
    rc, values, text = mbpoll(server, 7, "3:int", 0, 3, *(["-B"] if order == "big" else []))
    assert rc == 0 and [values[a] for a in (0, 2, 4)] == PRESETS, text
    rc, values, text = mbpoll(server, 7, "3", 22, 5)
    assert rc == 0 and [values[22 + i] for i in range(5)] == LIGHTS, text
    rc, values, text = mbpoll(server, 7, "0", 0, 8)
    assert rc == 0 and [bool(values[i]) for i in range(8)] == OUTPUTS, text
    rc, values, text = mbpoll(server, 7, "1", 26, 1)
    assert rc == 0 and values[26] == 1, text


def test_probe_events_wait_in_the_queue_and_are_taken_one_by_one_without_writes(plant):
    server, card = "127.0.70.12", "127.0.71.12"
    sim = plant.cardsim(card, extra=["--probe-period", "200"])
    # Presets first, by a server that may write; then the one under test, which may not.
    first = plant.server(server, {1: sim.uri}, "--allow-writes", ready_unit=1)
    preset_through(plant.client(server), 1)
    first.stop()
    plant.server(server, {1: sim.uri}, ready_unit=1)
    c = plant.client(server)
    # Nobody takes an event while the probe fires 8 times and more: they wait in the queue.
    wait_until(lambda: c.read_input_registers(34, 1, slave=1).registers[0] >= 8, 20, "8 events in the queue")
    r = c.read_input_registers(0, 50, slave=1).registers
    assert [i32(u32(r, 6 + 2 * a)) for a in range(3)] == PRESETS  # the last event's values

    taken = []
    deadline = time.monotonic() + 20
    while len(taken) < 20 and time.monotonic() < deadline:
        r = c.read_input_registers(34, 15, slave=1).registers
        if r[0] == 0:
            time.sleep(0.05)
            continue
        sequence = u32(r, 1)
        # Latched X, Y, Z; the three further values are the card's counts at the release.
        assert [i32(u32(r, 3 + 2 * a)) for a in range(3)] == PRESETS
        # A wrong number takes nothing; the right one takes that event, and only once.
        assert not c.write_register(18, (sequence + 1) & 0xFFFF, slave=1).isError()
        assert u32(c.read_input_registers(34, 3, slave=1).registers, 1) == sequence
        assert not c.write_register(18, sequence & 0xFFFF, slave=1).isError()
        assert not c.write_register(18, sequence & 0xFFFF, slave=1).isError()
        taken.append(sequence)
    assert taken == list(range(1, len(taken) + 1)), taken  # none lost, none twice
    assert len(taken) == 20
    assert "set encoder" in sim.log()  # from the first server only
    assert c.read_input_registers(29, 1, slave=1).registers == [1]


def test_writes_are_refused_without_allow_writes_and_nothing_is_sent(plant):
    server, card = "127.0.70.13", "127.0.71.13"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    plant.server(server, {3: sim.uri}, ready_unit=3)
    c = plant.client(server)
    writes = [
        lambda: c.write_coil(0, True, slave=3),
        lambda: c.write_coils(0, [True] * 8, slave=3),
        lambda: c.write_register(0, 10, slave=3),
        lambda: c.write_registers(0, LIGHTS, slave=3),
        lambda: c.write_registers(5, words(5) + words(6) + words(7), slave=3),
        lambda: c.write_register(11, 1, slave=3),
        lambda: c.write_register(12, 1, slave=3),
        lambda: c.write_register(15, 1, slave=3),
        lambda: c.write_register(11, 0, slave=3),
        lambda: c.write_registers(17, [1, 1], slave=3),  # a card register and the queue's
    ]
    for i, write in enumerate(writes):
        assert exception_of(write()) == ILLEGAL_FUNCTION, i
    # Outside the map stays exception 2, also for a write.
    assert exception_of(c.write_register(19, 1, slave=3)) == ILLEGAL_ADDRESS
    assert exception_of(c.write_coil(8, True, slave=3)) == ILLEGAL_ADDRESS
    time.sleep(0.3)
    log = sim.log()
    assert not [w for w in CARD_WRITES if w in log], log[-2000:]
    assert c.read_coils(0, 8, slave=3).bits[:8] == [False] * 8


def test_writes_act_with_allow_writes_and_answer_after_the_card(plant):
    server, card = "127.0.70.14", "127.0.71.14"
    sim = plant.cardsim(card, extra=["--probe-period", "0", "--search-time", "1500"])
    plant.server(server, {2: sim.uri}, "--allow-writes", ready_unit=2)
    c = plant.client(server)

    # Each write's effect shows in the very next read: the answer came after the card's.
    assert not c.write_coil(2, True, slave=2).isError()
    assert c.read_coils(0, 8, slave=2).bits[:8] == [False, False, True] + [False] * 5
    assert not c.write_coils(0, OUTPUTS, slave=2).isError()
    assert c.read_input_registers(21, 1, slave=2).registers == [0xA5]
    assert not c.write_coils(6, [True, True], slave=2).isError()
    assert c.read_input_registers(21, 1, slave=2).registers == [0xE5]
    assert not c.write_register(3, 99, slave=2).isError()
    assert c.read_input_registers(22, 5, slave=2).registers == [0, 0, 0, 99, 0]
    # Some channels written: the others keep their levels.
    assert not c.write_registers(0, LIGHTS, slave=2).isError()
    assert not c.write_registers(1, [7, 8], slave=2).isError()
    assert c.read_input_registers(22, 5, slave=2).registers == [1, 7, 8, 250, 255]
    preset_through(c, 2)
    r = c.read_input_registers(0, 6, slave=2).registers
    assert [i32(u32(r, 2 * a)) for a in range(3)] == PRESETS

    # The reference search of Y, then its cancel; X searched to its mark.
    assert not c.write_register(13, 1, slave=2).isError()
    assert c.read_discrete_inputs(20, 3, slave=2).bits[:3] == [False, True, False]
    assert not c.write_register(16, 1, slave=2).isError()
    assert c.read_discrete_inputs(20, 3, slave=2).bits[:3] == [False, False, False]
    assert not c.write_register(12, 1, slave=2).isError()
    assert wait_until(lambda: c.read_discrete_inputs(23, 1, slave=2).bits[0], 10)
    assert not c.write_register(11, 1, slave=2).isError()  # reset latch
    log = sim.log()
    for w in ["write output bit", "write output port", "set light", "set encoder", "search reference",
              "cancel reference search", "reset latch flag"]:
        assert w in log, w


def test_exceptions_for_unknown_units_addresses_values_and_functions(plant):
    server, card = "127.0.70.15", "127.0.71.15"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    plant.server(server, {1: sim.uri}, "--allow-writes", ready_unit=1)
    c = plant.client(server)
    cases = [
        (lambda: c.read_input_registers(0, 1, slave=2), TARGET_FAILED),
        (lambda: c.read_input_registers(0, 1, slave=0), TARGET_FAILED),
        (lambda: c.write_coil(0, True, slave=9), TARGET_FAILED),
        (lambda: c.read_input_registers(0, 51, slave=1), ILLEGAL_ADDRESS),
        (lambda: c.read_input_registers(50, 1, slave=1), ILLEGAL_ADDRESS),
        (lambda: c.read_holding_registers(18, 2, slave=1), ILLEGAL_ADDRESS),
        (lambda: c.read_coils(8, 1, slave=1), ILLEGAL_ADDRESS),
        (lambda: c.read_discrete_inputs(0, 28, slave=1), ILLEGAL_ADDRESS),
        (lambda: c.write_register(6, 1, slave=1), ILLEGAL_ADDRESS),  # half a preset
        (lambda: c.write_registers(5, [0, 1, 2], slave=1), ILLEGAL_ADDRESS),
        (lambda: c.read_input_registers(0, 126, slave=1), ILLEGAL_VALUE),
        (lambda: c.write_register(0, 256, slave=1), ILLEGAL_VALUE),
        (lambda: c.write_register(12, 2, slave=1), ILLEGAL_VALUE),
    ]
    for i, (call, code) in enumerate(cases):
        assert exception_of(call()) == code, i
    # A function the server has no use for: illegal function.
    with socket.create_connection((server, 1502), timeout=3) as s:
        for transaction, pdu in enumerate([b"\x17\x00\x00\x00\x01\x00\x00\x00\x01\x02\x00\x00", b"\x2b\x0e\x01\x00",
                                           b"\x08\x00\x00\x12\x34"]):
            s.sendall(raw_request(transaction, 1, pdu))
            assert raw_answer(s) == struct.pack(">HHHBBB", transaction, 0, 3, 1, pdu[0] | 0x80, ILLEGAL_FUNCTION)
    assert not c.read_input_registers(0, 50, slave=1).isError()


def test_a_lost_card_answers_0x0b_and_is_served_again_when_it_returns(plant):
    server, card, other = "127.0.70.16", "127.0.71.16", "127.0.72.16"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    plant.server(server, {1: sim.uri, 2: "udp:" + other}, ready_unit=1)
    c = plant.client(server)
    # The second card did not answer at start: lost, until it comes; its data age says "never".
    assert exception_of(c.read_input_registers(0, 6, slave=2)) == TARGET_FAILED
    assert u32(c.read_input_registers(29, 5, slave=2).registers, 1) == 0xFFFFFFFF
    late = plant.cardsim(other, extra=["--probe-period", "0"])
    assert wait_until(lambda: not c.read_input_registers(0, 6, slave=2).isError(), 10)

    sim.stop()
    assert wait_until(lambda: exception_of(c.read_input_registers(0, 6, slave=1)) == TARGET_FAILED, 10)
    for read in [lambda: c.read_coils(0, 8, slave=1), lambda: c.read_input_registers(0, 50, slave=1),
                 lambda: c.read_input_registers(28, 2, slave=1), lambda: c.read_discrete_inputs(0, 27, slave=1)]:
        assert exception_of(read()) == TARGET_FAILED
    # Its health answers while it is lost: card ok 0, the data ageing, the failed polls counted.
    health = c.read_input_registers(29, 5, slave=1)
    assert not health.isError() and health.registers[0] == 0, health
    assert u32(health.registers, 1) > 0 and u32(health.registers, 3) >= 3, health.registers
    assert wait_until(lambda: u32(c.read_input_registers(29, 5, slave=1).registers, 1) > u32(health.registers, 1), 10)
    assert c.read_discrete_inputs(26, 1, slave=1).bits[0] is False
    assert not c.read_input_registers(0, 6, slave=2).isError()  # the other card goes on
    sim.start()
    assert wait_until(lambda: not c.read_input_registers(0, 6, slave=1).isError(), 10)
    r = c.read_input_registers(0, 50, slave=1).registers
    assert r[29] == 1 and u32(r, 32) >= 3  # card ok again; the failed polls counted
    late.stop()


def test_fifty_clients_at_once_and_the_bound_on_clients(plant):
    server, card = "127.0.70.17", "127.0.71.17"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    plant.server(server, {1: sim.uri}, "--max-clients", "50", ready_unit=1)
    clients = [plant.client(server) for _ in range(50)]
    failures = []

    def reads(client):
        for _ in range(20):
            r = client.read_input_registers(0, 50, slave=1)
            if r.isError() or r.registers[49] != 1:
                failures.append(r)

    threads = [threading.Thread(target=reads, args=(c,)) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not failures and not any(t.is_alive() for t in threads)
    # The 51st is served: the client silent longest gives way to it.
    for c in clients[1:]:
        assert not c.read_input_registers(0, 1, slave=1).isError()
    with socket.create_connection((server, 1502), timeout=3) as s:
        s.sendall(raw_request(1, 1, b"\x04\x00\x31\x00\x01"))
        assert raw_answer(s) == struct.pack(">HHHBBBH", 1, 0, 5, 1, 4, 2, 1)
        assert fails(lambda: clients[0].read_input_registers(0, 1, slave=1))
        assert not clients[1].read_input_registers(0, 1, slave=1).isError()


def test_malformed_frames_leave_the_server_serving(plant):
    server, card = "127.0.70.18", "127.0.71.18"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    plant.server(server, {1: sim.uri}, "--idle-timeout", "2", ready_unit=1)

    # A frame cut short stays pending without holding anyone up, then the idle time-out closes it.
    stalled = socket.create_connection((server, 1502), timeout=5)
    stalled.sendall(raw_request(1, 1, b"\x04\x00\x00\x00\x01")[:9])
    started = time.monotonic()
    assert not plant.client(server).read_input_registers(0, 1, slave=1).isError()
    assert raw_answer(stalled, timeout=10) == b""
    assert 1.5 < time.monotonic() - started < 6
    stalled.close()
    good = plant.client(server)

    closing = [
        raw_request(1, 1, b"\x04\x00\x00\x00\x01", protocol=1),  # another protocol
        raw_request(1, 1, b"\x04\x00\x00\x00\x01", length=0xFFFF),  # huge length
        raw_request(1, 1, b"", length=1),  # no function code
        b"\x00\x01\x00\x00\x01\x00" + b"\x01" * 300,
    ]
    for i, frame in enumerate(closing):
        with socket.create_connection((server, 1502), timeout=3) as s:
            s.sendall(frame)
            assert raw_answer(s) == b"", i
        assert not good.read_input_registers(0, 1, slave=1).isError(), i

    answered = [
        (b"\x04\x00\x00", ILLEGAL_VALUE),  # short PDU
        (b"\x04\x00\x00\x00\x01\x00\x00", ILLEGAL_VALUE),  # long PDU
        (b"\x10\x00\x00\x00\x02\x04\x00\x01", ILLEGAL_VALUE),  # fewer bytes than it counts
        (b"\x0f\x00\x00\x00\x08\x02\xff\xff", ILLEGAL_VALUE),  # byte count not the coils'
        (b"\x05\x00\x00\x12\x34", ILLEGAL_VALUE),  # neither on nor off
        (b"\x04\x00\x00\x00\x00", ILLEGAL_VALUE),  # nothing to read
    ]
    with socket.create_connection((server, 1502), timeout=3) as s:
        # Sent all at once: the answers come in order, each with its transaction id.
        s.sendall(b"".join(raw_request(100 + i, 1, pdu) for i, (pdu, _) in enumerate(answered)))
        for i, (pdu, code) in enumerate(answered):
            assert raw_answer(s) == struct.pack(">HHHBBB", 100 + i, 0, 3, 1, pdu[0] | 0x80, code), i
        # An exception answer sent as a request is not answered; the next request is.
        s.sendall(raw_request(7, 1, b"\x84\x02") + raw_request(8, 1, b"\x04\x00\x31\x00\x01"))
        assert raw_answer(s) == struct.pack(">HHHBBBH", 8, 0, 5, 1, 4, 2, 1)
    assert not good.read_input_registers(0, 50, slave=1).isError()


def test_rs485_card_absent_at_start_then_no_cancel_and_no_firmware(plant):
    server = "127.0.70.19"
    link = os.path.join(plant.scratch, "card")
    # Absent at start: served as lost, and tried no faster than its line could be polled.
    p = plant.server(server, {5: "rs485:" + link}, "--allow-writes")
    assert "--rate 100 is above the 89 samples per second that rs485:%s can give; polling at 89 Hz" % link \
        in p.output()[1], p.output()
    c = plant.client(server)
    assert exception_of(c.read_input_registers(0, 1, slave=5)) == TARGET_FAILED
    plant.cardsim(rs485=link, extra=["--probe-period", "0"])
    assert wait_until(lambda: not c.read_input_registers(0, 1, slave=5).isError(), 10)
    r = c.read_input_registers(0, 50, slave=5).registers
    assert r[27:30] == [0, 0, 1]
    assert exception_of(c.write_register(15, 1, slave=5)) == ILLEGAL_FUNCTION
    assert not c.write_coil(4, True, slave=5).isError()
    assert c.read_coils(0, 8, slave=5).bits[:8] == [False] * 4 + [True] + [False] * 3


@pytest.mark.parametrize("args,code,text", [
    ([], 2, "at least one --card"),
    (["--card", "0=udp:127.0.70.20"], 2, "--card: '0' is not a card name (a unit id, 1 to 247)"),
    (["--card", "248=udp:127.0.70.20"], 2, "'248' is not a card name"),
    (["--card", "udp:127.0.70.20"], 2, "'udp:127.0.70.20' has no NAME= (a unit id, 1 to 247)"),
    (["--card", "1=tcp:127.0.70.20"], 2, "'tcp:127.0.70.20' is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"),
    (["--card", "1=udp:127.0.70.20", "--card", "1=udp:127.0.70.21"], 2, "the name '1' is given twice"),
    (["--card", "1=udp:300.1.1.1", "--listen", "127.0.70.20:1502"], 2, "'udp:300.1.1.1' is not udp:ADDRESS[:PORT]"),
    (["--card", "1=udp:10.0.0.5:0"], 2, "'udp:10.0.0.5:0' is not udp:ADDRESS[:PORT]"),
    (["--card", "1=udp:127.0.70.20", "--reply-timeout", "0"], 2, "--reply-timeout: '0' is not a whole number"),
    (["--card", "1=udp:127.0.70.20", "--retries", "101"], 2, "--retries: '101' is not a whole number from 0 to 100"),
    (["--card", "1=udp:127.0.70.20", "--lost-after", "0"], 2, "--lost-after: '0' is not a whole number"),
    (["--card", "1=udp:127.0.70.20", "--shared", "--allow-writes"], 2, "--shared only reads the cards"),
    (["--card", "1=udp:127.0.70.20", "--listen", "127.0.70.20"], 2, "ADDRESS:PORT"),
    (["--card", "1=udp:127.0.70.20", "--listen", "localhost:1502"], 2, "ADDRESS:PORT"),
    (["--card", "1=udp:127.0.70.20", "--listen", "127.0.96.9:1502", "--listen", "127.0.96.9:01502"], 2,
     "--listen 127.0.96.9:1502 is given twice"),
    (["--card", "1=udp:127.0.70.20", "--word-order", "middle"], 2, "word-order"),
    (["--card", "1=udp:127.0.70.20", "--rate", "0"], 2, "1 to 1000"),
    (["--card", "1=udp:127.0.70.20", "--max-clients", "0"], 2, "1 to 1024"),
    (["--card", "1=udp:127.0.70.20", "--frobnicate"], 2, "frobnicate"),
    # Not mended by waiting: refused at the start, as in every program.
    (["--card", "1=rs485:/dev/null", "--listen", "127.0.96.30:1502"], 1,
     "sarnel-modbus: open rs485:/dev/null: not a serial port: Inappropriate ioctl for device\n"),
    (["--version"], 0, "sarnel-modbus "),
    (["--help"], 0, "--allow-writes"),
])
def test_usage(args, code, text):
    run = subprocess.run([SERVER] + args, capture_output=True, text=True, timeout=20)
    assert run.returncode == code, run.stderr
    assert text in (run.stdout if code == 0 else run.stderr)
    if code == 2:
        assert "Try 'sarnel-modbus --help'" in run.stderr


@pytest.mark.parametrize("sig,k", [(signal.SIGTERM, 20), (signal.SIGINT, 21), (signal.SIGHUP, 22)])
def test_each_stop_signal_ends_it_cleanly(plant, sig, k):
    server, card = "127.0.96.%d" % k, "127.0.96.%d" % (100 + k)
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    p = plant.server(server, {1: sim.uri}, ready_unit=1)
    assert p.stop(sig) == 0
    assert "sarnel-modbus: stopping" in p.output()[1]
    assert not accepts(server)


def test_reply_timeout_and_retries_reach_the_card(plant):
    server, card = "127.0.96.23", "127.0.96.123"  # no card there
    p = plant.server(server, {1: "udp:" + card}, "--reply-timeout", "250", "--retries", "1", "--lost-after", "2")
    wait_until(lambda: "card 1 is lost after 2 failed polls in a row: open udp:%s: no reply (250 ms, 1 retry)" % card
               in p.output()[1], 10, p.output)


def test_retries_hold_for_writes_as_given(plant):
    # A lossy link and --retries 0: each output write goes to the card once, lost or not; one the
    # read-back shows lost is answered with an exception, not sent again. Each write changes the
    # output, so that a lost one shows.
    server, card = "127.0.84.10", "127.0.84.11"
    sim = plant.cardsim(card, extra=["--probe-period", "0", "--drop", "0.3", "--seed", "7", "--verbose"])
    plant.server(server, {1: sim.uri}, "--allow-writes", "--retries", "0", "--lost-after", "1000", ready_unit=1)
    c = plant.client(server)
    answers = [c.write_coil(0, k % 2 == 0, slave=1).isError() for k in range(20)]
    sent = [line for line in sim.log().splitlines() if "0x10 write output bit" in line]
    assert len(sent) == 20, sent
    assert any(answers) and not all(answers), answers  # some lost: the fault was there


def test_a_second_server_on_a_card_refuses_to_start_unless_shared(plant):
    first, second, card = "127.0.96.24", "127.0.96.25", "127.0.96.124"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    p = plant.server(first, {1: sim.uri}, ready_unit=1)
    other = plant.spawn([SERVER, "--card", "1=" + sim.uri, "--listen", second + ":1502"], "second")
    assert other.proc.wait(20) == 1
    assert "is in use by process %d" % p.pid in other.output()[1], other.output()
    plant.server(second, {1: sim.uri}, "--shared", ready_unit=1)
    assert plant.client(second).read_input_registers(29, 1, slave=1).registers == [1]


def test_sigterm_stops_it_and_a_busy_port_is_a_failure(plant):
    server, card = "127.0.70.21", "127.0.71.21"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    p = plant.server(server, {1: sim.uri}, ready_unit=1)
    second = plant.spawn([SERVER, "--card", "1=" + sim.uri, "--listen", server + ":1502"], "second")
    assert second.proc.wait(20) == 1
    assert "cannot listen on %s:1502" % server in second.output()[1]
    assert p.stop() == 0
    assert not accepts(server)


# The server's defences: descriptors, slow clients, every listen address.

@pytest.mark.parametrize("limit,clients,code,text", [
    (64, 1024, None, "--max-clients 1024 lowered to "),
    (16, 4, 1, "only 16 files may be open (RLIMIT_NOFILE): too few to serve a client"),
])
def test_max_clients_stays_within_the_files_the_process_may_open(plant, limit, clients, code, text):
    k = 10 if code is None else 11
    server, card = "127.0.96.%d" % k, "127.0.96.%d" % (100 + k)
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    args = ["prlimit", "--nofile=%d:%d" % (limit, limit), SERVER, "--listen", server + ":1502", "--card",
            "1=" + sim.uri, "--max-clients", str(clients)]
    p = plant.spawn(args, "server")
    if code is not None:
        assert p.proc.wait(20) == code
        assert text in p.output()[1]
        return
    wait_until(lambda: text in p.output()[1], 10, p.output)
    fit = int(p.output()[1].split(text)[1].split(":")[0])
    assert 1 <= fit < limit
    # As many clients as it said, all served at once (card ok answers also before the card's first poll).
    held = [plant.client(server) for _ in range(fit)]
    assert all(not c.read_input_registers(29, 1, slave=1).isError() for c in held)


def test_out_of_descriptors_it_waits_without_spinning_and_takes_connections_again(plant):
    server, card = "127.0.96.12", "127.0.96.112"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    p = plant.server(server, {1: sim.uri}, "--max-clients", "32", "--rate", "10", ready_unit=1)
    first = plant.client(server)
    assert not first.read_input_registers(0, 1, slave=1).isError()
    # The server may open no more files than it holds now.
    soft, hard = resource.prlimit(p.pid, resource.RLIMIT_NOFILE)
    resource.prlimit(p.pid, resource.RLIMIT_NOFILE, (len(os.listdir("/proc/%d/fd" % p.pid)), hard))
    held, queued = [], []
    for transaction in range(8):  # a free descriptor below the limit takes one; the rest wait
        s = socket.create_connection((server, 1502), timeout=3)
        s.sendall(raw_request(transaction, 1, b"\x04\x00\x31\x00\x01"))
        s.settimeout(0.5)
        try:
            answered = bool(s.recv(64))
        except socket.timeout:
            answered = False
        (held if answered else queued).append(s)
    assert len(queued) >= 4

    # Waiting costs next to nothing (a core that spins takes about 2 s in 2 s), and is said once.
    before = process_cpu_seconds(p.pid)
    time.sleep(2)
    assert process_cpu_seconds(p.pid) - before < 0.5
    said = "not taking connections while out of file descriptors (Too many open files)"
    assert p.output()[1].count(said) == 1, p.output()

    # A client that leaves frees a descriptor: a waiting connection takes it.
    first.close()
    assert raw_answer(queued[0], timeout=10)[7:] == b"\x04\x02\x00\x01"
    # Room again: the others are served, without the client that left.
    resource.prlimit(p.pid, resource.RLIMIT_NOFILE, (soft, hard))
    for s in queued[1:]:
        assert raw_answer(s, timeout=10)[7:] == b"\x04\x02\x00\x01"
        s.close()
    queued[0].close()
    wait_until(lambda: "taking connections again" in p.output()[1], 10, p.output)
    assert not plant.client(server).read_input_registers(0, 1, slave=1).isError()


def trickle(address, stop, period=0.3, again=False):
    """Sends LONG_FRAME one byte every `period` s, never its last byte; with `again`, connects again
    each time the server closes the connection. Returns the thread; its `closed` list gets the time
    of each close the server made."""
    closed = []

    def run():
        while not stop.is_set():
            try:
                s = socket.create_connection((address, 1502), timeout=3)
            except OSError:
                stop.wait(period)
                continue
            try:
                for byte in LONG_FRAME[:-1]:
                    s.sendall(bytes([byte]))
                    s.settimeout(period)
                    try:
                        if s.recv(1) == b"":
                            break
                    except socket.timeout:
                        pass
                    if stop.is_set():
                        return
            except OSError:
                pass
            finally:
                s.close()
            closed.append(time.monotonic())
            if not again:
                return
            stop.wait(period)

    t = threading.Thread(target=run, daemon=True)
    t.closed = closed
    t.start()
    return t


# The longest request, 260 bytes: it takes over a minute to trickle in.
LONG_FRAME = raw_request(1, 1, b"\x10\x00\x00\x00\x7b\xf6" + b"\x00" * 246)


@pytest.mark.parametrize("idle,k", [("2", 13), ("0", 14)])
def test_a_request_trickled_in_is_closed(plant, idle, k):
    """Bytes of a request do not reset the idle timer, and a request begun is whole within 5 s."""
    server, card = "127.0.96.%d" % k, "127.0.96.%d" % (100 + k)
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    plant.server(server, {1: sim.uri}, "--idle-timeout", idle, ready_unit=1)
    stop = threading.Event()
    started = time.monotonic()
    t = trickle(server, stop)
    try:
        wait_until(lambda: t.closed, 30, "the server to close the connection")
        assert t.closed[0] - started > 1.5
    finally:
        stop.set()
        t.join(10)


def test_whole_requests_keep_a_slow_client(plant):
    server, card = "127.0.96.15", "127.0.96.115"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    plant.server(server, {1: sim.uri}, "--idle-timeout", "2", ready_unit=1)
    c = plant.client(server)
    for _ in range(10):  # 5 s, in requests half a second apart
        assert not c.read_input_registers(0, 1, slave=1).isError()
        time.sleep(0.5)


def test_slow_clients_do_not_lock_out_newcomers(plant):
    server, card = "127.0.96.16", "127.0.96.116"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    p = plant.server(server, {1: sim.uri}, "--max-clients", "4", "--idle-timeout", "2", ready_unit=1)
    stop = threading.Event()
    slow = [trickle(server, stop, again=True) for _ in range(8)]
    try:
        time.sleep(1)  # the slow ones take every place
        answered = 0
        for transaction in range(20):
            with socket.create_connection((server, 1502), timeout=3) as s:
                s.sendall(raw_request(transaction, 1, b"\x04\x00\x31\x00\x01"))
                answered += raw_answer(s) == struct.pack(">HHHBBBH", transaction, 0, 5, 1, 4, 2, 1)
        assert answered == 20
        assert "gave way to a newcomer" in p.output()[1]
    finally:
        stop.set()
        for t in slow:
            t.join(10)


def test_every_listen_address_is_served_and_peers_are_logged(plant):
    first, second, card = "127.0.96.17", "127.0.96.18", "127.0.96.117"
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    p = plant.server(first, {1: sim.uri}, "--listen", "%s:1502" % second, ready_unit=1)
    peers = []
    for address in (first, second):
        with socket.create_connection((address, 1502), timeout=3) as s:
            peers.append("%s:%d" % s.getsockname())
            s.sendall(raw_request(1, 1, b"\x04\x00\x31\x00\x01"))
            assert raw_answer(s) == struct.pack(">HHHBBBH", 1, 0, 5, 1, 4, 2, 1), address
    for peer in peers:
        wait_until(lambda: "client %s closed" % peer in p.output()[1], 10, p.output)
        assert "client %s connected" % peer in p.output()[1]
