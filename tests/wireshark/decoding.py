# What the simulator logged and what the library returned, set against what the dissector decoded.
from conftest import number

VALUE_FIELDS = (
    "sarnel.axis", "sarnel.count", "sarnel.selector", "sarnel.probe_logic", "sarnel.ez_logic", "sarnel.ez.first",
    "sarnel.ez.second", "sarnel.debounce", "sarnel.led_mode", "sarnel.trigger_mode", "sarnel.output",
    "sarnel.level", "sarnel.outputs", "sarnel.inputs", "sarnel.status", "sarnel.network.ip", "sarnel.network.mask",
    "sarnel.network.gateway", "sarnel.baud_code", "sarnel.counts.x", "sarnel.counts.y", "sarnel.counts.z",
    "sarnel.latch.x", "sarnel.latch.y", "sarnel.latch.z", "sarnel.latch.further1", "sarnel.latch.further2",
    "sarnel.latch.further3", "sarnel.light.ch1", "sarnel.light.ch2", "sarnel.light.ch3", "sarnel.light.ch4",
    "sarnel.light.ch5", "sarnel.firmware.arm", "sarnel.firmware.fpga", "sarnel.reply_in", "sarnel.request_in",
    "sarnel.response_time", "sarnel.check", "sarnel.check.expected", "sarnel.check.status",
)


def v(row, name):
    return number(row["sarnel." + name])


def lights(row):
    return [v(row, "light.ch%d" % i) for i in range(1, 6)]


def selector(row, cancel_all):
    s = v(row, "selector")
    return "axis %d" % s if s <= 2 else ("all axes" if s == 3 else cancel_all)


# The simulator's log text of each request, from the decoded fields (as sim/udp_commands.cpp and
# sim/rs485_commands.cpp write it).
UDP_DETAIL = {
    0x02: lambda r: "axis %d count %d" % (v(r, "axis"), v(r, "count")),
    0x05: lambda r: "logic %d" % v(r, "probe_logic"),
    0x06: lambda r: "axis %d logic %d" % (v(r, "axis"), v(r, "ez_logic")),
    0x0B: lambda r: selector(r, "cancel all"),
    0x0C: lambda r: "%d ms" % v(r, "debounce"),
    0x0D: lambda r: "levels " + " ".join(map(str, lights(r))),
    0x0E: lambda r: "mode %d" % v(r, "led_mode"),
    0x10: lambda r: "output %d level %d" % (v(r, "output"), v(r, "level")),
    0x11: lambda r: "bits 0x%02X" % v(r, "outputs"),
    0x17: lambda r: selector(r, None),
    0x20: lambda r: "ip %s mask %s gateway %s" % (r["sarnel.network.ip"], r["sarnel.network.mask"],
                                                  r["sarnel.network.gateway"]),
    0x21: lambda r: "mode %d" % v(r, "trigger_mode"),
}
RS485_DETAIL = {
    0xA1: UDP_DETAIL[0x02],
    0xA2: lambda r: "axis %d" % v(r, "axis"),
    0xA3: lambda r: "axis %d first %d second %d" % (v(r, "axis"), v(r, "ez.first"), v(r, "ez.second")),
    0xB3: UDP_DETAIL[0x05],
    0xB4: UDP_DETAIL[0x0C],
    0xB5: UDP_DETAIL[0x0E],
    0xB6: UDP_DETAIL[0x21],
    0xC0: UDP_DETAIL[0x10],
    0xC1: UDP_DETAIL[0x11],
    0xD0: UDP_DETAIL[0x0D],
    0xF1: lambda r: "rate code %d" % v(r, "baud_code"),
}

# The values of each reply, in the order the library returns them.
REPLY_VALUES = {
    "counts": lambda r: [v(r, "counts.x"), v(r, "counts.y"), v(r, "counts.z")],
    "latch3": lambda r: [v(r, "latch.x"), v(r, "latch.y"), v(r, "latch.z")],
    "further3": lambda r: [v(r, "latch.further%d" % i) for i in (1, 2, 3)],
    "status": lambda r: [v(r, "status")],
    "inputs": lambda r: [v(r, "inputs")],
    "outputs": lambda r: [v(r, "outputs")],
    "lights": lights,
    "firmware": lambda r: [v(r, "firmware.arm"), v(r, "firmware.fpga")],
    "multi": lambda r: [v(r, "status"), v(r, "inputs"), v(r, "outputs"), lights(r)],
}
UDP_REPLIES = {0x01: "counts", 0x03: None, 0x07: "status", 0x0F: "lights", 0x12: "outputs", 0x13: "inputs",
               0x1F: "firmware"}
RS485_REPLIES = {0xA0: "counts", 0xB2: "latch3", 0xB7: "further3", 0xB0: "status", 0xC2: "outputs",
                 0xC3: "inputs", 0xD1: "lights", 0xE0: "multi"}


def reply_values(udp, row):
    code = number(row["sarnel.command"])
    if udp and code == 0x03:
        return REPLY_VALUES["latch3"](row) + REPLY_VALUES["further3"](row)
    kind = (UDP_REPLIES if udp else RS485_REPLIES).get(code)
    return REPLY_VALUES[kind](row) if kind else None


# The reply each of the capture maker's commands reads, as (code, values) per exchange.
def expected_replies(udp, results):
    codes = {"positions": (0x01, 0xA0), "latch": (0x03, None), "status": (0x07, 0xB0), "lights": (0x0F, 0xD1),
             "outputs": (0x12, 0xC2), "inputs": (0x13, 0xC3), "firmware": (0x1F, None), "multi": (None, 0xE0)}
    found = []
    for r in results:
        if r["result"] != 0 or not r["values"]:
            continue
        if r["command"] == "latch" and not udp:
            found += [(0xB2, r["values"][:3]), (0xB7, r["values"][3:])]
        elif r["command"] in codes:
            found.append((codes[r["command"]][0 if udp else 1], r["values"]))
    return found


def requests(rows):
    return [r for r in rows if r["sarnel.type"] == "0"]


def replies(rows):
    return [r for r in rows if r["sarnel.type"] == "1"]
