# sarnel-mqtt end to end with the card API: several cards in one bridge, lost and slow cards,
# latches left from before the start, outputs as switches, millimetres.
# Each case has its own addresses: broker 127.0.30.(10+k), cards 127.0.31.(10+k) and up.
import json
import os
import re
import signal
import time

import pytest

from mqtt_plant import as_json, wait_until


def test_several_cards_share_one_connection_and_each_fails_on_its_own(plant):
    broker = "127.0.30.10"
    cards = ["127.0.31.10", "127.0.31.11", "127.0.31.12"]
    plant.broker(broker)
    plant.cardsim(cards[0], extra=["--probe-period", "0"])
    plant.cardsim(cards[1], extra=["--probe-period", "0"])
    sub = plant.subscriber(broker)
    bridge = plant.bridge("--card", "a=udp:" + cards[0], "--card", "b=udp:" + cards[1], "--card",
                          "c=udp:" + cards[2], "--broker", broker, "--id", "hall", "--rate", "20")
    for name in "ab":
        sub.wait_for("sarnel/%s/state" % name, lambda p: p == b"online")
        sub.wait_for("sarnel/%s/availability" % name, lambda p: p == b"online")
        sub.wait_for("sarnel/%s/positions" % name)
    sub.wait_for("sarnel/c/state", lambda p: p == b"card-lost")
    sub.wait_for("sarnel/c/availability", lambda p: p == b"offline")
    sub.wait_for("sarnel/_bridge/hall/state", lambda p: p == b"online")
    # The card that was away at the start is opened again until it answers.
    plant.cardsim(cards[2], extra=["--probe-period", "0"])
    sub.wait_for("sarnel/c/state", lambda p: p == b"online")
    sub.wait_for("sarnel/c/positions")
    assert bridge.output()[1].count("connected to the broker") == 1
    # The last will of a bridge of several cards is its own state.
    mark = sub.mark()
    bridge.stop(signal.SIGKILL)
    m = sub.wait_for("sarnel/_bridge/hall/state", after=mark, timeout=30)
    assert m[1] == b"offline" and m[3]


# What one poll asks the card, by the simulator's names: the sample's requests, once each.
SAMPLE_REQUESTS = {"udp": ["get encoder", "read latch status", "read input port", "read output port"],
                   "rs485": ["get encoder", "read multi"]}


@pytest.mark.parametrize("link", ["udp", "rs485"])
def test_each_poll_is_one_sample_with_the_ports_in_it(plant, link):
    broker = "127.0.30.15" if link == "udp" else "127.0.30.16"
    if link == "udp":
        sim = plant.cardsim("127.0.31.60", extra=["--probe-period", "0"])
        card = "udp:127.0.31.60"
    else:
        path = os.path.join(plant.scratch, "card")
        sim = plant.cardsim(rs485=path, extra=["--probe-period", "0"])
        card = "rs485:" + path
    plant.broker(broker)
    sub = plant.subscriber(broker)
    bridge = plant.bridge("--card", "s1=" + card, "--broker", broker, "--rate", "20")
    sub.wait_for("sarnel/s1/inputs/16")
    wait_until(lambda: len(re.findall(r": 0x[0-9A-F]{2} get encoder( \(|$)", sim.log(), re.M)) >= 30, 20,
               "30 polls")
    bridge.stop()
    log = sim.log()
    counts = {name: len(re.findall(r": 0x[0-9A-F]{2} %s( \(|$)" % name, log, re.M)) for name in SAMPLE_REQUESTS[link]}
    polls = counts["get encoder"]
    assert polls >= 30, counts
    # The open's own status reads (the latch cleared) come on top of the polls' ones.
    assert all(polls - 1 <= n <= polls + 3 for n in counts.values()), counts


def test_a_rate_above_the_links_is_capped_at_its_sample_rate(plant):
    broker = "127.0.30.18"
    plant.broker(broker)
    path = os.path.join(plant.scratch, "card")
    plant.cardsim(rs485=path, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, topic="sarnel/r1/positions")
    bridge = plant.bridge("--card", "r1=rs485:" + path, "--broker", broker, "--rate", "1000")
    first = as_json(sub.wait_for("sarnel/r1/positions")[1])["t"]
    assert wait_until(lambda: as_json(sub.on("sarnel/r1/positions")[-1][1])["t"] > first + 3.5, 20)
    capped = re.search(r"warning: --rate 1000 is above the (\d+) samples per second that rs485:\S+ can give; "
                       r"polling at \1 Hz",
                       bridge.output()[1])
    assert capped, bridge.output()
    most = int(capped.group(1))
    # The link's own sample rate (sarnel_max_rate: about 89 at 115200 bit/s), one sample per poll.
    assert 80 <= most < 1000, most
    stamps = [as_json(m[1])["t"] for m in sub.on("sarnel/r1/positions")]
    window = [t for t in stamps if first + 0.5 <= t < first + 3.5]
    assert 0.85 * 3 * most <= len(window) <= 1.05 * 3 * most, (len(window), most)


def test_a_card_that_falls_silent_holds_up_no_card_that_answers(plant):
    broker = "127.0.30.17"
    plant.broker(broker)
    sims = [plant.cardsim(a, extra=["--probe-period", "0"]) for a in ["127.0.31.61", "127.0.31.62"]]
    sub = plant.subscriber(broker, topic="sarnel/+/#")
    plant.bridge("--card", "a=udp:127.0.31.61", "--card", "b=udp:127.0.31.62", "--broker", broker, "--rate",
                 "50", "--reply-timeout", "200")
    sub.wait_for("sarnel/a/positions")
    sub.wait_for("sarnel/b/positions")
    sims[1].pause()
    silent_from = time.time()
    sub.wait_for("sarnel/b/state", lambda p: p == b"card-lost", timeout=10)
    assert wait_until(lambda: as_json(sub.on("sarnel/a/positions")[-1][1])["t"] > silent_from + 2.1, 10)
    stamps = [as_json(m[1])["t"] for m in sub.on("sarnel/a/positions")]
    # From the moment b fell silent until it was given up, and after: a keeps its 50 per second.
    window = [t for t in stamps if silent_from <= t < silent_from + 2]
    assert len(window) >= 90, len(window)
    sims[1].resume()
    mark = sub.mark()
    sub.wait_for("sarnel/b/state", lambda p: p == b"online", after=mark)
    sub.wait_for("sarnel/b/positions", after=mark)


def test_a_card_silent_at_start_is_lost_not_fatal_and_a_slow_one_needs_its_reply_timeout(plant):
    broker, card = "127.0.30.11", "127.0.31.20"
    plant.broker(broker)
    sub = plant.subscriber(broker)
    bridge = plant.bridge("--name", "slow", "--udp", card, "--broker", broker, "--reply-timeout", "300",
                          "--retries", "1")
    assert sub.wait_for("sarnel/slow/state")[1] == b"card-lost"
    assert bridge.running()
    # 80 ms late replies: beyond the link's 50 ms, within --reply-timeout 300.
    plant.cardsim(card, extra=["--probe-period", "0", "--delay", "80"])
    sub.wait_for("sarnel/slow/state", lambda p: p == b"online", timeout=20)
    sub.wait_for("sarnel/slow/positions")
    bridge.stop()

    mark = sub.mark()
    plant.bridge("--name", "slow", "--udp", card, "--broker", broker)
    time.sleep(2)
    states = [m[1] for m in sub.messages[mark:] if m[0] == "sarnel/slow/state"]
    assert states and states[-1] == b"card-lost", states


def test_a_latch_left_from_before_the_start_is_not_a_new_event(plant):
    broker, card = "127.0.30.12", "127.0.31.30"
    plant.broker(broker)
    # The probe latches 2 s after the simulator starts; the bridge comes 1 s later, the next
    # press is 3 s after that.
    plant.cardsim(card, extra=["--probe-period", "4000"])
    time.sleep(3)
    sub = plant.subscriber(broker)
    plant.bridge("--name", "l1", "--udp", card, "--broker", broker)
    sub.wait_for("sarnel/l1/state", lambda p: p == b"online")
    online_at = time.time()
    first = sub.wait_for("sarnel/l1/latch", timeout=15)
    assert first[4] - online_at >= 1.5, "the old latch was published"
    assert as_json(first[1])["seq"] == 1


def test_outputs_take_on_off_true_false_and_their_bit_topics_follow(plant):
    broker, card = "127.0.30.13", "127.0.31.40"
    plant.broker(broker)
    plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker)
    plant.bridge("--name", "o1", "--udp", card, "--broker", broker, "--allow-commands", "--resolution", "5")
    sub.wait_for("sarnel/o1/outputs/3", lambda p: p == b"OFF")
    for payload, expected in [("ON", b"ON"), ("OFF", b"OFF"), ("true", b"ON"), ("false", b"OFF"), ("on", b"ON"),
                              ("off", b"OFF"), ("True", b"ON"), ("FALSE", b"OFF"), ("1", b"ON")]:
        mark = sub.mark()
        sub.publish("sarnel/o1/set/outputs/3", payload)
        m = sub.wait_for("sarnel/o1/outputs/3", lambda p: p == expected, after=mark, timeout=5)
        assert m[2] == 1 and m[3]
    assert as_json(sub.on("sarnel/o1/outputs")[-1][1]) == {"port": 4}
    assert all(m[1] == b"OFF" for m in sub.on("sarnel/o1/outputs/1"))
    assert not sub.on("sarnel/o1/error")
    p = as_json(sub.wait_for("sarnel/o1/positions")[1])
    assert list(p) == ["t", "x", "y", "z", "x_mm", "y_mm", "z_mm", "unit"] and p["unit"] == "mm"
    assert p["x_mm"] == round(p["x"] * 5 / 10000, 4)
