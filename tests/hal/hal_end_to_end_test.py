# sarnel-hal under halrun against sarnel-cardsim: pins follow the card, outputs, probe events, lost and back.
import os
import re
import shutil
import signal
import subprocess
import time

import pytest

from hal_plant import SARNEL_HAL, Hal, press_index, wait_until
from man_pins import manual_pins
from x_window import end_window

MANPAGE = os.environ.get("SARNEL_HAL_MANPAGE", "")
EXAMPLES = os.environ.get("SARNEL_HAL_EXAMPLES", "")


def session(scratch, *cards, rate=200, extra="", more=()):
    card_args = " ".join("--card " + c for c in cards)
    text = "loadusr -Wn sarnel %s %s --rate %d %s\n%s" % (SARNEL_HAL, card_args, rate, " ".join(more), extra)
    return Hal(scratch, text)


def ended(pid):
    return not os.path.exists("/proc/%d" % pid) or "zombie" in open("/proc/%d/status" % pid).read()


def stop_component(hal, signum):
    """Sends `signum` to sarnel-hal and waits until it has left HAL and ended."""
    pid = hal.component_pid("sarnel")
    assert pid
    os.kill(pid, signum)
    wait_until(lambda: hal.component_pid("sarnel") is None, 5, "the component to leave HAL")
    wait_until(lambda: ended(pid), 5, "the component to end")


def session_processes(group):
    """The live processes of the process group `group`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            found.append(int(entry))
    return found


def test_pins_follow_the_card(scratch, udp_sim):
    udp_sim("127.0.60.1", motion="still", probe_period=0)
    hal = session(scratch, "udp:127.0.60.1")
    hal.wait_ready("sarnel.0.card-ok")
    hal.wait_pin("sarnel.0.card-ok", "TRUE")

    # Every pin, with its type and direction, as the manual lists them.
    shown = {name[len("sarnel.0."):]: (t, d) for name, (t, d, _) in hal.pins("sarnel.0.").items()}
    assert shown == manual_pins(MANPAGE)

    for axis, count in zip("xyz", (1000, -2000, 30)):
        hal.setp("sarnel.0.preset-" + axis, count)
    hal.setp("sarnel.0.preset-trigger", 1)
    hal.wait_pin("sarnel.0.counts-x", "1000")
    assert hal.getp("sarnel.0.counts-y") == "-2000"
    assert hal.getp("sarnel.0.counts-z") == "30"
    assert hal.getf("sarnel.0.position-y") == -2000.0

    # Scales divide the positions; 0 divides by 1 (with a warning), as LinuxCNC's encoder does.
    hal.setp("sarnel.0.position-scale-x", 4)
    hal.setp("sarnel.0.position-scale-y", -0.5)
    hal.setp("sarnel.0.position-scale-z", 0)
    wait_until(lambda: hal.getf("sarnel.0.position-x") == 250.0, what="position-x 250")
    wait_until(lambda: hal.getf("sarnel.0.position-y") == 4000.0, what="position-y 4000")
    assert hal.getf("sarnel.0.position-z") == 30.0
    wait_until(lambda: "position-scale-z is 0" in hal.log(), what="the scale warning")

    # A second preset needs a new rising edge.
    hal.setp("sarnel.0.preset-x", 5)
    time.sleep(0.2)
    assert hal.getp("sarnel.0.counts-x") == "1000"
    hal.setp("sarnel.0.preset-trigger", 0)
    time.sleep(0.05)
    hal.setp("sarnel.0.preset-trigger", 1)
    hal.wait_pin("sarnel.0.counts-x", "5")

    # The simulator's inputs walk one lit bit along the 16.
    inputs = hal.steady_pins("sarnel.0.input-")
    assert len(inputs) == 16 and list(inputs.values()).count("TRUE") == 1, inputs
    assert hal.getb("sarnel.0.card-ok")
    assert hal.getf("sarnel.0.data-age") < 0.5
    assert hal.getp("sarnel.0.errors") == "0"
    assert hal.getp("sarnel.0.latch-count") == "0"


def test_outputs_switch_the_simulators_outputs(scratch, udp_sim):
    sim = udp_sim("127.0.60.2", probe_period=0)
    hal = session(scratch, "udp:127.0.60.2")
    hal.wait_ready("sarnel.0.card-ok")
    hal.wait_pin("sarnel.0.card-ok", "TRUE")
    hal.setp("sarnel.0.output-03", 1)
    hal.setp("sarnel.0.output-08", 1)
    wait_until(lambda: "write output port: bits 0x84" in sim.log(), what="outputs 3 and 8 on the card")
    hal.setp("sarnel.0.output-03", 0)
    wait_until(lambda: "write output port: bits 0x80" in sim.log(), what="output 3 off on the card")
    # Confirmed: each write was read back, and none failed.
    assert "read output port" in sim.log()
    assert hal.getp("sarnel.0.errors") == "0"

    # A card that restarted has its outputs off: the poll reads them and writes them again.
    sim.stop()
    again = udp_sim("127.0.60.2", probe_period=0)
    wait_until(lambda: "write output port: bits 0x80" in again.log(), what="output 8 on the restarted card")
    assert "outputs 0x00 on the card instead of 0x80" in hal.log()


def test_probe_events_step_with_latch_ack_none_lost_at_a_slow_reader(scratch, udp_sim):
    period = 100
    udp_sim("127.0.60.3", probe_period=period)
    hal = session(scratch, "udp:127.0.60.3", extra="net ack sarnel.0.latch-ack\n")
    hal.wait_ready("sarnel.0.card-ok")
    # Events taken before the HAL file's net step one per poll; from the net on, the event shown is
    # held and the others queue while nobody acknowledges.
    wait_until(lambda: "sarnel.0.latch-ack" in hal.halcmd("show", "sig", "ack").stdout, what="the net on latch-ack")
    wait_until(lambda: int(hal.getp("sarnel.0.latch-count")) >= 1, what="a probe event")
    time.sleep(0.05)  # polls after the net
    held = hal.getp("sarnel.0.latch-count")
    time.sleep(1.5)
    assert hal.getp("sarnel.0.latch-count") == held
    first = int(held)

    presses = []
    for n in range(first, first + 15):
        latched = hal.steady_pins("sarnel.0.latched-")
        presses.append(press_index([int(float(latched["sarnel.0.latched-" + a])) for a in "xyz"], period))
        hal.sets("ack", 1)
        hal.wait_pin("sarnel.0.latch-count", str(n + 1))
        hal.sets("ack", 0)
        time.sleep(0.02)  # several polls see the falling edge
    # One step per press, in order, from the first press taken on.
    assert presses == list(range(presses[0], presses[0] + len(presses)))
    assert hal.getp("sarnel.0.errors") == "0"


def test_probe_events_one_per_poll_without_latch_ack(scratch, udp_sim):
    period = 100
    udp_sim("127.0.60.4", probe_period=period)
    hal = session(scratch, "udp:127.0.60.4")
    hal.wait_ready("sarnel.0.card-ok")
    wait_until(lambda: int(hal.getp("sarnel.0.latch-count")) >= 2, what="two probe events")

    def reading():
        pins = hal.steady_pins("sarnel.0.lat")
        counts = [int(float(pins["sarnel.0.latched-" + a])) for a in "xyz"]
        return int(pins["sarnel.0.latch-count"], 0), press_index(counts, period)  # shown in hex

    first_count, first_press = reading()
    wait_until(lambda: reading()[1] - first_press >= 8, 20, "8 more presses")
    last_count, last_press = reading()
    assert last_count - first_count == last_press - first_press


def test_card_lost_and_back(scratch, udp_sim):
    sim = udp_sim("127.0.60.5", motion="still", probe_period=0)
    hal = session(scratch, "udp:127.0.60.5", more=["--reply-timeout", "20", "--retries", "2"])
    hal.wait_ready("sarnel.0.card-ok")
    hal.wait_pin("sarnel.0.card-ok", "TRUE")
    hal.setp("sarnel.0.preset-x", 777)
    hal.setp("sarnel.0.preset-trigger", 1)
    hal.wait_pin("sarnel.0.counts-x", "777")

    beat = hal.getp("sarnel.0.heartbeat")
    wait_until(lambda: hal.getp("sarnel.0.heartbeat") != beat, what="a heartbeat")

    sim.pause()
    hal.wait_pin("sarnel.0.card-ok", "FALSE")
    # The heartbeat tells a component that polls a lost card from one that stopped.
    beat = hal.getp("sarnel.0.heartbeat")
    wait_until(lambda: hal.getp("sarnel.0.heartbeat") != beat, what="a heartbeat while the card is lost")
    first_age = hal.getf("sarnel.0.data-age")
    time.sleep(0.5)
    assert hal.getf("sarnel.0.data-age") > first_age + 0.3
    assert hal.getp("sarnel.0.counts-x") == "777"  # held
    assert int(hal.getp("sarnel.0.errors")) > 0

    sim.resume()
    hal.wait_pin("sarnel.0.card-ok", "TRUE")
    wait_until(lambda: hal.getf("sarnel.0.data-age") < 0.5, what="fresh data")
    assert hal.getp("sarnel.0.counts-x") == "777"
    log = hal.log()
    # Lost after --lost-after (3) failed polls, each waiting --reply-timeout, --retries times again.
    assert "card sarnel.0 is lost after 3 failed polls in a row: poll udp:127.0.60.5: no reply (20 ms, 2 retries)" \
        in log, log
    assert "card sarnel.0 (udp:127.0.60.5) is back" in log


def test_two_cards_one_absent_at_start(scratch, udp_sim):
    udp_sim("127.0.60.6", motion="still", probe_period=0)
    hal = session(scratch, "udp:127.0.60.6", "right=udp:127.0.60.7",
                  more=["--reply-timeout", "20"])
    hal.wait_ready("right.card-ok")
    hal.wait_pin("sarnel.0.card-ok", "TRUE")
    assert not hal.getb("right.card-ok")
    wait_until(lambda: int(hal.getp("right.errors")) > 0, what="failed opening attempts")
    assert hal.getf("sarnel.0.data-age") < 0.5  # the absent card delays nothing of the other
    assert "sarnel.1.card-ok" not in hal.pins("sarnel.1")
    # A second sarnel-hal on a card the first holds is refused before it joins HAL, naming the
    # holder; given --shared it only reads the card, and HAL refuses a second component "sarnel".
    pid = hal.component_pid("sarnel")
    second = subprocess.run([SARNEL_HAL, "--card", "udp:127.0.60.7"], capture_output=True, text=True,
                            env=hal.env, timeout=20)
    assert second.returncode == 1 and "udp:127.0.60.7 is in use by process %d" % pid in second.stderr, \
        second.stderr
    second = subprocess.run([SARNEL_HAL, "--shared", "--card", "udp:127.0.60.7"], capture_output=True, text=True,
                            env=hal.env, timeout=20)
    assert second.returncode == 1 and "cannot join HAL as 'sarnel'" in second.stderr, second.stderr

    udp_sim("127.0.60.7", motion="still", probe_period=0)
    hal.wait_pin("right.card-ok", "TRUE")
    for name, count in (("sarnel.0", 11), ("right", 22)):
        hal.setp(name + ".preset-x", count)
        hal.setp(name + ".preset-trigger", 1)
    hal.wait_pin("sarnel.0.counts-x", "11")
    hal.wait_pin("right.counts-x", "22")
    assert hal.getp("sarnel.0.errors") == "0"


def test_rs485_card_absent_at_start_is_polled_at_the_capped_rate(scratch, cardsim):
    link = os.path.join(scratch.path, "ttySIM")
    hal = session(scratch, "rs485:" + link, rate=1000)
    hal.wait_ready("sarnel.0.card-ok")
    m = re.search(r"warning: --rate 1000 is above the \d+ samples per second that rs485:\S+ can give; "
                  r"polling at (\d+) Hz", hal.log())
    assert m, hal.log()
    capped = int(m.group(1))
    assert 0 < capped < 1000
    # Each poll tries to open the missing device once, and fails at once: a poll count.
    wait_until(lambda: int(hal.getp("sarnel.0.errors")) > 0, what="failed opening attempts")
    before = int(hal.getp("sarnel.0.errors"))
    time.sleep(1.0)
    assert int(hal.getp("sarnel.0.errors")) - before < 2 * capped
    assert not hal.getb("sarnel.0.card-ok")

    cardsim(udp=None, rs485=link, motion="still", probe_period=0)
    hal.wait_pin("sarnel.0.card-ok", "TRUE")
    errors = hal.getp("sarnel.0.errors")
    hal.setp("sarnel.0.preset-z", -4321)
    hal.setp("sarnel.0.preset-trigger", 1)
    hal.wait_pin("sarnel.0.counts-z", "-4321")
    assert hal.getp("sarnel.0.errors") == errors


@pytest.mark.parametrize("address, signum", [
    ("127.0.60.8", signal.SIGTERM),
    ("127.0.60.9", signal.SIGINT),
    ("127.0.95.8", signal.SIGHUP),
], ids=["SIGTERM", "SIGINT", "SIGHUP"])
def test_stop_signal_removes_the_pins(scratch, udp_sim, address, signum):
    udp_sim(address, probe_period=0)
    hal = Hal(scratch, "")  # HAL alone: the component is started here, to see its exit status
    component = subprocess.Popen([SARNEL_HAL, "--card", "udp:" + address], env=hal.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        hal.wait_ready("sarnel.0.card-ok")
        hal.wait_pin("sarnel.0.card-ok", "TRUE")
        component.send_signal(signum)
        assert component.wait(20) == 0
    finally:
        if component.poll() is None:
            component.kill()
            component.wait()
    assert hal.pins("sarnel") == {}
    assert hal.component_pid("sarnel") is None


@pytest.mark.parametrize("address, choice, written_off", [
    ("127.0.95.1", [], False),
    ("127.0.95.2", ["--outputs-on-exit", "keep"], False),
    ("127.0.95.3", ["--outputs-on-exit=off"], True),
], ids=["default", "keep", "off"])
def test_outputs_at_a_clean_end(scratch, udp_sim, address, choice, written_off):
    sim = udp_sim(address, probe_period=0)
    hal = session(scratch, "udp:" + address, more=choice)
    hal.wait_ready("sarnel.0.card-ok")
    hal.wait_pin("sarnel.0.card-ok", "TRUE")
    hal.setp("sarnel.0.output-03", 1)
    hal.setp("sarnel.0.output-05", 1)
    wait_until(lambda: "write output port: bits 0x14" in sim.log(), what="outputs 3 and 5 on the card")
    stop_component(hal, signal.SIGTERM)

    def written_since():  # the card's writes since outputs 3 and 5 (the start wrote 0x00 too)
        return sim.log().split("bits 0x14", 1)[1]

    if written_off:
        wait_until(lambda: "write output port: bits 0x00" in written_since(), what="the outputs written off")
        assert "outputs written off" in hal.log()
    else:
        assert "write output port" not in written_since()


@pytest.mark.parametrize("card, problem", [
    ("udp:300.1.1.1", "300 is above 255"),
    ("rs485:/dev/x@0", "rs485:DEVICE[@BAUD]"),
    ("udp:10.0.0.5:0", "udp:ADDRESS[:PORT]"),
    ("tcp:1.2.3.4", "is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"),
    ("dro=udp:1.2.3", "udp:ADDRESS[:PORT]"),
])
def test_a_bad_card_text_is_a_usage_error(card, problem):
    # Refused when the options are read, before HAL is joined or anything is sent.
    p = subprocess.run([SARNEL_HAL, "--card", card], capture_output=True, text=True, timeout=20)
    uri = card.split("=", 1)[-1]
    assert p.returncode == 2, p.stderr
    assert p.stderr.startswith("sarnel-hal: --card: '%s' " % uri) and problem in p.stderr, p.stderr
    assert "Try 'sarnel-hal --help'." in p.stderr


def test_command_line_errors_and_no_hal():
    # The old name of --reply-timeout still works, with one warning however often it is given.
    p = subprocess.run([SARNEL_HAL, "--timeout", "20", "--timeout", "30", "--card", "udp:1.2.3.4", "--rate", "0"],
                       capture_output=True, text=True, timeout=20)
    assert p.returncode == 2 and "--rate: '0'" in p.stderr
    assert p.stderr.count("--timeout is the old name of --reply-timeout") == 1, p.stderr
    # A device that is no serial port is not mended by waiting: a failure at the start, before HAL.
    p = subprocess.run([SARNEL_HAL, "--card", "rs485:/dev/null", "--rate", "50"], capture_output=True, text=True, timeout=20)
    assert (p.returncode, p.stderr) == (
        1, "sarnel-hal: open rs485:/dev/null: not a serial port: Inappropriate ioctl for device\n")
    p = subprocess.run([SARNEL_HAL, "--help"], capture_output=True, text=True, timeout=20)
    assert p.returncode == 0 and "--card [NAME=]URI" in p.stdout
    p = subprocess.run([SARNEL_HAL, "--version"], capture_output=True, text=True, timeout=20)
    assert p.returncode == 0 and re.fullmatch(r"sarnel-hal \d+\.\d+\.\d+\n", p.stdout)


def test_shared_only_reads(scratch, udp_sim):
    sim = udp_sim("127.0.95.9", probe_period=100)
    hal = session(scratch, "udp:127.0.95.9", more=["--shared"])
    hal.wait_ready("sarnel.0.card-ok")
    hal.wait_pin("sarnel.0.card-ok", "TRUE")
    hal.setp("sarnel.0.output-01", 1)
    hal.setp("sarnel.0.preset-x", 5)
    hal.setp("sarnel.0.preset-trigger", 1)
    wait_until(lambda: "preset-trigger with --shared: nothing preset" in hal.log(), what="the refused preset")
    # The probe presses every 100 ms; none is taken, and nothing is written.
    wait_until(lambda: sim.log().count("get encoder") > 50, what="polls")
    assert hal.getp("sarnel.0.latch-count") == "0"
    for request in ("write output", "set encoder", "reset latch flag", "get latch value"):
        assert request not in sim.log(), request


needs_x = pytest.mark.skipif(not shutil.which("xvfb-run"), reason="xvfb-run (Debian xvfb) is not installed")


def start_example(scratch, udp_sim, address):
    """The example HAL file and panel, run as its README says (halrun FILE), under xvfb-run."""
    udp_sim(address, motion="still", probe_period=0)
    with open(os.path.join(EXAMPLES, "sarnel.hal")) as f:
        text = f.read().replace("udp:192.168.0.100", "udp:" + address)
    for name in ("sarnel-panel.xml", "wait-panel.sh"):
        shutil.copy(os.path.join(EXAMPLES, name), scratch.path)
    hal = Hal(scratch, text, wrapper=["xvfb-run", "-a"], interactive=False)
    # The panel makes its pins one by one, alive the last, and the HAL file nets them once the
    # panel is ready.
    hal.wait_ready("sarnel-panel.alive", timeout=60)
    hal.wait_pin("sarnel-panel.alive", "TRUE")
    return hal


@needs_x
def test_example_panel_shows_the_card_and_its_watchdog(scratch, udp_sim):
    hal = start_example(scratch, udp_sim, "127.0.95.4")
    hal.wait_pin("sarnel-panel.card-ok", "TRUE")
    hal.setp("sarnel.0.preset-y", 1234)
    hal.setp("sarnel.0.preset-trigger", 1)
    hal.wait_pin("sarnel-panel.position-y", "1234")
    inputs = {n: v for n, (_, _, v) in hal.pins("sarnel-panel.input-").items()}
    assert len(inputs) == 16

    # Killed, the component cannot clean up: its pins hold, card-ok true among them, and only
    # the watchdog on the heartbeat tells.
    os.kill(hal.component_pid("sarnel"), signal.SIGKILL)
    hal.wait_pin("sarnel-panel.alive", "FALSE")
    assert hal.getp("sarnel-panel.card-ok") == "TRUE"

    end_window(hal.component_pid("sarnel-panel"), "sarnel-panel", "close")
    assert hal.proc.wait(30) == 0, hal.log()


@needs_x
@pytest.mark.parametrize("address, how", [
    ("127.0.95.5", "close"),
    ("127.0.95.6", "kill"),
    ("127.0.95.7", "SIGTERM"),
    ("127.0.95.10", "Ctrl-C"),
], ids=["window-closed", "x-connection-broken", "SIGTERM", "Ctrl-C"])
def test_example_ends_with_its_panel(scratch, udp_sim, address, how):
    hal = start_example(scratch, udp_sim, address)
    component = hal.component_pid("sarnel")
    panel = hal.component_pid("sarnel-panel")
    if how == "SIGTERM":
        os.kill(panel, signal.SIGTERM)
    elif how == "Ctrl-C":
        os.killpg(hal.proc.pid, signal.SIGINT)  # a terminal's Ctrl-C: the whole foreground group
    else:
        end_window(panel, "sarnel-panel", how)
    # halrun then unloads everything: sarnel-hal ends cleanly, and nothing of the session stays.
    status = hal.proc.wait(30)
    assert status == (-signal.SIGINT if how == "Ctrl-C" else 0), hal.log()  # xvfb-run's sh dies of it
    wait_until(lambda: not session_processes(hal.proc.pid), 30, "the session's programs to end")
    assert ended(component)
