# sarnel-mqtt with Home Assistant: discovery configs checked against its documented rules and their
# templates rendered with Jinja2 against the live state, stale configs cleared, removal, the
# probe event, lights and buttons on the simulated card, MQTT v5 request/response, the state rate.
# Each case has its own addresses: broker 127.0.94.(10+k) on port 1894, its card 127.0.94.(50+k)
# or its cards 127.0.94.(70+k) and up.
import json
import subprocess

import jinja2
import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

from mqtt_plant import BRIDGE, as_json, wait_until

PORT = 1894
HA = "homeassistant/"

# The keys Home Assistant requires of each component's config, and the ones it reads topics from.
REQUIRED = {"sensor": {"state_topic"}, "binary_sensor": {"state_topic"}, "switch": {"command_topic"},
            "number": {"command_topic"}, "button": {"command_topic"}, "event": {"state_topic", "event_types"}}
COMMON = {"name", "unique_id", "device", "origin"}
JINJA = jinja2.Environment(undefined=jinja2.StrictUndefined)


def render(template, payload):
    """A value_template as Home Assistant renders it: `value` the payload, `value_json` its JSON."""
    text = payload.decode()
    try:
        value_json = json.loads(text)
    except ValueError:
        value_json = None
    return JINJA.from_string(template).render(value=text, value_json=value_json)


def start(plant, k, *args, card_args=(), sim_args=("--probe-period", "0")):
    broker, card = "127.0.94.%d" % (10 + k), "127.0.94.%d" % (50 + k)
    plant.broker(broker, port=PORT)
    sim = plant.cardsim(card, extra=list(sim_args))
    sub = plant.subscriber(broker, topic="#", port=PORT)
    bridge = plant.bridge("--udp", card, "--broker", "%s:%d" % (broker, PORT), "--homeassistant-discovery",
                          *args)
    return broker, sim, sub, bridge


def configs_of(sub, count):
    """The latest retained non-empty config on each topic, once `count` of them are there."""
    def current():
        latest = {}
        for m in sub.messages:
            if m[0].startswith(HA) and m[3]:
                latest[m[0]] = m[1]
        return {t: json.loads(p) for t, p in latest.items() if p}
    wait_until(lambda: len(current()) >= count, 15, lambda: "%d configs" % len(current()))
    return current()


def last(sub, topic):
    messages = sub.on(topic)
    assert messages, topic
    return messages[-1][1]


def test_every_config_follows_home_assistants_rules_and_renders_against_the_live_state(plant):
    _, _, sub, _ = start(plant, 0, "--name", "Line 3", "--allow-commands", "--resolution", "5",
                         sim_args=("--probe-period", "400", "--firmware", "0x1A,0x05"))
    sub.wait_for("sarnel/Line 3/latch", timeout=15)
    configs = configs_of(sub, 51)
    assert len(configs) == 51  # the bridge's own connectivity and 50 of the card's
    bridge_topic = "homeassistant/binary_sensor/sarnel_line_3/sarnel_mqtt_line_3_connection/config"
    bridge_device = configs[bridge_topic]["device"]
    assert bridge_device["model"] == "sarnel-mqtt" and "via_device" not in bridge_device
    unique_ids, entity_ids = set(), set()
    for topic, c in configs.items():
        component, node, obj = topic[len(HA):-len("/config")].split("/")
        assert node == "sarnel_line_3", topic
        assert REQUIRED[component] | COMMON <= set(c), (topic, sorted(c))
        assert c["default_entity_id"] == "%s.%s" % (component, obj) and "object_id" not in c
        unique_ids.add(c["unique_id"])
        entity_ids.add(c["default_entity_id"])
        if topic != bridge_topic:
            assert obj.startswith("line_3_"), topic
            assert c["device"] == {"identifiers": ["sarnel_line_3"], "name": "Line 3", "manufacturer": "Sarnel",
                                   "model": "three-axis acquisition card", "sw_version": "ARM 1.10, FPGA 0.5",
                                   "via_device": bridge_device["identifiers"][0]}
        # Every topic it reads has a message, every topic it writes is a command of this card.
        for a in c.get("availability", []):
            assert last(sub, a["topic"]) == c["payload_available"].encode(), (topic, a)
        if "command_topic" in c:
            assert c["command_topic"].startswith("sarnel/Line 3/set/"), topic
        if component == "event":
            assert c["event_types"] == ["latched"]
            fired = json.loads(render(c["value_template"], last(sub, c["state_topic"])))
            assert fired["event_type"] == "latched" and set(fired) == {"event_type", "x", "y", "z"}
            continue
        if "state_topic" not in c:
            continue
        state = last(sub, c["state_topic"])
        value = render(c["value_template"], state) if "value_template" in c else state.decode()
        if component in ("binary_sensor", "switch"):
            assert value in (c["payload_on"], c["payload_off"]), (topic, value)
        elif component == "number":
            assert c["min"] <= float(value) <= c["max"], (topic, value)
        else:
            assert value == "None" or float(value) == float(value), (topic, value)
    assert len(unique_ids) == len(entity_ids) == len(configs)
    assert "sensor.line_3_x" in entity_ids and "event.line_3_probe_latch" in entity_ids
    # A position with its unit, as the positions topic has it.
    x = configs["homeassistant/sensor/sarnel_line_3/line_3_x/config"]
    assert x["unit_of_measurement"] == "mm" and x["device_class"] == "distance"
    state = as_json(last(sub, x["state_topic"]))
    assert float(render(x["value_template"], last(sub, x["state_topic"]))) == state["x_mm"]


def test_legacy_ids_options_and_names_that_meet_are_refused(plant):
    _, _, sub, _ = start(plant, 1, "--name", "Stra\u00dfe 7", "--homeassistant-legacy-ids",
                         "--homeassistant-manufacturer", "ACME", "--homeassistant-url", "http://plc.local/")
    configs = configs_of(sub, 45)
    x = configs["homeassistant/sensor/sarnel_strasse_7/strasse_7_x/config"]
    assert x["object_id"] == "strasse_7_x" and "default_entity_id" not in x
    assert x["device"]["manufacturer"] == "ACME" and x["device"]["configuration_url"] == "http://plc.local/"
    assert not [t for t in configs if "/switch/" in t or "/button/" in t or "/number/" in t]
    # Two cards that become one id in Home Assistant: refused before anything is published.
    refused = subprocess.run([BRIDGE, "--card", "Line 1=udp:127.0.94.99", "--card", "line_1=udp:127.0.94.98",
                              "--broker", "127.0.94.11:%d" % PORT, "--id", "pc", "--homeassistant-discovery"],
                             capture_output=True, text=True, timeout=30)
    assert refused.returncode == 2
    assert "cards Line 1 and line_1 both become the Home Assistant id line_1: rename one" in refused.stderr


def retained_now(broker, prefix):
    """What a new subscriber gets as retained under prefix: topic -> payload."""
    got, done = {}, []
    client = mqtt.Client(protocol=mqtt.MQTTv5)
    client.on_message = lambda c, u, m: got.__setitem__(m.topic, bytes(m.payload)) if m.retain else None
    client.message_callback_add("probe/done", lambda c, u, m: done.append(1))
    client.connect(broker, PORT)
    client.loop_start()
    try:
        # The broker sends the retained messages at the subscription, before it handles the
        # publish that follows it: the echo of that says they are all in.
        client.subscribe([(prefix + "#", 0), ("probe/done", 0)])
        client.publish("probe/done", b"1", qos=1)
        wait_until(lambda: done, 10)
    finally:
        client.loop_stop()
        client.disconnect()
    return got


def test_stale_configs_go_after_a_restart_with_other_options_and_after_a_card_is_removed(plant):
    broker = "127.0.94.12"
    cards = ["127.0.94.72", "127.0.94.73"]
    plant.broker(broker, port=PORT)
    for card in cards:
        plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, topic="#", port=PORT)
    # A config of an earlier release for m1, in its escaped form.
    sub.publish("homeassistant/sensor/sarnel_2fm1/x/config", json.dumps({"name": "X"}), retain=True)
    where = "%s:%d" % (broker, PORT)
    first = plant.bridge("--card", "m1=udp:" + cards[0], "--card", "m2=udp:" + cards[1], "--broker", where, "--id",
                         "pc", "--homeassistant-discovery")
    configs_of(sub, 1 + 2 * 44)
    sub.wait_for("sarnel/m2/state", lambda p: p == b"online")
    first.stop()
    mark = sub.mark()
    plant.bridge("--card", "m1=udp:" + cards[0], "--broker", where, "--id", "pc", "--homeassistant-discovery",
                 "--allow-commands")
    sub.wait_for("homeassistant/switch/sarnel_pc/m1_output_8/config", after=mark)
    gone = ["homeassistant/binary_sensor/sarnel_pc/m1_output_8/config",  # now a switch
            "homeassistant/sensor/sarnel_pc/m1_light_1/config",          # now a number
            "homeassistant/sensor/sarnel_pc/m2_x/config"]                # card removed
    for topic in gone:
        sub.wait_for(topic, lambda p: p == b"", after=mark, timeout=10)
    gone.append("homeassistant/sensor/sarnel_2fm1/x/config")  # of an earlier release: at the first start
    sub.wait_for(gone[-1], lambda p: p == b"", timeout=10)

    # The sweep clears a removed card's topics one by one after its configs' read-back: what is
    # retained is judged once it has settled, not at the first cleared topic.
    def settled():
        retained = retained_now(broker, "")
        stale = [t for t in retained if "/m2" in t or "sarnel/m2/" in t or t in gone]
        now = {t for t in retained if t.startswith(HA)}
        return None if stale or len(now) != 1 + 50 else (retained, now)

    retained, now = wait_until(settled, 10, lambda: "no stale topic: %s" % sorted(retained_now(broker, "")))
    assert "homeassistant/button/sarnel_pc/m1_search_all/config" in now
    assert retained["sarnel/m1/state"] == b"online"


def test_homeassistant_remove_clears_one_card_or_the_whole_bridge(plant):
    broker = "127.0.94.13"
    cards = ["127.0.94.74", "127.0.94.75"]
    plant.broker(broker, port=PORT)
    for card in cards:
        plant.cardsim(card, extra=["--probe-period", "0"])
    sub = plant.subscriber(broker, topic="#", port=PORT)
    where = "%s:%d" % (broker, PORT)
    config = plant.file("mqtt.conf", "broker = %s\nid = hall\nhomeassistant-discovery = homeassistant\n"
                        "[card a]\nuri = udp:%s\n[card b]\nuri = udp:%s\n" % (where, cards[0], cards[1]))
    bridge = plant.bridge("--config", config)
    configs_of(sub, 1 + 2 * 44)
    sub.wait_for("sarnel/b/positions")
    bridge.stop()

    def remove(*args):
        done = subprocess.run([BRIDGE, "--config", config, "--homeassistant-remove"] + list(args),
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr

    remove("--card", "b")
    retained = retained_now(broker, "")
    of_b = [t for t in retained if t.startswith("sarnel/b/") or (t.startswith(HA) and t.split("/")[3].startswith("b_"))]
    assert not of_b, sorted(retained)
    assert len([t for t in retained if t.startswith(HA)]) == 1 + 44
    assert retained["sarnel/a/availability"] == b"offline"
    remove()
    assert retained_now(broker, "") == {}


def test_the_probe_event_fires_once_per_probe_event(plant):
    _, _, sub, _ = start(plant, 4, "--name", "p1", "--resolution", "10", sim_args=("--probe-period", "300"))
    c = configs_of(sub, 45)["homeassistant/event/sarnel_p1/p1_probe_latch/config"]
    wait_until(lambda: len(sub.on(c["state_topic"])) >= 5, 20)
    events = [json.loads(render(c["value_template"], m[1])) for m in sub.on(c["state_topic"])]
    seqs = [as_json(m[1])["seq"] for m in sub.on(c["state_topic"])]
    assert seqs == list(range(seqs[0], seqs[0] + len(seqs)))  # each event once, none lost
    assert all(e["event_type"] == "latched" and set(e) == {"event_type", "x", "y", "z"} for e in events)
    latest = as_json(sub.on(c["state_topic"])[-1][1])
    assert events[-1]["x"] == latest["x_mm"]
    # The latched position sensors read the last event from the state topic.
    y = configs_of(sub, 45)["homeassistant/sensor/sarnel_p1/p1_latched_y/config"]
    state = sub.wait_for(y["state_topic"], lambda p: (json.loads(p)["latch"] or {}).get("seq") == seqs[-1])
    assert float(render(y["value_template"], state[1])) == latest["y_mm"]


def test_lights_and_buttons_act_on_the_card(plant):
    _, sim, sub, _ = start(plant, 5, "--name", "b1", "--allow-commands", sim_args=("--probe-period", "0",
                                                                                   "--search-time", "300"))
    configs = configs_of(sub, 51)
    state = "sarnel/b1/ha_state"
    sub.wait_for("sarnel/b1/lights", lambda p: json.loads(p) == [0, 0, 0, 0, 0])  # read at start
    light = configs["homeassistant/number/sarnel_b1/b1_light_2/config"]
    mark = sub.mark()
    sub.publish(light["command_topic"], "77")
    lights = sub.wait_for("sarnel/b1/lights", after=mark, timeout=10)
    assert json.loads(lights[1]) == [0, 77, 0, 0, 0] and lights[3]
    sub.wait_for(state, lambda p: render(light["value_template"], p) == "77", after=mark, timeout=10)
    other = configs["homeassistant/number/sarnel_b1/b1_light_5/config"]
    sub.publish(other["command_topic"], "255")
    sub.wait_for("sarnel/b1/lights", lambda p: json.loads(p) == [0, 77, 0, 0, 255], after=mark, timeout=10)

    search = configs["homeassistant/button/sarnel_b1/b1_search_y/config"]
    searching = configs["homeassistant/binary_sensor/sarnel_b1/b1_searching_y/config"]
    found = configs["homeassistant/binary_sensor/sarnel_b1/b1_found_y/config"]
    mark = sub.mark()
    sub.publish(search["command_topic"], search["payload_press"])
    sub.wait_for(state, lambda p: render(searching["value_template"], p) == "ON", after=mark, timeout=10)
    sub.wait_for(state, lambda p: render(found["value_template"], p) == "ON", after=mark, timeout=10)

    switch = configs["homeassistant/switch/sarnel_b1/b1_output_4/config"]
    mark = sub.mark()
    sub.publish(switch["command_topic"], switch["payload_on"])
    sub.wait_for(state, lambda p: render(switch["value_template"], p) == switch["state_on"], after=mark, timeout=10)
    before = {r: sim.log().count(r) for r in ["cancel reference search", "reset latch flag"]}
    for name in ["search_all", "cancel_search", "latch_rearm"]:
        button = configs["homeassistant/button/sarnel_b1/b1_%s/config" % name]
        sub.publish(button["command_topic"], button["payload_press"])
    wait_until(lambda: not any(render(configs["homeassistant/binary_sensor/sarnel_b1/b1_searching_%s/config" % a]
                                      ["value_template"], last(sub, state)) == "ON" for a in "xyz"), 10)
    # Each button's request reached the card (the latch was re-armed once already, at the open).
    for request, count in before.items():
        wait_until(lambda: sim.log().count(request) > count, 10, request)
    assert not sub.on("sarnel/b1/error")


def test_request_response_answers_ok_or_the_refusal(plant):
    broker, _, sub, _ = start(plant, 6, "--name", "rr", "--allow-commands")
    sub.wait_for("sarnel/rr/state", lambda p: p == b"online")

    def rr(topic, payload):
        done = subprocess.run(["mosquitto_rr", "-h", broker, "-p", str(PORT), "-V", "5", "-t", topic, "-e",
                               "reply/rr", "-m", payload, "-W", "10"], capture_output=True, text=True, timeout=30)
        return done.stdout.strip()

    assert rr("sarnel/rr/set/outputs/7", "on") == "ok"
    assert rr("sarnel/rr/set/outputs/9", "ON") == "unknown output: outputs are numbered 1 to 8"
    assert rr("sarnel/rr/set/lights/1", "300") == "payload must be a light level from 0 to 255"
    # The correlation data comes back with the answer; a command without a response topic gets none.
    answers = []
    client = mqtt.Client(protocol=mqtt.MQTTv5)
    client.on_message = lambda c, u, m: answers.append((bytes(m.payload), m.properties.CorrelationData))
    client.connect(broker, PORT)
    client.subscribe("reply/mine", qos=1)
    client.loop_start()
    try:
        props = Properties(PacketTypes.PUBLISH)
        props.ResponseTopic = "reply/mine"
        props.CorrelationData = b"\x00id-1\xff"
        client.publish("sarnel/rr/set/preset/x", b"12", qos=1, properties=props).wait_for_publish(5)
        wait_until(lambda: answers, 10)
        assert answers == [(b"ok", b"\x00id-1\xff")]
        mark = sub.mark()
        client.publish("sarnel/rr/set/outputs/7", b"off", qos=1).wait_for_publish(5)
        sub.wait_for("sarnel/rr/outputs/7", lambda p: p == b"OFF", after=mark, timeout=10)
        assert len(answers) == 1
    finally:
        client.loop_stop()
        client.disconnect()


def test_the_state_for_home_assistant_keeps_its_rate_and_a_bit_change_goes_at_once(plant):
    # The simulated card's inputs walk on every half second; its positions move all the time.
    _, _, sub, _ = start(plant, 7, "--name", "r1", "--rate", "50", "--homeassistant-rate", "0.2")
    sub.wait_for("sarnel/r1/ha_state")
    first = sub.mark()
    wait_until(lambda: len([m for m in sub.messages[first:] if m[0] == "sarnel/r1/positions"]) >= 250, 30)
    window = sub.messages[first:]
    states = [json.loads(m[1]) for m in window if m[0] == "sarnel/r1/ha_state"]
    bits = [{k: v for k, v in s.items() if k not in ("x", "y", "z")} for s in states]
    # About 5 s at the poll rate: its own rate gives one or two, each bit change one more.
    by_rate = [b for b, before in zip(bits[1:], bits) if b == before]
    assert len(by_rate) <= 3, states
    patterns = [as_json(m[1])["port"] for m in window if m[0] == "sarnel/r1/inputs"]
    assert len(patterns) >= 5
    shown = {sum(1 << k for k, on in enumerate(s["inputs"]) if on) for s in states}
    assert set(patterns[:-1]) <= shown, (patterns, shown)
