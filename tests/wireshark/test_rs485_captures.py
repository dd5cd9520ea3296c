# Captures of an RS485 card (the simulator on a pseudo-terminal) decoded by the dissector.
import os

import pytest

from conftest import decode, experts, logged_requests, make_capture, number, require_tshark
from decoding import RS485_DETAIL, VALUE_FIELDS, expected_replies, replies, reply_values, requests

EVERY_COMMAND = [
    "positions", "status", "latch", "inputs", "outputs", "lights", "multi", "preset:1:-500", "preset:2:70000",
    "reset_latch", "search:2", "search:3", "output:3:1", "write_outputs:0xA5", "set_lights:1:2:3:4:250",
    "probe_logic:1", "debounce:500", "trigger_mode:7", "led:1", "ez_settings:2:1:3", "baud_code:5", "init",
    "outputs", "lights", "positions", "status",
]


@pytest.fixture(autouse=True)
def need_tshark():
    require_tshark()


def link(scratch):
    return os.path.join(scratch, "card")


def test_every_request_and_reply_decodes_to_what_the_card_logged_and_the_library_read(sim, scratch):
    card = sim(rs485=link(scratch))
    path = os.path.join(scratch, "c.pcapng")
    results = make_capture(path, card.uri, EVERY_COMMAND)
    rows = decode(path, *VALUE_FIELDS)

    assert rows[0]["sarnel.command.name"] == "" and rows[0]["sarnel.type"] == ""  # the opening sequence
    frames = [r for r in rows if r["sarnel.type"]]
    logged = logged_requests(card)
    decoded = [(number(r["sarnel.command"]), RS485_DETAIL.get(number(r["sarnel.command"]), lambda _: "")(r))
               for r in requests(frames)]
    assert decoded == logged
    got = [(number(r["sarnel.command"]), reply_values(False, r)) for r in replies(frames)]
    assert [g for g in got if g[1] is not None] == expected_replies(False, results)
    for r in frames:
        assert r["sarnel.check.status"] == "1", r
        assert r["sarnel.command.name"] and not r["sarnel.command.name"].startswith("Unknown"), r
    for r in requests(frames):
        assert r["sarnel.reply_in"], r
    assert experts(path) == []


def test_a_bad_check_byte_is_flagged_with_the_expected_value(sim, scratch):
    card = sim(rs485=link(scratch), corrupt=1)
    path = os.path.join(scratch, "c.pcapng")
    results = make_capture(path, card.uri, [], expect_open=False)
    assert results[0]["result"] == -4  # the init reply failed its check: the open too
    rows = replies(decode(path, "sarnel.check", "sarnel.check.expected", "sarnel.check.status"))
    assert rows
    flagged = experts(path)
    for r in rows:
        actual, expected = number(r["sarnel.check"]), number(r["sarnel.check.expected"])
        assert actual == expected ^ 0x5A  # the simulator's corruption
        assert r["sarnel.check.status"] == "0"
        message = "bad check byte 0x%02x, expected 0x%02x" % (actual, expected)
        assert (int(r["frame.number"]), message) in flagged


def test_a_refusal_is_named_and_paired_with_the_refused_request(sim, scratch):
    card = sim(rs485=link(scratch), refuse=1)
    path = os.path.join(scratch, "c.pcapng")
    results = make_capture(path, card.uri, ["preset:1:5", "positions"])
    assert [r["result"] for r in results] == [0, -5, 0]
    rows = decode(path, "sarnel.request_in", "_ws.col.Info", display_filter="sarnel.command == 0xfe")
    assert len(rows) == 1
    (refusal,) = rows
    assert refusal["sarnel.command.name"] == "Refusal"
    assert refusal["_ws.col.Info"] == "Refusal to Preset"
    (request,) = decode(path, display_filter="frame.number == " + refusal["sarnel.request_in"])
    assert request["sarnel.command.name"] == "Preset"
    assert (int(refusal["frame.number"]), "the card refused the command") in experts(path)


def test_lost_requests_are_flagged_and_error_notices_named(sim, scratch):
    card = sim(rs485=link(scratch), drop=0.5, seed=2)
    path = os.path.join(scratch, "c.pcapng")
    results = make_capture(path, card.uri, ["status*12"])
    rows = decode(path, "sarnel.reply_in")
    sent = [r for r in requests(rows) if r["sarnel.command.name"] == "Read status"]
    answered = [r["result"] == 0 for r in results[1:]]
    assert [bool(r["sarnel.reply_in"]) for r in sent] == answered
    assert True in answered and False in answered
    flagged = {n for n, m in experts(path) if m == "request without reply"}
    assert flagged == {int(r["frame.number"]) for r in sent if not r["sarnel.reply_in"]}

    noisy = sim(rs485=os.path.join(scratch, "noisy"), notice=1)
    path = os.path.join(scratch, "n.pcapng")
    make_capture(path, noisy.uri, [], expect_open=False)
    (notice,) = decode(path, "sarnel.request_in", display_filter="sarnel.command == 0xff")
    assert notice["sarnel.command.name"] == "Error notice" and notice["sarnel.request_in"]
    assert (int(notice["frame.number"]), "error notice from the card") in experts(path)
