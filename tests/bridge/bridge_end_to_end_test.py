# sarnel-mqtt end to end: a real broker, the simulated card, the bridge and a subscriber.
# Each case has its own addresses: broker 127.0.6.(10+k), card 127.0.6.(30+k).
import os
import shutil
import signal
import statistics
import subprocess
import time

import pytest

from mqtt_plant import BRIDGE, MOSQUITTO_PASSWD, as_json, make_tls_files, wait_until

RETAINED_QOS1 = ["state", "availability", "firmware", "status", "inputs", "outputs", "inputs/1", "inputs/16",
                 "outputs/1", "outputs/8"]


def bridge_args(name, card, broker, *more):
    return ["--name", name, "--udp", card, "--broker", broker] + list(more)


def test_each_topic_has_its_payload_qos_and_retain_flag(plant):
    broker, card = "127.0.6.10", "127.0.6.30"
    plant.broker(broker)
    plant.cardsim(card, extra=["--firmware", "0x34,0x56", "--probe-period", "300"])
    sub = plant.subscriber(broker)
    plant.bridge(*bridge_args("c1", card, broker, "--rate", "20"))
    base = "sarnel/c1/"
    sub.wait_for(base + "latch", timeout=15)
    sub.wait_for(base + "positions")

    for topic in RETAINED_QOS1:
        msgs = sub.on(base + topic)
        assert msgs, topic
        assert all(m[2] == 1 and m[3] for m in msgs), (topic, msgs[:3])
    positions = sub.on(base + "positions")
    assert all(m[2] == 0 and not m[3] for m in positions)
    latches = sub.on(base + "latch")
    assert all(m[2] == 1 and not m[3] for m in latches)

    assert sub.on(base + "state")[-1][1] == b"online"
    assert as_json(sub.on(base + "firmware")[-1][1]) == {"arm": 0x34, "fpga": 0x56, "text": "ARM 3.4, FPGA 5.6"}
    p = as_json(positions[-1][1])
    assert list(p) == ["t", "x", "y", "z"]
    assert all(isinstance(p[k], int) for k in "xyz")
    assert abs(p["t"] - time.time()) < 10
    s = as_json(sub.on(base + "status")[-1][1])
    assert list(s) == ["word", "latched", "probe", "searching", "found"]
    assert isinstance(s["word"], int) and isinstance(s["probe"], bool)
    for m in sub.on(base + "status"):
        s = as_json(m[1])
        assert s["latched"] == [bool(s["word"] & (1 << i)) for i in range(3)]
        assert s["probe"] == bool(s["word"] & 0x10)
    assert list(as_json(sub.on(base + "inputs")[-1][1])) == ["port"]
    assert as_json(sub.on(base + "outputs")[-1][1]) == {"port": 0}
    assert sub.on(base + "outputs/1")[-1][1] == b"OFF"
    assert sub.on(base + "availability")[-1][1] == b"online"
    e = as_json(latches[0][1])
    assert list(e) == ["t", "x", "y", "z", "extra", "seq"]
    assert len(e["extra"]) == 3 and e["seq"] >= 1

    # A subscriber that comes later gets the retained values from the broker.
    late = plant.subscriber(broker)
    for topic in RETAINED_QOS1:
        m = late.wait_for(base + topic, timeout=5)
        assert m[3], topic
    assert not sub.on(base + "error")


def test_positions_at_the_configured_rate(plant):
    broker, card = "127.0.6.11", "127.0.6.31"
    plant.broker(broker)
    plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, topic="sarnel/+/positions")
    plant.bridge(*bridge_args("c2", card, broker, "--rate", "40"))
    first = as_json(sub.wait_for("sarnel/c2/positions")[1])["t"]
    wait_until(lambda: sub.on("sarnel/c2/positions") and
               as_json(sub.on("sarnel/c2/positions")[-1][1])["t"] > first + 4.5, 20)
    ts = [as_json(m[1])["t"] for m in sub.on("sarnel/c2/positions")]
    window = [t for t in ts if first + 0.5 <= t < first + 4.5]  # 4 s by the bridge's own clock
    assert 144 <= len(window) <= 176, len(window)  # 160 at 40 Hz
    gaps = [b - a for a, b in zip(ts, ts[1:])]
    assert 0.0225 <= statistics.median(gaps) <= 0.0275, statistics.median(gaps)
    assert ts == sorted(ts)


def test_state_follows_card_loss_and_recovery(plant):
    broker, card = "127.0.6.12", "127.0.6.32"
    plant.broker(broker)
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, topic="sarnel/c3/state")
    plant.bridge(*bridge_args("c3", card, broker))
    sub.wait_for("sarnel/c3/state", lambda p: p == b"online")
    mark = sub.mark()
    sim.stop()
    m = sub.wait_for("sarnel/c3/state", lambda p: p != b"online", after=mark)
    assert m[1] == b"card-lost" and m[2] == 1 and m[3]
    mark = sub.mark()
    time.sleep(1)
    sim.start()
    m = sub.wait_for("sarnel/c3/state", after=mark)
    assert m[1] == b"online" and m[2] == 1 and m[3]


def test_sigterm_publishes_offline_and_a_killed_bridge_leaves_its_last_will(plant):
    broker, card = "127.0.6.13", "127.0.6.33"
    plant.broker(broker)
    plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, topic="sarnel/+/state")

    bridge = plant.bridge(*bridge_args("c4", card, broker))
    sub.wait_for("sarnel/c4/state", lambda p: p == b"online")
    mark = sub.mark()
    assert bridge.stop(signal.SIGTERM) == 0
    m = sub.wait_for("sarnel/c4/state", after=mark, timeout=5)
    assert m[1] == b"offline" and m[2] == 1 and m[3]

    # Killed: every topic that said "online" for the card says "offline", each by a last will.
    avail = plant.subscriber(broker, topic="sarnel/+/availability")
    bridge = plant.bridge(*bridge_args("c4", card, broker))
    sub.wait_for("sarnel/c4/state", lambda p: p == b"online", after=mark + 1)
    avail.wait_for("sarnel/c4/availability", lambda p: p == b"online")
    mark, avail_mark = sub.mark(), avail.mark()
    bridge.stop(signal.SIGKILL)
    m = sub.wait_for("sarnel/c4/state", after=mark, timeout=10)
    assert m[1] == b"offline" and m[2] == 1 and m[3]
    m = avail.wait_for("sarnel/c4/availability", after=avail_mark, timeout=10)
    assert m[1] == b"offline" and m[2] == 1 and m[3]
    late = plant.subscriber(broker, topic="sarnel/c4/#")
    assert late.wait_for("sarnel/c4/availability", timeout=5)[1] == b"offline"


def test_latch_events_taken_while_the_broker_is_away_arrive_afterwards_in_order(plant):
    broker_address, card = "127.0.6.14", "127.0.6.34"
    # The subscriber keeps a session on a broker that saves it, so that nothing published after
    # the restart can pass it by.
    broker = plant.broker(broker_address, persistent=True)
    plant.cardsim(card, extra=["--probe-period", "200"])
    sub = plant.subscriber(broker_address, topic="sarnel/c5/latch", client_id="latch-watcher", persistent=True)
    time.sleep(1.5)  # the broker saves the session (autosave_interval 1)
    bridge = plant.bridge(*bridge_args("c5", card, broker_address))
    # A connection that held (more than 5 s, about 30 events) before the broker goes.
    sub.wait_for("sarnel/c5/latch", lambda p: as_json(p)["seq"] >= 30, timeout=30)
    broker.stop()
    away_from = time.time()
    time.sleep(3)
    away_until = time.time()
    broker.start()
    # Events stamped while the broker was away reach the subscriber after it came back.
    sub.wait_for("sarnel/c5/latch", lambda p: as_json(p)["t"] > away_until + 0.5, timeout=30)
    bridge.stop()
    events = [as_json(m[1]) for m in sub.on("sarnel/c5/latch")]
    seqs = [e["seq"] for e in events]
    assert seqs == sorted(seqs), seqs  # in order (a resent duplicate stays next to itself)
    unique = sorted(set(seqs))
    assert unique == list(range(unique[0], unique[-1] + 1)), seqs  # no gap
    during = [e for e in events if away_from + 0.3 < e["t"] < away_until - 0.3]
    assert len(during) >= 8, len(during)  # about 15 at one event per 200 ms
    assert [e["t"] for e in events] == sorted(e["t"] for e in events)
    # libmosquitto's reason without its full stop, then ours.
    err = bridge.output()[1]
    assert "lost the connection to the broker at 127.0.6.14:1883: The connection was lost; trying again" in err, err
    assert ".;" not in err, err


def test_commands_reach_the_card_only_when_allowed(plant):
    broker, card = "127.0.6.15", "127.0.6.35"
    plant.broker(broker)
    sim = plant.cardsim(card, extra=["--probe-period", "0", "--motion", "still"])
    sub = plant.subscriber(broker)

    bridge = plant.bridge(*bridge_args("c6", card, broker))
    sub.wait_for("sarnel/c6/outputs")
    sub.publish("sarnel/c6/set/outputs/2", "1")
    sub.publish("sarnel/c6/set/preset/x", "1000")
    time.sleep(1.5)
    assert as_json(sub.on("sarnel/c6/outputs")[-1][1]) == {"port": 0}
    assert "write output bit" not in sim.log()
    assert "set encoder" not in sim.log()
    assert not sub.on("sarnel/c6/error")
    bridge.stop()

    mark = sub.mark()
    plant.bridge(*bridge_args("c6", card, broker, "--allow-commands"))
    sub.wait_for("sarnel/c6/state", lambda p: p == b"online", after=mark)
    sub.publish("sarnel/c6/set/outputs/2", "1")
    sub.wait_for("sarnel/c6/outputs", lambda p: as_json(p) == {"port": 2}, after=mark)
    sub.publish("sarnel/c6/set/outputs/8", "1")
    sub.wait_for("sarnel/c6/outputs", lambda p: as_json(p) == {"port": 130}, after=mark)
    sub.publish("sarnel/c6/set/outputs/2", "0")
    sub.wait_for("sarnel/c6/outputs", lambda p: as_json(p) == {"port": 128}, after=mark)
    sub.publish("sarnel/c6/set/preset/y", "-1234")
    sub.wait_for("sarnel/c6/positions", lambda p: as_json(p)["y"] == -1234, after=mark)
    sub.publish("sarnel/c6/set/lights", "[1,2,3,4,5]")
    sub.publish("sarnel/c6/set/search/z", "1")  # an empty message is a deletion, no command
    sub.wait_for("sarnel/c6/status", lambda p: as_json(p)["searching"][2], after=mark)
    assert wait_until(lambda: "set light" in sim.log(), 5)
    assert not sub.on("sarnel/c6/error")


def test_a_bad_command_gives_an_error_and_sends_nothing_to_the_card(plant):
    broker, card = "127.0.6.16", "127.0.6.36"
    plant.broker(broker)
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker)
    # A retained command would run again at every connection: it is refused.
    sub.publish("sarnel/c7/set/outputs/1", "1", retain=True)
    plant.bridge(*bridge_args("c7", card, broker, "--allow-commands"))
    m = sub.wait_for("sarnel/c7/error")
    assert "retained" in as_json(m[1])["reason"]
    long_payload = "[" + "1," * 60 + "1]"
    cases = [
        ("sarnel/c7/set/outputs/9", "1", "numbered 1 to 8"),
        ("sarnel/c7/set/outputs/1", "yes", "ON or true (on)"),
        ("sarnel/c7/set/preset/x", "12.5", "whole count"),
        ("sarnel/c7/set/lights", long_payload, "longer than 64 bytes"),
        ("sarnel/c7/set/lights", "[1,2,3,4,300]", "5 light levels"),
        ("sarnel/c7/set/search/q", "1", "unknown axis"),
        ("sarnel/c7/set/reset", "1", "unknown command"),
        ("sarnel/c7/set/ip", "10.1.2.3", "unknown command"),
    ]
    for topic, payload, reason in cases:
        mark = sub.mark()
        sub.publish(topic, payload)
        m = sub.wait_for("sarnel/c7/error", after=mark, timeout=5)
        e = as_json(m[1])
        assert m[2] == 1 and not m[3]
        assert list(e) == ["topic", "payload", "reason"]
        assert e["topic"] == topic
        assert e["payload"] == payload[:64]
        assert reason in e["reason"], e
    requests = sim.log()
    for name in ["write output bit", "set encoder", "set light", "search reference", "reset card", "change IP"]:
        assert name not in requests, name


def test_a_password_from_a_file_works_and_shows_nowhere(plant):
    broker, card = "127.0.6.17", "127.0.6.37"
    secret = "Zq7-not-on-any-command-line"
    passwords = plant.file("passwd", "bridge:%s\nwatcher:watch\n" % secret)
    subprocess.run([MOSQUITTO_PASSWD, "-U", passwords], check=True)
    plant.broker(broker, password_file=passwords)
    plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, username="watcher", password="watch")
    password_file = plant.file("bridge.password", secret + "\n")

    wrong = plant.bridge(*bridge_args("c8", card, broker, "--username", "bridge", "--password-file",
                                      plant.file("wrong.password", "nope\n"), "--verbose"))
    wait_until(lambda: "refused" in wrong.output()[1], 10, wrong.output)
    assert wrong.stop() == 0
    assert not sub.on("sarnel/c8/state")

    bridge = plant.bridge(*bridge_args("c8", card, broker, "--username", "bridge", "--password-file",
                                       password_file, "--verbose"))
    sub.wait_for("sarnel/c8/state", lambda p: p == b"online")
    with open("/proc/%d/cmdline" % bridge.pid, "rb") as f:
        assert secret.encode() not in f.read()
    with open("/proc/%d/environ" % bridge.pid, "rb") as f:
        assert secret.encode() not in f.read()
    assert bridge.stop() == 0
    out, err = bridge.output()
    assert secret not in out and secret not in err

    # A password file that every user can read is refused before anything is sent.
    os.chmod(password_file, 0o644)
    refused = subprocess.run([BRIDGE] + bridge_args("c8", card, broker, "--username", "bridge",
                                                    "--password-file", password_file),
                             capture_output=True, text=True, timeout=10)
    assert refused.returncode == 2
    assert refused.stderr.startswith("sarnel-mqtt: ") and "readable by every user" in refused.stderr
    assert secret not in refused.stderr


def test_rs485_card_and_a_missing_serial_device(plant):
    broker = "127.0.6.18"
    plant.broker(broker)
    link = os.path.join(plant.scratch, "card")
    sub = plant.subscriber(broker)
    # A device that is not there yet (a USB adapter not plugged in) is a lost card by the keeper's
    # rule (--lost-after failed polls), opened again at each poll until it comes.
    bridge = plant.bridge("--name", "c9", "--rs485", link, "--broker", broker, "--rate", "20",
                          "--lost-after", "2")
    m = sub.wait_for("sarnel/c9/state")
    assert m[1] == b"card-lost"
    wait_until(lambda: "card c9 is lost after 2 failed polls in a row: open rs485:%s: " % link
               in bridge.output()[1], 5, bridge.output)
    plant.cardsim(rs485=link, extra=["--probe-period", "300"])
    sub.wait_for("sarnel/c9/state", lambda p: p == b"online")
    sub.wait_for("sarnel/c9/positions")
    sub.wait_for("sarnel/c9/latch", timeout=15)
    assert sub.on("sarnel/c9/status") and sub.on("sarnel/c9/inputs") and sub.on("sarnel/c9/outputs")

    # A device that is no serial port is not mended by waiting: a failure at the start, before the
    # broker hears of it, as in every program.
    mark = sub.mark()
    not_serial = subprocess.run([BRIDGE, "--name", "c10", "--rs485", "/dev/null", "--broker", broker],
                                capture_output=True, text=True, timeout=10)
    assert (not_serial.returncode, not_serial.stderr) == (
        1, "sarnel-mqtt: open rs485:/dev/null: not a serial port: Inappropriate ioctl for device\n")
    assert not [m for m in sub.messages[mark:] if m[0].startswith("sarnel/c10/")]


def test_a_usage_error_names_the_option_and_points_to_help():
    # Nothing is sent: no broker, no card.
    r = subprocess.run([BRIDGE, "--name", "u1", "--udp", "127.0.6.40", "--rate", "0"],
                       capture_output=True, text=True, timeout=10)
    assert (r.returncode, r.stdout, r.stderr) == (
        2, "", "sarnel-mqtt: --rate: '0' is not a whole number from 1 to 1000\nTry 'sarnel-mqtt --help'.\n")


@pytest.mark.skipif(shutil.which("openssl") is None, reason="needs openssl to make certificates")
def test_tls_with_the_brokers_ca(plant):
    broker, card = "127.0.6.19", "127.0.6.39"
    tls = make_tls_files(plant.scratch, broker)
    plant.broker(broker, tls=tls)
    plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, tls_ca=tls["ca"])
    # (Each certificate it refuses is named: bridge_hostile_test.)
    plant.bridge(*bridge_args("c10", card, broker + ":1883", "--tls-ca", tls["ca"]))
    sub.wait_for("sarnel/c10/state", lambda p: p == b"online")
    sub.wait_for("sarnel/c10/positions")
