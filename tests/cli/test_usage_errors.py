# Bad command lines: one line naming the problem plus the hint, exit status 2, and nothing sent
# (the simulated card's log shows no request).
import os

import pytest

from conftest import run, tool_env

PROJECT_VERSION = os.environ["SARNEL_PROJECT_VERSION"]

ADDRESS = "127.0.4.5"
HINT = "Try 'sarnel --help'.\n"

# (arguments, SARNEL_CARD or None, the first line of standard error)
CASES = [
    ([], None, "sarnel: no command given"),
    (["--json"], None, "sarnel: no command given"),
    (["--bogus"], None, "sarnel: unrecognized option '--bogus'"),
    (["--udp", ADDRESS, "bogus"], None, "sarnel: 'bogus' is not a command"),
    (["--udp", ADDRESS, "read", "--bogus"], None, "sarnel: unrecognized option '--bogus'"),
    (["--udp", ADDRESS, "firmware", "5"], None, "sarnel: unexpected argument '5'"),
    (["--udp", "300.1.1.1", "read"], None, "sarnel: '300.1.1.1' is not an IPv4 address"),
    (["--udp=localhost", "read"], None, "sarnel: 'localhost' is not an IPv4 address"),
    (["read"], None, "sarnel: no card given: use --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD"),
    (["read"], "", "sarnel: no card given: use --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD"),
    (["read"], "tcp:" + ADDRESS, f"sarnel: SARNEL_CARD='tcp:{ADDRESS}' is neither udp:ADDRESS nor rs485:DEVICE[@BAUD]"),
    (["read"], "udp:1.2.3", "sarnel: '1.2.3' is not an IPv4 address"),
    (["read"], "rs485:/dev/null@fast", "sarnel: SARNEL_CARD baud rate: 'fast' is not a whole number from 50 to 4000000"),
    (["--udp", ADDRESS, "--rs485", "/dev/null", "read"], None, "sarnel: --udp and --rs485 exclude each other"),
    (["--udp", ADDRESS, "--baud", "9600", "read"], None, "sarnel: --baud needs --rs485 DEVICE"),
    (["--udp", ADDRESS, "read", "--resolution", "7"], None,
     "sarnel: --resolution: '7' is not 50, 20, 10, 5 or 1 (units of 0.0001 mm)"),
    (["--udp", ADDRESS, "preset", "w", "5"], None, "sarnel: 'w' is not an axis (x, y, z or 0 to 2)"),
    (["--udp", ADDRESS, "preset", "3", "5"], None, "sarnel: '3' is not an axis (x, y, z or 0 to 2)"),
    (["--udp", ADDRESS, "preset", "x", "2147483648"], None,
     "sarnel: COUNT: '2147483648' is not a whole number from -2147483648 to 2147483647"),
    (["--udp", ADDRESS, "preset", "x"], None, "sarnel: count is required"),
    (["--udp", ADDRESS, "out", "9", "on"], None, "sarnel: output: '9' is not a whole number from 1 to 8"),
    (["--udp", ADDRESS, "out", "1", "maybe"], None, "sarnel: output level: 'maybe' is neither off nor on"),
    (["--udp", ADDRESS, "out", "1"], None, "sarnel: out takes no arguments, or N on|off"),
    (["--udp", ADDRESS, "out", "1", "on", "--port", "3"], None, "sarnel: out N on|off and --port exclude each other"),
    (["--udp", ADDRESS, "out", "--port", "256"], None, "sarnel: --port: '256' is not a whole number from 0 to 255"),
    (["--udp", ADDRESS, "light", "1"], None, "sarnel: light takes no arguments, CH LEVEL, or five levels"),
    (["--udp", ADDRESS, "light", "6", "10"], None, "sarnel: channel: '6' is not a whole number from 1 to 5"),
    (["--udp", ADDRESS, "light", "1", "256"], None, "sarnel: level: '256' is not a whole number from 0 to 255"),
    (["--udp", ADDRESS, "light", "1", "2", "3", "4", "x"], None,
     "sarnel: level 5: 'x' is not a whole number from 0 to 255"),
    (["--udp", ADDRESS, "led", "bright"], None, "sarnel: led: 'bright' is neither off nor on"),
    (["--udp", ADDRESS, "probe-logic", "nx"], None, "sarnel: probe-logic: 'nx' is neither no nor nc"),
    (["--udp", ADDRESS, "ez", "x", "mid"], None, "sarnel: ez: 'mid' is neither low nor high"),
    (["--udp", ADDRESS, "debounce", "1001"], None, "sarnel: debounce: '1001' is not a whole number from 0 to 1000"),
    (["--udp", ADDRESS, "trigger-mode", "-1"], None,
     "sarnel: trigger-mode: '-1' is not a whole number from 0 to 255"),
    (["--udp", ADDRESS, "log", "--rate", "0"], None, "sarnel: --rate: '0' is not a number from 0.01 to 100000"),
    (["--udp", ADDRESS, "log", "--count", "0"], None,
     "sarnel: --count: '0' is not a whole number from 1 to 1000000000000"),
    (["--udp", ADDRESS, "log", "--count", "5", "--duration", "1"], None, "sarnel: --count excludes --duration"),
    (["--udp", ADDRESS, "log", "--format", "xml"], None, "sarnel: --format: 'xml' is neither csv nor jsonl"),
    (["--udp", ADDRESS, "watch", "--interval", "5"], None,
     "sarnel: --interval: '5' is not a whole number from 10 to 60000"),
    (["--udp", ADDRESS, "latch", "--timeout", "5"], None, "sarnel: --timeout requires --wait"),
    (["--udp", ADDRESS, "search", "all", "--wait", "--timeout", "0"], None,
     "sarnel: --timeout: '0' is not a number from 0.01 to 1e+06"),
    (["--udp", ADDRESS, "set-ip", "10.0.0.1", "255.0.0.0", "10.0.0.300", "--yes"], None,
     "sarnel: '10.0.0.300' is not an IPv4 address"),
    (["--udp", ADDRESS, "set-ip", "10.0.0.1", "255.0.0.0", "10.0.0.254"], None,
     f"sarnel: set-ip would give the card at {ADDRESS} the address 10.0.0.1, mask 255.0.0.0 and gateway "
     "10.0.0.254; add --yes to do it"),
    (["--udp", ADDRESS, "reset"], None, f"sarnel: reset would reset the card at {ADDRESS}; add --yes to do it"),
]


def test_usage_errors_name_the_problem_and_send_nothing(start_sim):
    sim = start_sim("--udp", ADDRESS, "--motion", "still")
    for args, card, first_line in CASES:
        env = tool_env() if card is None else tool_env(SARNEL_CARD=card)
        status, out, err = run(args, env=env)
        assert (status, out, err) == (2, "", first_line + "\n" + HINT), args
    # Before the read's own requests (init, then get encoder) the log holds nothing.
    assert [line.split(": ", 2)[2] for line in sim.requests_after_a_read(["--udp", ADDRESS])] == ["0xF0 init (32 bytes)"]


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["read", "--help"], ["log", "-h"], ["watch", "--help"]])
def test_help_goes_to_standard_output(args):
    status, out, err = run(args)
    assert (status, err) == (0, "")
    usage = "Usage: sarnel " + (args[0] + " " if args[0][0] != "-" else "")
    assert usage in out, out


def test_every_command_has_help():
    status, out, _ = run(["--help"])
    commands = out.split("Commands:\n")[1].split("\n\n")[0].split("\n")
    names = [line.split()[0] for line in commands if line.strip()]
    assert set(names) == {"read", "watch", "log", "latch", "preset", "search", "cancel", "out", "in", "light", "led",
                          "probe-logic", "ez", "debounce", "trigger-mode", "firmware", "set-ip", "reset"}
    for name in names:
        status, out, err = run([name, "--help"])
        assert (status, err) == (0, ""), name
        assert out.splitlines()[1].startswith(f"Usage: sarnel {name}"), out


def test_version():
    status, out, err = run(["--version"])
    assert (status, out, err) == (0, f"sarnel {PROJECT_VERSION}\n", "")

