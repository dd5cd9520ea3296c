# sarnel_rt in a servo thread under halrun against sarnel-cardsim: pins follow the card, outputs,
# lost replies, fault and its reset, a stopped card, two cards, refused loads, a held card shared,
# the functions' times.
import contextlib
import fcntl
import os
import pathlib
import pwd
import time

import pytest
import sarnel

from hal_plant import Hal, motion_at, wait_until
from man_pins import manual_pins
from rt_plant import installed_module, run_halrun, servo

MANPAGE = os.environ.get("SARNEL_RT_MANPAGE", "")
EXAMPLES = os.environ.get("SARNEL_HAL_EXAMPLES", "")
ADDRESS = "127.0.90.%d"


@pytest.fixture(autouse=True)
def module(scratch):
    """The built module in LinuxCNC's folder for the case. The cards' locks are made in the scratch
    folder ($XDG_RUNTIME_DIR of the session), which rtapi_app reaches as its real user: the
    fallback user when run as root."""
    if os.geteuid() == 0:
        os.chown(scratch.path, pwd.getpwnam("nobody").pw_uid, -1)
    with installed_module():
        yield


def u32(hal, name):
    """A u32 pin or parameter (getp shows them in decimal, show pin in hex)."""
    return int(hal.getp(name), 0)


def test_pins_follow_the_card_after_a_preset(scratch, udp_sim):
    sim = udp_sim(ADDRESS % 10, motion="still", probe_period=0)
    hal = servo(scratch, ["udp:" + ADDRESS % 10])
    hal.wait_ready("sarnel-rt.0.card-ok")
    hal.wait_pin("sarnel-rt.0.card-ok", "TRUE")
    shown = {n[len("sarnel-rt.0."):]: (t, d) for n, (t, d, _) in hal.pins("sarnel-rt.0.").items()}
    shown = {n: v for n, v in shown.items() if not n.startswith(("read.", "write."))}
    assert shown == manual_pins(MANPAGE)
    assert u32(hal, "sarnel-rt.0.max-missed") == 3

    with sarnel.open(sim.uri) as card:
        for axis, count in enumerate((1000, -2000, 30)):
            card.preset(axis, count)
        inputs = card.inputs
    hal.wait_pin("sarnel-rt.0.counts-x", "1000")
    assert hal.getp("sarnel-rt.0.counts-y") == "-2000"
    assert hal.getp("sarnel-rt.0.counts-z") == "30"
    assert hal.getf("sarnel-rt.0.position-y") == -2000.0
    # Positions: counts per unit, then the offset; a scale of 0 divides by 1.
    hal.setp("sarnel-rt.0.position-scale-x", 4)
    hal.setp("sarnel-rt.0.offset-x", 0.5)
    hal.setp("sarnel-rt.0.position-scale-y", -0.5)
    hal.setp("sarnel-rt.0.position-scale-z", 0)
    wait_until(lambda: hal.getf("sarnel-rt.0.position-x") == 250.5, what="position-x 250.5")
    assert hal.getf("sarnel-rt.0.position-y") == 4000.0
    assert hal.getf("sarnel-rt.0.position-z") == 30.0
    # The inputs walk one lit bit along the 16; the pins show one lit bit too.
    lit = [n for n, (_, _, v) in hal.pins("sarnel-rt.0.input-").items() if v == "TRUE"]
    assert bin(inputs).count("1") == 1 and len(lit) == 1


def test_outputs_switch_the_simulators_and_are_written_once(scratch, udp_sim):
    sim = udp_sim(ADDRESS % 11, probe_period=0)
    hal = servo(scratch, ["udp:" + ADDRESS % 11])
    hal.wait_ready("sarnel-rt.0.card-ok")
    hal.wait_pin("sarnel-rt.0.card-ok", "TRUE")
    hal.setp("sarnel-rt.0.output-03", 1)
    hal.setp("sarnel-rt.0.output-08", 1)
    wait_until(lambda: "write output port: bits 0x84" in sim.log(), what="outputs 3 and 8 on the card")
    hal.setp("sarnel-rt.0.output-03", 0)
    wait_until(lambda: "write output port: bits 0x80" in sim.log(), what="output 3 off on the card")
    with sarnel.open(sim.uri) as card:
        assert card.outputs == 0x80
    # Once the card shows them, no period writes them again.
    writes = sim.log().count("write output port")
    time.sleep(0.5)
    assert sim.log().count("write output port") == writes


def test_dropped_requests_show_as_missed_periods_at_about_their_share(scratch, udp_sim):
    drop = 0.05
    udp_sim(ADDRESS % 12, probe_period=0, drop=drop, seed=11)
    hal = servo(scratch, ["udp:" + ADDRESS % 12])
    hal.wait_ready("sarnel-rt.0.card-ok")
    hal.setp("sarnel-rt.0.max-missed", 100000)
    first, start = u32(hal, "sarnel-rt.0.missed"), time.monotonic()
    time.sleep(4)
    last, end = u32(hal, "sarnel-rt.0.missed"), time.monotonic()
    periods = (end - start) * 1000
    share = (last - first) / periods
    # A sample misses when any of its four requests was lost; a reply late under load misses too.
    expected = 1 - (1 - drop) ** 4
    assert 0.7 * expected < share < 1.3 * expected + 0.05, "missed %.3f of the periods, expected %.3f" % (share, expected)


def test_a_stopped_card_faults_after_max_missed_and_fault_reset_clears_it_once_it_answers(scratch, udp_sim):
    sim = udp_sim(ADDRESS % 13, motion="still", probe_period=0)
    with sarnel.open(sim.uri) as card:
        card.preset(0, 777)
    hal = servo(scratch, ["udp:" + ADDRESS % 13])
    hal.wait_ready("sarnel-rt.0.card-ok")
    hal.setp("sarnel-rt.0.max-missed", 2000)
    hal.wait_pin("sarnel-rt.0.counts-x", "777")
    # A start under load may have missed 3 in a row before the setp: begin without a fault.
    hal.setp("sarnel-rt.0.fault-reset", 1)
    hal.wait_pin("sarnel-rt.0.fault", "FALSE")
    hal.setp("sarnel-rt.0.fault-reset", 0)
    before = u32(hal, "sarnel-rt.0.missed")

    sim.pause()
    wait_until(lambda: u32(hal, "sarnel-rt.0.missed-in-a-row") > 0, what="a missed period")
    # One listing, in name order: card-ok and fault are read before missed-in-a-row.
    pins = {name: value for name, (_, _, value) in hal.pins("sarnel-rt.0.").items()}
    if int(pins["sarnel-rt.0.missed-in-a-row"], 0) < 1500:
        assert pins["sarnel-rt.0.fault"] == "FALSE" and pins["sarnel-rt.0.card-ok"] == "TRUE"
    hal.wait_pin("sarnel-rt.0.fault", "TRUE", timeout=20)
    assert u32(hal, "sarnel-rt.0.missed-in-a-row") >= 2000
    assert hal.getp("sarnel-rt.0.card-ok") == "FALSE"
    assert hal.getp("sarnel-rt.0.counts-x") == "777", "the last values are held"
    # The servo thread kept its period: the functions never waited for the silent card.
    assert u32(hal, "sarnel-rt.0.missed") - before >= 2000

    sim.resume()
    hal.wait_pin("sarnel-rt.0.card-ok", "TRUE")
    assert hal.getp("sarnel-rt.0.fault") == "TRUE", "held until fault-reset"
    with sarnel.open(sim.uri) as card:
        card.preset(0, 778)
    hal.wait_pin("sarnel-rt.0.counts-x", "778")
    assert hal.getp("sarnel-rt.0.fault") == "TRUE"
    hal.setp("sarnel-rt.0.fault-reset", 1)
    hal.wait_pin("sarnel-rt.0.fault", "FALSE")
    hal.setp("sarnel-rt.0.fault-reset", 0)
    assert u32(hal, "sarnel-rt.0.missed-in-a-row") == 0


def test_functions_never_wait_their_tmax_after_a_run_with_a_silent_card(scratch, udp_sim):
    sim = udp_sim(ADDRESS % 14, probe_period=0)
    hal = servo(scratch, ["udp:" + ADDRESS % 14])
    hal.wait_ready("sarnel-rt.0.card-ok")
    hal.setp("sarnel-rt.0.max-missed", 100000)
    time.sleep(1)
    sim.pause()
    time.sleep(1)
    sim.resume()
    time.sleep(0.5)
    tmax = {f: int(hal.getp("sarnel-rt.0.%s.tmax" % f)) for f in ("read", "write")}
    print("tmax (ns):", tmax)
    # A wait for the card would last its reply time-out (50 ms) at the least.
    assert all(0 < t < 40_000_000 for t in tmax.values()), tmax


def test_two_cards_with_names(scratch, udp_sim):
    sims = [udp_sim(ADDRESS % n, motion="still", probe_period=0) for n in (15, 16)]
    for sim, count in zip(sims, (111, 222)):
        with sarnel.open(sim.uri) as card:
            card.preset(0, count)
    hal = servo(scratch, ["udp:" + ADDRESS % 15, "udp:" + ADDRESS % 16], names=["mill", "rotary"])
    hal.wait_ready("rotary.card-ok")
    hal.wait_pin("mill.counts-x", "111")
    hal.wait_pin("rotary.counts-x", "222")
    # Margins for a loaded machine: only the stopped card may fault, and neither has yet.
    hal.setp("mill.max-missed", 100000)
    hal.setp("rotary.max-missed", 100)
    for name in ("mill", "rotary"):
        hal.setp(name + ".fault-reset", 1)
        hal.wait_pin(name + ".fault", "FALSE")
        hal.setp(name + ".fault-reset", 0)
    sims[1].pause()
    hal.wait_pin("rotary.fault", "TRUE")
    assert hal.getp("mill.fault") == "FALSE" and hal.getp("mill.card-ok") == "TRUE"
    sims[1].resume()


def press_for(counts, period):
    """The number k of the simulator's press, among its first 100, that latched `counts`."""
    matches = [k for k in range(100) if motion_at(period // 2 + k * period) == tuple(counts)]
    assert len(matches) == 1, "latched %s matches the presses %s" % (counts, matches)
    return matches[0]


def test_probe_events_hold_the_exact_counts_at_the_touch(scratch, udp_sim):
    period = 300
    udp_sim(ADDRESS % 17, probe_period=period)
    hal = servo(scratch, ["udp:" + ADDRESS % 17])
    hal.wait_ready("sarnel-rt.0.card-ok")
    seen = {}
    def three_events():
        pins = hal.steady_pins("sarnel-rt.0.latch")
        count = int(pins["sarnel-rt.0.latch-count"], 0)
        if count:
            seen[count] = tuple(int(pins["sarnel-rt.0.latched-counts-" + a]) for a in "xyz")
        return count >= 3
    wait_until(three_events, timeout=20, what="three probe events")
    # The simulator's motion repeats every 400 presses; the case sees the first few dozen.
    presses = [press_for(counts, period) for _, counts in sorted(seen.items())]
    assert presses == sorted(set(presses)), "each touch once, in order: %s" % presses
    pins = hal.steady_pins("sarnel-rt.0.latched")
    assert float(pins["sarnel-rt.0.latched-x"]) == float(pins["sarnel-rt.0.latched-counts-x"])


@pytest.mark.parametrize("load, says", [
    ("cards=udp:127.0.90.30", "cannot open card udp:127.0.90.30"),
    ("cards=rs485:/dev/ttyUSB0", "rs485:/dev/ttyUSB0: not a udp: card"),
    ("", "no card"),
    ("cards=udp:127.0.90.31 names=a,b", "more names than cards"),
    ("cards=udp:127.0.90.31 names=" + "n" * 27, "is longer than 26 characters"),
    ("cards=udp:127.0.89.300", "cards: 'udp:127.0.89.300' is not udp:ADDRESS[:PORT]"),
    ("cards=tcp:127.0.89.31", "cards: 'tcp:127.0.89.31' is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"),
    ("cards=udp:127.0.90.31 shared=2", "shared=2 for udp:127.0.90.31: give 0 or 1"),
    ("cards=udp:127.0.90.31 shared=0,1", "more shared= values than cards (1 given)"),
])
def test_a_load_that_cannot_serve_fails_and_says_why(scratch, udp_sim, load, says):
    udp_sim(ADDRESS % 31, probe_period=0)
    status, out = run_halrun(scratch, "loadrt sarnel_rt %s\n" % load)
    assert status != 0 and says in out, out


@contextlib.contextmanager
def held_lock(scratch, address):
    """The card lock of udp:ADDRESS held by this process, as another program of ours holds it; yields
    the lock file's path."""
    locks = pathlib.Path(scratch.path) / "sarnel"
    locks.mkdir(exist_ok=True)
    path = locks / ("udp-%s-4000.lock" % address)
    path.touch()
    if os.geteuid() == 0:
        for made in (locks, path):
            os.chown(made, pwd.getpwnam("nobody").pw_uid, -1)
    with open(path, "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held.write("%d\n" % os.getpid())
        held.flush()
        yield path


def test_a_card_another_program_holds_fails_the_load_naming_it(scratch, udp_sim):
    udp_sim(ADDRESS % 32, probe_period=0)
    with held_lock(scratch, ADDRESS % 32) as path:
        status, out = run_halrun(scratch, "loadrt sarnel_rt cards=udp:%s\n" % (ADDRESS % 32))
    assert status != 0 and "udp:%s is in use by process %d" % (ADDRESS % 32, os.getpid()) in out, out
    assert "give shared=1 to only read it" in out, out
    # Once it is free, the card loads, and the module holds the lock while loaded.
    hal = servo(scratch, ["udp:" + ADDRESS % 32])
    hal.wait_ready("sarnel-rt.0.card-ok")
    with open(path) as probe:
        with pytest.raises(BlockingIOError):
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)


def test_a_shared_card_loads_on_a_held_card_and_writes_nothing_nor_takes_its_events(scratch, udp_sim):
    address = "127.0.89.10"
    sim = udp_sim(address, motion="still", probe_period=200)
    with held_lock(scratch, address):
        # The second card is driven as usual: its hint names it.
        status, out = run_halrun(scratch, "loadrt sarnel_rt cards=udp:%s,udp:%s shared=1\n" % (address, address))
        assert status != 0 and "give shared=0,1 to only read it" in out, out
        hal = servo(scratch, ["udp:" + address], shared=[1])
        hal.wait_ready("sarnel-rt.0.card-ok")
        with sarnel.open(sim.uri) as card:
            card.preset(0, 4242)
            hal.wait_pin("sarnel-rt.0.counts-x", "4242")
            hal.setp("sarnel-rt.0.output-03", 1)
            wait_until(lambda: (card.status() & sarnel.STATUS_LATCHED_ALL) == sarnel.STATUS_LATCHED_ALL,
                       what="a press latched")
            # Many periods see the latch set and the output asked for.
            seen = sim.log().count("read latch status")
            wait_until(lambda: sim.log().count("read latch status") > seen + 300, what="300 periods more")
            assert (card.status() & sarnel.STATUS_LATCHED_ALL) == sarnel.STATUS_LATCHED_ALL, "the latch left set"
            assert card.outputs == 0
        log = sim.log()
        for request in ("get latch value", "reset latch flag", "write output"):
            assert request not in log
        pins = hal.steady_pins("sarnel-rt.0.latch")
        assert int(pins["sarnel-rt.0.latch-count"], 0) == 0
        assert pins["sarnel-rt.0.latched-counts-x"] == "0"


def test_example_feeds_joint_0_from_the_card(scratch, udp_sim):
    sim = udp_sim(ADDRESS % 18, motion="still", probe_period=0)
    with sarnel.open(sim.uri) as card:
        card.preset(0, 5000)
    with open(os.path.join(EXAMPLES, "sarnel_rt.hal")) as f:
        text = f.read().replace("udp:192.168.0.100", "udp:" + ADDRESS % 18)
    hal = Hal(scratch, text)
    hal.wait_ready("joint.0.motor-pos-fb")
    wait_until(lambda: hal.getf("joint.0.motor-pos-fb") == 2.5, what="joint 0 at 5000 / 2000")
