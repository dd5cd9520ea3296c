# Bad command lines: one line naming the problem plus the hint, exit status 2, and nothing sent
# (the simulated card's log shows no request).
import os
import re

import pytest

from conftest import requests_after_a_read, run, tool_env

PROJECT_VERSION = os.environ["SARNEL_PROJECT_VERSION"]

ADDRESS = "127.0.24.5"
COMMANDS = {"read", "watch", "log", "latch", "preset", "search", "cancel", "out", "in", "light", "led", "probe-logic",
            "ez", "debounce", "trigger-mode", "firmware", "set-ip", "reset"}


def hint(args):
    """The help a usage error points at: the command's, once a command was given."""
    command = next((a for a in args if a in COMMANDS), None)
    return f"Try 'sarnel {command} --help'.\n" if command else "Try 'sarnel --help'.\n"


# (arguments, SARNEL_CARD or None, the first line of standard error)
CASES = [
    ([], None, "sarnel: no command given"),
    (["--json"], None, "sarnel: no command given"),
    (["--bogus"], None, "sarnel: unrecognized option '--bogus'"),
    (["--udp", ADDRESS, "bogus"], None, "sarnel: 'bogus' is not a command"),
    (["--udp", ADDRESS, "read", "--bogus"], None, "sarnel: unrecognized option '--bogus'"),
    (["--udp", ADDRESS, "firmware", "5"], None, "sarnel: unexpected argument '5'"),
    # Each card's uri is the library's to check (sarnel_uri_check), all of them before any card is opened,
    # and the refusal says what is wrong.
    (["--udp", "300.1.1.1", "read"], None, "sarnel: --udp: 'udp:300.1.1.1' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves): 300 is above 255"),
    (["--udp=10.0.0.5:4000:1", "read"], None, "sarnel: --udp: 'udp:10.0.0.5:4000:1' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves): the port '4000:1' is not 1 to 65535"),
    (["read"], None, "sarnel: no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD"),
    (["read"], "", "sarnel: no card given: use --card URI, --udp ADDRESS, --rs485 DEVICE or SARNEL_CARD"),
    (["read"], "tcp:" + ADDRESS,
     f"sarnel: SARNEL_CARD: 'tcp:{ADDRESS}' is neither udp:ADDRESS[:PORT] nor rs485:DEVICE[@BAUD]"),
    (["read"], f"udp:{ADDRESS}:65536", f"sarnel: SARNEL_CARD: 'udp:{ADDRESS}:65536' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves): the port '65536' is not 1 to 65535"),
    (["--card", f"udp:{ADDRESS}", "--card", "udp:300.0.0.1", "read"], None, "sarnel: --card: 'udp:300.0.0.1' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves): 300 is above 255"),
    (["--card", f"a=udp:{ADDRESS}", "--card", "a=udp:127.0.24.99", "log"], None,
     "sarnel: --card: the name 'a' is given twice"),
    # One card given twice, however it is written: by its address and port, as its lock tells cards.
    (["--card", f"a=udp:{ADDRESS}", "--card", f"b=udp:{ADDRESS}:4000", "watch"], None,
     f"sarnel: --card: udp:{ADDRESS}:4000 is given twice (first as udp:{ADDRESS})"),
    (["--card", f"udp:{ADDRESS}", "--card", f"udp:{ADDRESS}", "read"], None, f"sarnel: --card: udp:{ADDRESS} is given twice"),
    (["--udp", "0x7f.0.24.5", "read"], None, "sarnel: --udp: 'udp:0x7f.0.24.5' is not udp:ADDRESS[:PORT] (an IPv4 address or "
     "a host name that resolves): 0x7f.0.24.5 is an address in another form than dotted decimal (hexadecimal, octal or "
     "fewer than four numbers): write it as four decimal numbers 0 to 255"),
    (["--udp", "127.000.24.5", "read"], None, "sarnel: --udp: 'udp:127.000.24.5' is not udp:ADDRESS[:PORT] (an IPv4 "
     "address or a host name that resolves): 000 has a leading zero (each number is 0 to 255 in decimal, as 127.0.0.1)"),
    (["--udp", ADDRESS, "--lost-after", "0", "watch"], None,
     "sarnel: --lost-after: '0' is not a whole number from 1 to 1000"),
    (["--udp", ADDRESS, "log", "--lost-after", "x"], None,
     "sarnel: --lost-after: 'x' is not a whole number from 1 to 1000"),
    (["--card", f"a.b=udp:{ADDRESS}", "watch"], None,
     "sarnel: --card: 'a.b' is not a card name (letters, digits, _ and -)"),
    (["--card", "rs485:", "read"], None, "sarnel: --card: 'rs485:' is not rs485:DEVICE[@BAUD]: no device"),
    (["--card", f"udp:{ADDRESS}", "--udp", ADDRESS, "read"], None, "sarnel: --card excludes --udp and --rs485"),
    (["--card", f"udp:{ADDRESS}", "--card", f"udp:{ADDRESS}:4001", "out", "1", "on"], None,
     "sarnel: several cards (--card given 2 times) are for read, watch and log only"),
    (["--udp", ADDRESS, "--reply-timeout", "0", "read"], None,
     "sarnel: --reply-timeout: '0' is not a whole number from 1 to 60000"),
    (["--udp", ADDRESS, "--retries", "101", "read"], None, "sarnel: --retries: '101' is not a whole number from 0 to 100"),
    (["--udp", ADDRESS, "--trace-max", "5", "read"], None, "sarnel: --trace-max needs --trace FILE"),
    (["--udp", ADDRESS, "--trace", "t.pcapng", "--trace-max", "0", "read"], None,
     "sarnel: --trace-max: '0' is not a whole number from 1 to 1000000"),
    (["--udp", ADDRESS, "out", "--no-confirm"], None, "sarnel: --no-confirm is for a write: out N on|off, or out --port BYTE"),
    (["--udp", ADDRESS, "light", "--no-confirm"], None,
     "sarnel: --no-confirm is for a write: light CH LEVEL, or light L1 L2 L3 L4 L5"),
    (["read"], "udp:1.2.3", "sarnel: SARNEL_CARD: 'udp:1.2.3' is not udp:ADDRESS[:PORT] (an IPv4 address or a host name that resolves): 1.2.3 has 3 numbers, not four"),
    (["read"], "rs485:/dev/null@fast", "sarnel: SARNEL_CARD: 'rs485:/dev/null@fast' is not rs485:DEVICE[@BAUD]: the line rate 'fast' is not 1 to 100000000 bits per second"),
    (["--rs485", "/dev/null", "--baud", "0", "read"], None,
     "sarnel: --rs485 with --baud: 'rs485:/dev/null@0' is not rs485:DEVICE[@BAUD]: the line rate '0' is not 1 to 100000000 bits per second"),
    (["--udp", ADDRESS, "--rs485", "/dev/null", "read"], None, "sarnel: --udp and --rs485 exclude each other"),
    (["--udp", ADDRESS, "--baud", "9600", "read"], None, "sarnel: --baud needs --rs485 DEVICE"),
    (["--udp", ADDRESS, "read", "--resolution", "7"], None,
     "sarnel: --resolution: '7' is not 50, 20, 10, 5 or 1 (units of 0.0001 mm)"),
    (["--udp", ADDRESS, "preset", "w", "5"], None, "sarnel: 'w' is not an axis (x, y, z or 0 to 2)"),
    (["--udp", ADDRESS, "preset", "3", "5"], None, "sarnel: '3' is not an axis (x, y, z or 0 to 2)"),
    (["--udp", ADDRESS, "preset", "x", "2147483648"], None,
     "sarnel: COUNT: '2147483648' is not a whole number from -2147483648 to 2147483647"),
    (["--udp", ADDRESS, "preset", "x"], None, "sarnel: COUNT is required"),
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
     f"sarnel: set-ip would give the card at udp:{ADDRESS} the address 10.0.0.1, mask 255.0.0.0 and gateway "
     "10.0.0.254; add --yes to do it"),
    (["--udp", ADDRESS, "reset"], None, f"sarnel: reset would reset the card at udp:{ADDRESS}; add --yes to do it"),
    # A flag takes no value: an empty variable in --yes=$CONFIRM must not reset the card.
    (["--udp", ADDRESS, "reset", "--yes="], None, "sarnel: option '--yes' doesn't allow an argument"),
    (["--udp", ADDRESS, "reset", "--yes=2"], None, "sarnel: option '--yes' doesn't allow an argument"),
    (["--udp", ADDRESS, "reset", "--yes=no"], None, "sarnel: option '--yes' doesn't allow an argument"),
    (["--udp", ADDRESS, "set-ip", "10.0.0.1", "255.0.0.0", "10.0.0.254", "--yes="], None,
     "sarnel: option '--yes' doesn't allow an argument"),
    (["--udp", ADDRESS, "--json=", "read"], None, "sarnel: option '--json' doesn't allow an argument"),
    (["--udp", ADDRESS, "latch", "--wait=0"], None, "sarnel: option '--wait' doesn't allow an argument"),
] + [
    # Network settings that cannot work together: refused before anything is sent, --yes or not.
    (["--udp", ADDRESS, "set-ip", address, mask, gateway, "--yes"], None,
     f"sarnel: set-ip: the address {address}, mask {mask} and gateway {gateway} cannot work together (an "
     "unspecified, broadcast or multicast address, the network's own or broadcast address, a mask that is not "
     "contiguous, or a gateway outside the network)")
    for address, mask, gateway in [
        ("0.0.0.0", "0.0.0.0", "0.0.0.0"),
        ("0.0.0.0", "255.255.255.0", "0.0.0.1"),
        ("255.255.255.255", "255.255.255.0", "10.0.0.1"),
        ("224.0.0.5", "255.255.255.0", "224.0.0.1"),
        ("10.0.0.5", "255.0.255.0", "10.0.0.1"),
        ("10.0.0.0", "255.255.255.0", "10.0.0.1"),
        ("10.0.0.255", "255.255.255.0", "10.0.0.1"),
        ("10.0.0.5", "255.255.255.0", "10.0.1.1"),
        ("10.0.0.5", "255.255.255.0", "0.0.0.0"),
    ]
]


def test_usage_errors_name_the_problem_and_send_nothing(start_sim):
    sim = start_sim(udp=ADDRESS, motion="still")
    for args, card, first_line in CASES:
        env = tool_env() if card is None else tool_env(SARNEL_CARD=card)
        status, out, err = run(args, env=env)
        assert (status, out, err) == (2, "", first_line + "\n" + hint(args)), args
    # Before the read's own requests (init, then get encoder) the log holds nothing.
    assert [line.split(": ", 2)[2] for line in requests_after_a_read(sim, ["--udp", ADDRESS])] == ["0xF0 init (32 bytes)"]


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
        assert "(0x)" not in out, out
        # Every positional is shown by what it is (N, CH, BYTE, ...) with a description beside it.
        if "Positionals:\n" in out:
            for line in out.split("Positionals:\n")[1].split("\n\n")[0].splitlines():
                assert re.fullmatch(r"  [A-Za-z0-9|]+( REQUIRED)? {2,}\S.*", line), (name, line)


@pytest.mark.parametrize("name,usage", [("out", "Usage: sarnel out [OPTIONS] [N] [on|off]"),
                                        ("light", "Usage: sarnel light [OPTIONS] [CH|L1] [LEVEL|L2] [L3] [L4] [L5]"),
                                        ("preset", "Usage: sarnel preset [OPTIONS] AXIS COUNT"),
                                        ("set-ip", "Usage: sarnel set-ip [OPTIONS] ADDRESS MASK GATEWAY")])
def test_positionals_are_named_for_what_they_take(name, usage):
    assert run([name, "--help"])[1].splitlines()[1] == usage


def test_version():
    status, out, err = run(["--version"])
    assert (status, out, err) == (0, f"sarnel {PROJECT_VERSION}\n", "")

