# The tool over RS485 on the simulator's pseudo-terminal: readings, refusals (3), check errors (4),
# the commands the link lacks (2, nothing sent), and devices that cannot be opened (1).
import errno
import fcntl
import json
import os

import pytest

from conftest import requests_after_a_read, run, tool_env

STATUS_IDLE = "status 0x00000000  latched -  probe off  searching -  found -\n"


@pytest.fixture
def card(start_sim, scratch):
    def start(**faults):
        link = os.path.join(scratch, "card")
        sim = start_sim(rs485=link, motion="still", probe_period=0, **faults)
        return sim, link
    return start


def test_commands_over_rs485(card):
    sim, link = card()
    steps = [
        (["read"], "X 0  Y 0  Z 0\n" + STATUS_IDLE),
        (["preset", "x", "-7"], ""),
        (["--json", "read"], '{"x":-7,"y":0,"z":0,"status":0,"latched":[false,false,false],"probe":false,'
                             '"searching":[false,false,false],"found":[false,false,false]}\n'),
        (["out", "2", "on"], ""),
        (["out"], "outputs 0x02: 1 OFF 2 ON 3 OFF 4 OFF 5 OFF 6 OFF 7 OFF 8 OFF\n"),
        (["light", "5", "9"], ""),
        (["--json", "light"], '{"levels":[0,0,0,0,9]}\n'),
        (["--json", "latch"], '{"x":0,"y":0,"z":0,"extra":[0,0,0]}\n'),
        (["led", "on"], ""),
        (["debounce", "500"], ""),
    ]
    for args, expected in steps:
        assert run(["--rs485", link] + args) == (0, expected, ""), args
    status, out, err = run(["log", "--count", "3"], env=tool_env(SARNEL_CARD=f"rs485:{link}@115200"))
    assert status == 0, err
    assert [line.split(",")[1:] for line in out.splitlines()][0] == ["x", "y", "z", "status", "time"]
    assert [line.split(",")[1:5] for line in out.splitlines()[1:]] == [["-7", "0", "0", "0"]] * 3
    # The search of all three axes is three requests over RS485, one per axis.
    status, out, err = run(["--rs485", link, "search", "all", "--wait", "--timeout", "30"])
    assert (status, err) == (0, "") and out.endswith("searching -  found X Y Z\n"), out


def test_a_refused_preset_exits_3(card):
    sim, link = card(refuse=1)
    assert run(["--rs485", link, "preset", "y", "5"]) == (3, "", f"sarnel: preset to rs485:{link}: refused by the card\n")


def test_a_check_error_exits_4(card):
    sim, link = card(corrupt=1)
    status, out, err = run(["--rs485", link, "read"])
    assert (status, out) == (4, "")
    assert err == f"sarnel: open rs485:{link}: reply failed its check\n"


@pytest.mark.parametrize("args", [["firmware"], ["set-ip", "10.0.0.1", "255.0.0.0", "10.0.0.254", "--yes"],
                                  ["reset", "--yes"], ["cancel", "x"], ["ez", "x", "low"]])
def test_commands_without_an_rs485_form_send_only_the_open(card, args):
    sim, link = card()
    status, out, err = run(["--rs485", link] + args)
    name = args[0]
    assert (status, out, err) == (2, "", f"sarnel: {name} is not available over RS485\nTry 'sarnel {name} --help'.\n")
    # What the link has is the card API's to say, once the card is open: only its init went out.
    requests = [line.split(": ", 1)[1] for line in requests_after_a_read(sim, ["--rs485", link])]
    assert [r for r in requests if "opening sequence" not in r] == ["rs485: 0xF0 init card"] * 2, requests


def test_a_busy_or_missing_device_exits_1(card, scratch):
    sim, link = card()
    with open(link, "rb+", buffering=0) as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        assert run(["--rs485", link, "read"]) == (1, "", f"sarnel: open rs485:{link}: device busy: "
                                                         f"{os.strerror(errno.EWOULDBLOCK)}\n")
    # The OS's reason follows the library's words.
    missing = os.path.join(scratch, "missing")
    assert run(["--rs485", missing, "read"]) == (1, "", f"sarnel: open rs485:{missing}: cannot open the link: "
                                                        "No such file or directory\n")
    assert run(["--rs485", "/dev/null", "read"]) == (1, "", "sarnel: open rs485:/dev/null: not a serial port: "
                                                            "Inappropriate ioctl for device\n")
