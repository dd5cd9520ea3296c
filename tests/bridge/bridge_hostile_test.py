# sarnel-mqtt against hostile input and faults: retained commands, lossy links, stops with
# events waiting, huge payloads, lost cards, a second bridge under the same id, files that are
# no files, command floods over RS485, captures with a size bound, TLS refusals and a broker that
# stops answering.
# Each case has its own addresses: broker 127.0.32.(10+k), cards 127.0.33.(10+k).
import os
import shutil
import signal
import subprocess
import time

import pytest

from mqtt_plant import BRIDGE, Subscriber, as_json, make_tls_files, wait_until


def bridge_args(name, card, broker, *more):
    return ["--name", name, "--udp", card, "--broker", broker] + list(more)


def test_retained_commands_are_refused_once_cleared_and_never_carried_out(plant):
    broker, card = "127.0.32.10", "127.0.33.10"
    plant.broker(broker)
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker)
    sub.publish("sarnel/r1/set/outputs/4", "1", retain=True)  # waiting at the broker before the start
    plant.bridge(*bridge_args("r1", card, broker, "--allow-commands"))
    sub.wait_for("sarnel/r1/error", lambda p: as_json(p)["topic"] == "sarnel/r1/set/outputs/4")
    sub.wait_for("sarnel/r1/outputs/4", lambda p: p == b"OFF")
    # Live, while the bridge is connected (MQTT 5 retain-as-published shows the flag).
    mark = sub.mark()
    sub.publish("sarnel/r1/set/outputs/5", "ON", retain=True)
    sub.wait_for("sarnel/r1/error", lambda p: as_json(p)["topic"] == "sarnel/r1/set/outputs/5", after=mark)
    # A zero-length message deletes a retained one: no command, no error.
    sub.publish("sarnel/r1/set/outputs/6", "", retain=False)
    time.sleep(1.5)
    errors = [as_json(m[1]) for m in sub.on("sarnel/r1/error")]
    assert [e["topic"] for e in errors] == ["sarnel/r1/set/outputs/4", "sarnel/r1/set/outputs/5"], errors
    assert all("retained" in e["reason"] for e in errors)
    assert "write output bit" not in sim.log()
    assert all(m[1] == b"OFF" for m in sub.on("sarnel/r1/outputs/4") + sub.on("sarnel/r1/outputs/5"))
    # The bridge cleared both at the broker: a newcomer finds no retained command.
    late = plant.subscriber(broker, topic="sarnel/r1/set/#")
    time.sleep(1)
    assert not late.messages, late.messages


def test_probe_events_on_a_lossy_link_are_published_once_each(plant):
    broker, card = "127.0.32.11", "127.0.33.11"
    plant.broker(broker)
    plant.cardsim(card, extra=["--probe-period", "200", "--drop", "0.3", "--seed", "9"])
    sub = plant.subscriber(broker, topic="sarnel/p1/latch")
    bridge = plant.bridge(*bridge_args("p1", card, broker, "--retries", "2"))
    wait_until(lambda: len(sub.on("sarnel/p1/latch")) >= 25, 40)
    bridge.stop()
    events = [as_json(m[1]) for m in sub.on("sarnel/p1/latch")]
    assert len(events) >= 25
    assert [e["seq"] for e in events] == list(range(1, len(events) + 1))
    values = [(e["x"], e["y"], e["z"], tuple(e["extra"])) for e in events]
    repeats = [i for i in range(1, len(values)) if values[i] == values[i - 1]]
    assert not repeats, [events[i] for i in repeats]


def test_a_stop_says_which_events_were_not_delivered_and_sighup_stops_as_sigterm(plant):
    broker_address, card = "127.0.32.12", "127.0.33.12"
    broker = plant.broker(broker_address)
    plant.cardsim(card, extra=["--probe-period", "100"])
    sub = plant.subscriber(broker_address, topic="sarnel/s1/#")
    bridge = plant.bridge(*bridge_args("s1", card, broker_address))
    sub.wait_for("sarnel/s1/latch")
    sub.close()
    plant.subscribers.remove(sub)
    broker.stop()
    time.sleep(2)  # about 20 events wait for the broker
    assert bridge.stop(signal.SIGTERM, timeout=15) == 1
    err = bridge.output()[1]
    assert "probe event(s) not delivered (seq " in err, err

    broker.start()
    sub = plant.subscriber(broker_address, topic="sarnel/s1/state")
    bridge = plant.bridge(*bridge_args("s1", card, broker_address))
    sub.wait_for("sarnel/s1/state", lambda p: p == b"online")
    mark = sub.mark()
    assert bridge.stop(signal.SIGHUP) == 0
    assert sub.wait_for("sarnel/s1/state", after=mark, timeout=5)[1] == b"offline"


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def test_a_huge_command_payload_is_refused_unread(plant):
    broker, card = "127.0.32.13", "127.0.33.13"
    plant.broker(broker)
    plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker)
    bridge = plant.bridge(*bridge_args("h1", card, broker, "--allow-commands"))
    sub.wait_for("sarnel/h1/positions")
    before = peak_rss_kib(bridge.pid)
    mark = sub.mark()
    sub.publish("sarnel/h1/set/lights", "[" * (10 * 1000 * 1000))
    e = as_json(sub.wait_for("sarnel/h1/error", after=mark, timeout=20)[1])
    assert e["reason"] == "payload longer than 64 bytes" and e["payload"] == "[" * 64
    # The message itself passes through once (libmosquitto holds it); no parse multiplies it.
    # ThreadSanitizer keeps shadow memory several times the size of what the program touches, so
    # the bound holds only without it.
    if "thread" not in os.environ.get("SARNEL_SANITIZE", ""):
        assert peak_rss_kib(bridge.pid) - before < 40 * 1024, (before, peak_rss_kib(bridge.pid))
    mark = sub.mark()
    sub.wait_for("sarnel/h1/positions", after=mark, timeout=2)


def test_commands_while_the_card_is_lost_are_refused_and_not_kept(plant):
    broker, card = "127.0.32.14", "127.0.33.14"
    plant.broker(broker)
    sim = plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker)
    plant.bridge(*bridge_args("k1", card, broker, "--allow-commands"))
    sub.wait_for("sarnel/k1/state", lambda p: p == b"online")
    sim.stop()
    sub.wait_for("sarnel/k1/state", lambda p: p == b"card-lost")
    mark = sub.mark()
    sub.publish("sarnel/k1/set/outputs/1", "ON")
    e = as_json(sub.wait_for("sarnel/k1/error", after=mark, timeout=5)[1])
    assert e["reason"] == "card not answering"
    sim.start()
    sub.wait_for("sarnel/k1/state", lambda p: p == b"online", after=mark)
    time.sleep(1)
    assert as_json(sub.on("sarnel/k1/outputs")[-1][1]) == {"port": 0}


def test_two_bridges_under_one_id_say_so_and_back_off(plant):
    broker, card = "127.0.32.15", "127.0.33.15"
    plant.broker(broker)
    plant.cardsim(card, extra=["--probe-period", "0"])
    first = plant.bridge(*bridge_args("twin", card, broker))
    assert wait_until(lambda: "connected to the broker" in first.output()[1], 10)
    # The same card twice: the second only reads it (the card's lock is the first's).
    second = plant.bridge(*bridge_args("twin", card, broker, "--shared"))
    time.sleep(12)
    out = first.output()[1] + second.output()[1]
    assert "another client took the id sarnel-mqtt-twin" in out, out
    assert "trying again in 5000 ms" in out, out
    # Without the back-off the two took turns many times a second.
    assert out.count("connected to the broker") <= 6, out


@pytest.mark.parametrize("what", ["config", "password-file", "tls-ca"])
def test_files_that_are_no_regular_files_or_no_certificates_are_usage_errors(plant, what):
    fifo = os.path.join(plant.scratch, "fifo")
    os.mkfifo(fifo, 0o600)
    cases = [fifo, plant.scratch]
    if what == "tls-ca":
        cases += [plant.file("empty.pem", ""), plant.file("garbage.pem", "not a certificate\n")]
    for path in cases:
        args = [BRIDGE, "--name", "f1", "--udp", "127.0.33.16", "--broker", "127.0.32.16", "--" + what, path]
        if what == "password-file":
            args += ["--username", "u"]
        r = subprocess.run(args, capture_output=True, text=True, timeout=10)
        assert r.returncode == 2, (path, r.stderr)
        assert r.stderr.startswith("sarnel-mqtt: ") and path in r.stderr, r.stderr


def test_a_stream_of_commands_over_rs485_leaves_the_poll_its_rate(plant):
    broker = "127.0.32.17"
    plant.broker(broker)
    link = os.path.join(plant.scratch, "card")
    plant.cardsim(rs485=link, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, topic="sarnel/q1/#")
    plant.bridge("--name", "q1", "--rs485", link, "--broker", broker, "--rate", "40", "--allow-commands")
    sub.wait_for("sarnel/q1/positions")
    flood = Subscriber(broker, topic="nothing/here")
    plant.subscribers.append(flood)
    start = time.time()
    mark = sub.mark()
    n = 0
    while time.time() - start < 4:
        flood.client.publish("sarnel/q1/set/outputs/%d" % (n % 8 + 1), "ON" if n % 2 else "OFF", qos=0)
        n += 1
        time.sleep(0.005)  # about 200 commands per second
    window = [as_json(m[1])["t"] for m in sub.messages[mark:] if m[0] == "sarnel/q1/positions"]
    window = [t for t in window if start + 1 <= t < start + 4]
    assert len(window) >= 3 * 40 * 0.8, len(window)
    refused = [as_json(m[1]) for m in sub.messages[mark:] if m[0] == "sarnel/q1/error"]
    assert refused and all("link" in e["reason"] for e in refused), refused[:3]


def test_a_trace_capture_stays_below_its_bound(plant):
    broker, card = "127.0.32.18", "127.0.33.18"
    plant.broker(broker)
    plant.cardsim(card, extra=["--probe-period", "0"])
    trace = os.path.join(plant.scratch, "bridge.pcapng")
    bridge = plant.bridge(*bridge_args("t1", card, broker, "--rate", "1000", "--trace", trace, "--trace-max", "1"))
    wait_until(lambda: os.path.exists(trace + ".1"), 30, bridge.output)
    # A capture deleted under the bridge is said at once, and goes on in a new file at its path.
    wait_until(lambda: os.path.exists(trace), 10, bridge.output)
    os.remove(trace)
    said = "sarnel-mqtt: warning: the trace %s was deleted; capturing into a new %s\n" % (trace, trace)
    wait_until(lambda: said in bridge.output()[1], 10, bridge.output)
    wait_until(lambda: os.path.exists(trace), 10, bridge.output)
    assert bridge.stop() == 0
    for path in [trace, trace + ".1"]:
        with open(path, "rb") as f:
            assert f.read(4) == b"\x0a\x0d\x0d\x0a"  # a pcapng section header block
        assert os.path.getsize(path) <= 1000000


@pytest.mark.skipif(shutil.which("openssl") is None, reason="needs openssl to make certificates")
def test_each_tls_refusal_is_named(plant):
    # One broker, a TLS listener per fault: its certificate signed by the CA for its address, the
    # same expired, and one for another address.
    good, expired, elsewhere, card = "127.0.32.19", "127.0.32.20", "127.0.32.21", "127.0.33.19"
    tls = make_tls_files(plant.scratch, good, expired_address=expired, elsewhere_address="127.0.32.99")
    plant.broker(good, tls=tls, tls_listeners=[(expired, tls["expired"], tls["expired_key"]),
                                               (elsewhere, tls["elsewhere"], tls["elsewhere_key"])])
    plant.cardsim(card, extra=["--probe-period", "0"])
    cases = [
        (good, tls["other_ca"], "the broker's certificate is not signed by a CA in " + tls["other_ca"]),
        (expired, tls["ca"], "the broker's certificate has expired"),
        (elsewhere, tls["ca"], "the broker's certificate is not for " + elsewhere),
    ]
    bridges = [plant.bridge(*bridge_args("tls%d" % i, card, broker + ":1883", "--tls-ca", ca, "--shared"))
               for i, (broker, ca, _) in enumerate(cases)]
    for bridge, (broker, _, why) in zip(bridges, cases):
        expected = "cannot reach the broker at %s:1883: %s" % (broker, why)
        assert wait_until(lambda: expected in bridge.output()[1], 15), (expected, bridge.output())
    for bridge in bridges:
        assert bridge.stop() == 0
        assert "A TLS error occurred" not in bridge.output()[1]


def test_a_broker_that_stops_answering_is_named_a_keep_alive_time_out(plant):
    broker_address, card = "127.0.32.22", "127.0.33.22"
    broker = plant.broker(broker_address)
    plant.cardsim(card, extra=["--probe-period", "0"])
    bridge = plant.bridge(*bridge_args("ka", card, broker_address))
    assert wait_until(lambda: "connected to the broker" in bridge.output()[1], 10)
    os.kill(broker.process.pid, signal.SIGSTOP)  # the connection stays open, nothing answers
    try:
        wait_until(lambda: "keep-alive" in bridge.output()[1], 45, bridge.output)
    finally:
        os.kill(broker.process.pid, signal.SIGCONT)
    assert ("lost the connection to the broker at 127.0.32.22:1883: the broker did not answer within the "
            "keep-alive time (10 s)") in bridge.output()[1]


def test_a_second_bridge_on_a_held_card_refuses_and_a_shared_one_only_reads(plant):
    broker, card = "127.0.32.23", "127.0.33.23"
    plant.broker(broker)
    plant.cardsim(card, extra=["--probe-period", "300"])
    sub = plant.subscriber(broker)
    first = plant.bridge(*bridge_args("h1", card, broker, "--lost-after", "1"))
    sub.wait_for("sarnel/h1/latch", timeout=15)
    refused = subprocess.run([BRIDGE] + bridge_args("h2", card, broker, "--allow-commands"), capture_output=True,
                             text=True, timeout=30)
    assert refused.returncode == 1
    assert "udp:%s is in use by process %d" % (card, first.pid) in refused.stderr, refused.stderr
    assert "give --shared to only read it" in refused.stderr
    # Shared: it publishes what it reads, refuses commands and leaves the probe events to the holder.
    plant.bridge(*bridge_args("h3", card, broker, "--allow-commands", "--shared"))
    sub.wait_for("sarnel/h3/positions")
    mark = sub.mark()
    sub.publish("sarnel/h3/set/outputs/1", "ON")
    error = as_json(sub.wait_for("sarnel/h3/error", after=mark)[1])
    assert error["reason"] == "the bridge only reads this card (--shared)"
    sub.wait_for("sarnel/h1/latch", after=mark, timeout=15)
    assert not sub.on("sarnel/h3/latch")
