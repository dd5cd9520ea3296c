# sarnel-dro end to end: the page in Chromium against simulated cards that hold still, so that every
# digit shown is a preset times its scale.
import os
import signal

import sarnel
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from dro_plant import wait_until

AXES = "X=mill.x:0.005,Y=mill.y:0.005,Z=mill.z:0.001"


def start(plant, probe_period=0, presets=(2000, -787, 12345), extra=()):
    """A still card with its presets, the server on it, and one page showing X."""
    sim = plant.card(probe_period=probe_period)
    preset(sim, *presets)
    server = plant.server("--card", f"mill={sim.uri}", "--axes", AXES, *extra)
    return sim, server


def preset(sim, x=None, y=None, z=None):
    with sarnel.open(sim.uri, timeout=0.5, retries=3) as card:
        for axis, count in zip("xyz", (x, y, z)):
            if count is not None:
                card.preset(axis, count)


def test_readouts_are_presets_times_scale_in_both_units(plant):
    sim, server = start(plant)
    page = plant.page(server)
    rows = [("X", "10.000", "0.3937"), ("Y", "-3.935", "-0.1549"), ("Z", "12.345", "0.4860")]
    for axis, mm, _ in rows:
        assert page.wait_shown(axis, mm) == mm
        assert page.state(axis) is None
    page.click_global("units")
    for axis, _, inch in rows:
        assert page.wait_shown(axis, inch) == inch
    # A new count shows at once, in the unit chosen.
    preset(sim, x=-5080)
    assert page.wait_shown("X", "-1.0000") == "-1.0000"
    page.click_global("units")
    assert page.wait_shown("X", "-25.400") == "-25.400"


def test_zero_set_and_half_by_click(plant):
    sim, server = start(plant)
    page = plant.page(server)
    page.wait_shown("X", "10.000")
    page.click("X", "zero")
    assert page.wait_shown("X", "0.000") == "0.000"
    page.click("Y", "set")
    entry = page.driver.find_element(By.ID, "entry-value")
    entry.send_keys("12.5/2 + 3", Keys.ENTER)
    assert page.wait_shown("Y", "9.250") == "9.250"
    page.click("Y", "half")
    assert page.wait_shown("Y", "4.625") == "4.625"
    # A refused expression changes nothing and says why.
    page.click("Z", "set")
    page.driver.find_element(By.ID, "entry-value").send_keys("1/0", Keys.ENTER)
    assert wait_until(lambda: "division by zero" in page.text_of("#toast"))
    assert page.shown("Z") == "12.345"
    # ABS keeps its origin through INC.
    page.click_global("absinc")
    assert wait_until(lambda: page.text_of('[data-action="absinc"]') == "INC")
    assert page.wait_shown("X", "10.000") == "10.000"
    page.click("X", "zero")
    preset(sim, x=2200)
    assert page.wait_shown("X", "1.000") == "1.000"
    page.click_global("absinc")
    assert page.wait_shown("X", "1.000") == "1.000"  # ABS: 11 mm from its zero at 10 mm
    preset(sim, x=4000)
    assert page.wait_shown("X", "10.000") == "10.000"


def test_zero_set_half_and_modes_by_key(plant):
    sim, server = start(plant)
    page = plant.page(server)
    page.wait_shown("Z", "12.345")
    page.keys("z", Keys.DELETE)
    assert page.wait_shown("Z", "0.000") == "0.000"
    page.keys("x", "5", "*", "2", Keys.ENTER)
    assert page.wait_shown("X", "10.000") == "10.000"
    page.keys("y", "-", "4", Keys.ENTER)
    assert page.wait_shown("Y", "-4.000") == "-4.000"
    page.keys(Keys.INSERT)
    assert page.wait_shown("Y", "-2.000") == "-2.000"
    page.keys("x", Keys.INSERT)
    assert page.wait_shown("X", "5.000") == "5.000"
    page.keys(Keys.PAGE_DOWN)
    assert page.wait_shown("X", "0.1969") == "0.1969"
    page.keys(Keys.PAGE_UP)
    assert wait_until(lambda: page.text_of('[data-action="absinc"]') == "INC")
    # Escape leaves an entry without setting anything.
    page.keys("x", "7", Keys.ESCAPE)
    page.keys(Keys.PAGE_UP, Keys.PAGE_DOWN)
    assert page.wait_shown("X", "5.000") == "5.000"


def test_two_pages_stay_in_step(plant):
    sim, server = start(plant)
    a = plant.page(server)
    b = plant.page(server)
    a.wait_shown("X", "10.000")
    b.click("X", "zero")
    assert a.wait_shown("X", "0.000") == "0.000"
    a.click_global("units")
    assert b.wait_shown("Y", "-0.1549") == "-0.1549"
    assert wait_until(lambda: b.text_of('[data-action="units"]') == "inch")


def test_state_survives_a_restart(plant):
    sim, server = start(plant)
    page = plant.page(server)
    page.wait_shown("X", "10.000")
    page.click("X", "set")
    page.driver.find_element(By.ID, "entry-value").send_keys("7.5", Keys.ENTER)
    assert page.wait_shown("X", "7.500") == "7.500"
    page.click_global("units")
    page.wait_shown("X", "0.2953")
    assert server.stop() == 0
    # The page says its link is lost and shows no live digits meanwhile.
    assert wait_until(lambda: page.row("X").get_attribute("data-state") == "link-lost")
    assert "Link to the server lost" in page.text_of("#link")
    again = plant.server("--card", f"mill={sim.uri}", "--axes", AXES, state=server.state)
    assert again.token == server.token
    # The same page reconnects by itself.
    assert wait_until(lambda: page.state("X") is None, 15)
    assert page.shown("X") == "0.2953"
    assert page.text_of("#link") == ""


def test_no_signal_while_the_card_is_stopped(plant):
    sim, server = start(plant)
    page = plant.page(server)
    page.wait_shown("X", "10.000")
    sim.pause()
    try:
        assert wait_until(lambda: page.state("X") == "no-signal")
        for axis in "XYZ":
            assert page.state(axis) == "no-signal"
            assert page.shown(axis) == "no signal"
        # Nothing can be set on an axis without a signal.
        page.click("X", "zero")
        assert wait_until(lambda: "has no signal" in page.text_of("#toast"))
    finally:
        sim.resume()
    assert page.wait_shown("X", "10.000") == "10.000"
    assert page.state("X") is None


def test_bolt_circle_distance_to_go(plant):
    sim, server = start(plant, presets=(0, 0, 0))
    page = plant.page(server)
    page.wait_shown("X", "0.000")
    page.driver.find_element(By.CSS_SELECTOR, '[data-tab="points"]').click()
    form = page.driver.find_element(By.ID, "bolt")
    for name, value in (("a", "0"), ("b", "0"), ("size", "100"), ("holes", "4"), ("start", "0"), ("arc", "360")):
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    form.find_element(By.CSS_SELECTOR, '[data-action="bolt"]').click()
    # Hole 1 at X 50, Y 0: 50 to go on X.
    assert page.wait_shown("X", "-50.000") == "-50.000"
    assert page.shown("Y") == "0.000"
    assert page.shown("Z") == "0.000"
    assert wait_until(lambda: "H1" in page.text_of("#target"))
    assert len(page.driver.find_elements(By.CSS_SELECTOR, "#plan circle")) == 4
    preset(sim, x=10000)  # on hole 1
    assert page.wait_shown("X", "0.000") == "0.000"
    page.driver.find_element(By.CSS_SELECTOR, '[data-action="point-next"]').click()
    assert page.wait_shown("X", "50.000") == "50.000"  # hole 2 at X 0, Y 50
    assert page.wait_shown("Y", "-50.000") == "-50.000"


def test_edge_and_circle_from_probe_events(plant):
    sim, server = start(plant, probe_period=700, presets=(2000, 2000, 0))
    page = plant.page(server)
    page.wait_shown("X", "10.000")
    page.driver.find_element(By.CSS_SELECTOR, '[data-tab="probe"]').click()
    status = lambda: page.driver.find_element(By.ID, "probe-status")  # noqa: E731
    page.driver.find_element(By.CSS_SELECTOR, '[data-action="probe-edge"][data-for="X"][data-side="1"]').click()
    assert wait_until(lambda: status().get_attribute("data-probe") == "edge", 10)
    # The default ball of 2 mm: the touch is +1 mm from the edge.
    assert page.wait_shown("X", "1.000") == "1.000"
    assert "probe event #" in status().text

    # Three touches on a 20 mm circle about (50, 50): counts of 0.005 mm.
    touches = [(12000, 10000), (10000, 12000), (8000, 10000)]
    preset(sim, *touches[0])
    page.driver.find_element(By.CSS_SELECTOR, '[data-action="probe-circle"]').click()
    for k, touch in enumerate(touches[1:], start=2):
        assert wait_until(lambda: f"touch {k} of 3" in status().text, 10), status().text
        preset(sim, *touch)
    assert wait_until(lambda: status().get_attribute("data-probe") == "circle", 10), status().text
    assert "Ø 22.000" in status().text  # 20 between the ball's centres, plus the ball
    assert page.wait_shown("X", "-10.000") == "-10.000"
    assert page.wait_shown("Y", "0.000") == "0.000"


def test_chinese_page(plant):
    sim, server = start(plant)
    page = plant.page(server, lang="zh-CN")
    page.wait_shown("X", "10.000")
    zero = page.row("X").find_element(By.CSS_SELECTOR, '[data-action="zero"]')
    assert wait_until(lambda: zero.text == "清零")
    assert page.driver.find_element(By.TAG_NAME, "html").get_attribute("lang") == "zh-CN"
    assert page.text_of('[data-action="absinc"]') == "绝对"
    sim.pause()
    try:
        assert wait_until(lambda: page.shown("X") == "无信号")
    finally:
        sim.resume()
    page.click_global("lang")
    assert wait_until(lambda: zero.text == "Zero")
    assert page.driver.find_element(By.TAG_NAME, "html").get_attribute("lang") == "en"


def test_changes_from_another_address_need_the_token(plant):
    sim, server = start(plant)
    page = plant.page(server)
    page.wait_shown("X", "10.000")
    other = plant.raw_page(server, source=f"127.0.92.{200 + plant.index}")
    assert other.status == 101
    hello = other.messages(1)
    assert {"t": "hello", "may_change": False, "version": hello[0]["version"]} == hello[0]
    other.send('{"op":"zero","axis":"X"}')
    other.send('{"op":"auth","token":"0123456789abcdef0123456789abcdef"}')
    got = [m for m in other.messages(1) if m["t"] == "error"]
    assert [m["text"] for m in got] == ["this page only reads: changes from another computer need the token",
                                        "wrong token"]
    assert page.shown("X") == "10.000"
    other.send('{"op":"auth","token":"%s"}' % server.token)
    other.send('{"op":"zero","axis":"X"}')
    assert page.wait_shown("X", "0.000") == "0.000"
    # The page on the machine itself changes state without a token.
    page.click("Y", "zero")
    assert page.wait_shown("Y", "0.000") == "0.000"


def test_limits_of_pages_messages_and_origins(plant):
    sim, server = start(plant, extra=("--max-pages", "2"))
    local = "127.0.0.1"
    first = plant.raw_page(server, source=local)
    second = plant.raw_page(server, source=local)
    assert (first.status, second.status) == (101, 101)
    assert plant.raw_page(server, source=local).status == 503
    # Another site's page in the same browser may not connect.
    second.close()
    wait_until(lambda: plant.raw_page(server, source=local, origin="http://evil.example").status == 403, 5)
    assert plant.raw_page(server, source=local, origin="http://evil.example").status == 403
    assert plant.raw_page(server, source=local, origin=f"http://{server.address}:8080").status == 101
    # A message above 4 KiB ends its page (close code 1009); the others stay.
    first.messages(0.5)
    first.send('{"op":"set","axis":"X","value":"' + "1" * 5000 + '"}')
    closing = first.messages(3)
    assert closing and closing[-1] == {"t": "close", "code": 1009}
    # Not JSON, an unknown request: a reason, and the page stays open.
    third = plant.raw_page(server, source=local)
    third.messages(0.5)
    third.send("not json")
    third.send('{"op":"explode"}')
    third.send('{"op":"set","axis":"X"}')
    texts = [m["text"] for m in third.messages(1) if m["t"] == "error"]
    assert texts == ["a request is a JSON object", "no such request 'explode'", "'value' (text) is missing"]
    assert server.proc.poll() is None


def test_digits_fit_and_targets_are_large_from_phone_to_monitor(plant):
    sim, server = start(plant, presets=(-199999, 123456, -98765))
    page = plant.page(server)
    page.wait_shown("X", "-999.995")
    # 9 mm in CSS pixels (96 per inch); a little under for rounding.
    least = 9 / 25.4 * 96 - 0.5
    for width, height in ((390, 844), (844, 390), (1024, 768), (1920, 1080)):
        page.driver.set_window_size(width, height)
        inner = page.driver.execute_script("return [window.innerWidth, window.innerHeight]")
        report = page.driver.execute_script("""
            const out = {small: [], overflow: [], digits: []};
            for (const b of document.querySelectorAll('button')) {
              const r = b.getBoundingClientRect();
              if (r.width === 0 || b.closest('[hidden]')) continue;
              if (r.width < arguments[0] || r.height < arguments[0]) out.small.push(b.textContent + ' ' + r.width + 'x' + r.height);
            }
            for (const v of document.querySelectorAll('[data-axis]')) {
              const r = v.getBoundingClientRect();
              if (v.scrollWidth > v.clientWidth + 1 || r.right > window.innerWidth + 1) out.overflow.push(v.textContent);
              out.digits.push(parseFloat(getComputedStyle(v).fontSize));
            }
            return out;""", least)
        assert report["small"] == [], (inner, report["small"])
        assert report["overflow"] == [], (inner, report["overflow"])
        # Large digits: at least a tenth of the screen's height shared by three rows, never under 24 px.
        assert min(report["digits"]) >= max(24, min(inner) / 12), (inner, report["digits"])


def test_settings_screen_writes_the_configuration_for_the_next_start(plant):
    sim = plant.card()
    preset(sim, 2000, 0, 0)
    conf = os.path.join(plant.scratch, "dro.conf")
    with open(conf, "w") as f:
        f.write(f"card = mill={sim.uri}\naxes = X=mill.x:0.005\n")
    server = plant.server("--config", conf)
    page = plant.page(server)
    page.wait_shown("X", "10.000")
    page.driver.find_element(By.CSS_SELECTOR, '[data-tab="settings"]').click()
    form = page.driver.find_element(By.ID, "config")
    axes = form.find_element(By.NAME, "axes")
    assert wait_until(lambda: axes.get_attribute("value") == "X=mill.x:0.005")
    axes.clear()
    axes.send_keys("X=mill.x:0.005,Y=lathe.y")
    form.find_element(By.CSS_SELECTOR, '[data-action="config"]').click()
    assert wait_until(lambda: "no card named 'lathe'" in page.text_of("#toast"))
    with open(conf) as f:
        assert "lathe" not in f.read()
    axes.clear()
    axes.send_keys("X=mill.x:0.005:reverse,Y=mill.y:0.005")
    form.find_element(By.CSS_SELECTOR, '[data-action="config"]').click()
    assert wait_until(lambda: "restart sarnel-dro to use it" in page.text_of("#toast"))
    assert page.shown("X") == "10.000"  # in force from the next start only
    server.stop()
    again = plant.server("--config", conf, state=server.state)
    page = plant.page(again)
    assert page.wait_shown("X", "-10.000") == "-10.000"
    assert page.wait_shown("Y", "0.000") == "0.000"
