# The pins a manual page lists: the PINS section of sarnel-hal(1) and sarnel_rt(9), read as the cases compare them.
import re


def manual_pins(page):
    """{pin: (type, direction)} from the PINS section of the manual page at `page`: each tag line
    names its pins (NAME-01 ... NAME-16 for a numbered row) and ends with (TYPE, DIR)."""
    with open(page) as f:
        section = f.read().split(".SH PINS", 1)[1].split(".SH ", 1)[0]
    pins = {}
    for tag in re.findall(r"^\.BR (.*)$", section, re.M):
        m = re.search(r'" \((bit|float|s32|u32), (in|out)\)"$', tag)
        if not m:
            continue
        names = [n.replace("\\-", "-") for n in re.findall(r"([a-z0-9\\-]+)", tag[: m.start()])]
        if len(names) == 2 and "..." in tag:
            stem, first = names[0].rsplit("-", 1)
            last = names[1].rsplit("-", 1)[1]
            names = ["%s-%02d" % (stem, i) for i in range(int(first), int(last) + 1)]
        for n in names:
            pins[n] = (m.group(1), m.group(2).upper())
    return pins
