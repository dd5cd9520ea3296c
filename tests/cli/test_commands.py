# Each command over UDP against the simulated card, as a table of command lines run in order
# (each row sees the card as the rows before left it), with the exact output and exit status.
import json
import re

from conftest import run, tool_env, wait_until

ADDRESS = "127.0.24.1"
STATUS_IDLE = "status 0x00000000  latched -  probe off  searching -  found -\n"
OFF8 = " ".join(f"{n} OFF" for n in range(1, 9))

READ_JSON = ('{"x":0,"y":-5,"z":1000,"status":0,"latched":[false,false,false],"probe":false,'
             '"searching":[false,false,false],"found":[false,false,false]')

# (arguments after --udp ADDRESS, expected stdout, expected request in the card's log or None)
STEPS = [
    (["read"], "X 0  Y 0  Z 0\n" + STATUS_IDLE, "0x01 get encoder"),
    (["preset", "y", "-5"], "", "0x02 set encoder"),
    (["preset", "2", "1000"], "", None),
    (["read", "--resolution", "50"],
     "X 0 (0.0000 mm)  Y -5 (-0.0250 mm)  Z 1000 (5.0000 mm)\n" + STATUS_IDLE, None),
    (["--json", "read"], READ_JSON + "}\n", None),
    (["read", "--json", "--resolution=5"], READ_JSON + ',"x_mm":0.0,"y_mm":-0.0025,"z_mm":0.5}\n', None),
    (["out"], "outputs 0x00: " + OFF8 + "\n", "0x12 read output port"),
    (["out", "3", "on"], "", "0x10 write output bit"),
    (["out", "--port", "0x05"], "", "0x11 write output port"),
    (["out"], "outputs 0x05: 1 ON 2 OFF 3 ON 4 OFF 5 OFF 6 OFF 7 OFF 8 OFF\n", None),
    (["out", "1", "off"], "", None),
    (["--json", "out"], '{"outputs":4}\n', None),
    (["light", "1", "2", "3", "4", "5"], "", "0x0D set light"),
    (["light", "3", "200"], "", "0x0F read light"),
    (["light"], "levels 1 2 200 4 5\n", None),
    (["light", "--json"], '{"levels":[1,2,200,4,5]}\n', None),
    (["led", "on"], "", "0x0E set LED: mode 1"),
    (["led", "off"], "", "0x0E set LED: mode 0"),
    (["probe-logic", "nc"], "", "0x05 set trigger logic: logic 1"),
    (["ez", "y", "high"], "", "0x06 set EZ logic: axis 1 logic 1"),
    (["debounce", "20"], "", "0x0C set trigger time: 20 ms"),
    (["trigger-mode", "2"], "", "0x21 set trigger mode: mode 2"),
    (["firmware"], "ARM V1.10  FPGA V2.1\n", "0x1F firmware version"),
    (["--json", "firmware"], '{"arm":26,"fpga":33,"arm_version":"1.10","fpga_version":"2.1"}\n', None),
    (["latch"], "X 0  Y 0  Z 0\n", "0x03 get latch value"),
    (["--json", "latch", "--reset"], '{"x":0,"y":0,"z":0,"extra":[0,0,0]}\n', "0x08 reset latch flag"),
    (["search", "x", "--wait"], "searching X  found -\nsearching -  found X\n", "0x0B search reference: axis 0"),
    (["--json", "search", "all", "--wait", "--timeout", "30"], '{"found":[true,true,true]}\n',
     "0x0B search reference: all axes"),
    (["search", "z"], "", None),
    (["cancel", "z"], "", "0x17 cancel reference search: axis 2"),
    (["cancel", "all"], "", "0x17 cancel reference search: all axes"),
    (["set-ip", "10.1.2.3", "255.255.255.0", "10.1.2.1", "--yes"], "",
     "0x20 change IP: ip 10.1.2.3 mask 255.255.255.0 gateway 10.1.2.1"),
    (["reset", "--yes"], "", "0xFF reset card"),
]


def test_each_command_gives_its_exact_output(start_sim):
    sim = start_sim(udp=ADDRESS, motion="still", probe_period=0, search_time=200, firmware="0x1A,0x21")
    for args, expected, request in STEPS:
        before = len(sim.requests())
        status, out, err = run(["--udp", ADDRESS] + args)
        assert (status, out, err) == (0, expected, ""), args
        if request:  # a send-only request may reach the log a moment after the tool has ended
            wait_until(lambda: any(request in line for line in sim.requests()[before:]), 10,
                       lambda: "%s in %s" % (request, sim.requests()[before:]))


def test_inputs_in_text_and_json(start_sim):
    start_sim(udp="127.0.24.2", motion="still")
    status, out, err = run(["in", "--udp", "127.0.24.2"])
    assert status == 0 and err == ""
    assert re.fullmatch(r"inputs 0x[0-9A-F]{4}: " + " ".join(rf"{n} (ON|OFF)" for n in range(1, 17)) + "\n", out)
    bits = int(out[9:13], 16)
    words = out.split(": ", 1)[1].split()
    states = dict(zip(words[0::2], words[1::2]))
    assert all((states[str(n)] == "ON") == bool(bits >> (n - 1) & 1) for n in range(1, 17))
    status, out, err = run(["--json", "--udp", "127.0.24.2", "in"])
    assert status == 0 and set(json.loads(out)) == {"inputs"} and 0 <= json.loads(out)["inputs"] <= 0xFFFF


def test_read_decodes_the_status_word(start_sim):
    # A probe press every 2 ms: once it has fired, all three latch flags are set.
    start_sim(udp="127.0.24.3", motion="still", probe_period=2)
    status, out, err = run(["--udp", "127.0.24.3", "latch", "--wait", "--timeout", "10"])
    assert status == 0, err
    assert re.fullmatch(r"X -?\d+  Y -?\d+  Z -?\d+\n", out)
    status, out, err = run(["--udp", "127.0.24.3", "--json", "read"])
    reading = json.loads(out)
    assert reading["latched"] == [bool(reading["status"] >> a & 1) for a in range(3)]
    assert reading["latched"] == [True, True, True]
    assert reading["probe"] == bool(reading["status"] & 0x10)
    status, out, err = run(["--udp", "127.0.24.3", "read"])
    assert re.search(r"^status 0x[0-9A-F]{8}  latched X Y Z  probe (on|off)  searching -  found -$", out, re.M), out


def test_the_link_comes_from_sarnel_card(start_sim):
    start_sim(udp="127.0.24.4", motion="still")
    status, out, err = run(["read"], env=tool_env(SARNEL_CARD="udp:127.0.24.4"))
    assert (status, out, err) == (0, "X 0  Y 0  Z 0\n" + STATUS_IDLE, "")
    # An option wins over the variable.
    status, out, err = run(["--udp", "127.0.24.4", "read"], env=tool_env(SARNEL_CARD="udp:127.0.24.98"))
    assert status == 0, err


def test_numbers_are_decimal_or_hexadecimal_never_octal(start_sim):
    start_sim(udp="127.0.24.6", motion="still")
    assert run(["--udp", "127.0.24.6", "preset", "x", "010"]) == (0, "", "")
    assert run(["--udp", "127.0.24.6", "preset", "y", "-0x10"]) == (0, "", "")
    assert run(["--udp", "127.0.24.6", "out", "--port", "0x11"]) == (0, "", "")
    assert json.loads(run(["--udp", "127.0.24.6", "--json", "read"])[1])["x"] == 10
    assert json.loads(run(["--udp", "127.0.24.6", "--json", "read"])[1])["y"] == -16
    assert run(["--udp", "127.0.24.6", "--json", "out"])[1] == '{"outputs":17}\n'
