"""The DRO's picture for the README: sarnel-dro on a still simulated card, a hole circle as distance
to go, the page in headless Chromium. Run by scripts/screenshot --dro.
    dro_screenshot.py OUTPUT.png ADDRESS   (the simulator on ADDRESS, the server on ADDRESS+1)
Needs SARNEL_DRO, SARNEL_DRO_WEB_ROOT, SARNEL_CARDSIM and SARNEL_LIBRARY."""

import sys
import tempfile

import sarnel
from dro_plant import Browsers, Server, wait_until
from sarnel.testing import CardSim
from selenium.webdriver.common.by import By


def main(output: str, address: str) -> int:
    prefix, last = address.rsplit(".", 1)
    server_address = f"{prefix}.{int(last) + 1}"
    with tempfile.TemporaryDirectory(prefix="dro-screenshot-") as scratch, \
            CardSim(udp=address, port=4000, motion="still", probe_period=0) as sim:
        with sarnel.open(sim.uri, timeout=0.5, retries=3) as card:
            for axis, count in (("x", 14000), ("y", 1400), ("z", -2468)):
                card.preset(axis, count)
        server = Server(scratch, server_address, ["--card", f"mill={sim.uri}",
                                                  "--axes", "X=mill.x:0.005,Y=mill.y:0.005,Z=mill.z:0.001"])
        browsers = Browsers(scratch)
        try:
            page = browsers.open(server.url)
            page.driver.set_window_size(1280, 900)
            page.wait_shown("X", "70.000")
            page.click("Z", "zero")
            page.wait_shown("Z", "0.000")
            page.driver.find_element(By.CSS_SELECTOR, '[data-tab="points"]').click()
            form = page.driver.find_element(By.ID, "bolt")
            for name, value in (("a", "60"), ("b", "0"), ("size", "50"), ("holes", "6"), ("start", "30")):
                field = form.find_element(By.NAME, name)
                field.clear()
                field.send_keys(value)
            form.find_element(By.CSS_SELECTOR, '[data-action="bolt"]').click()
            wait_until(lambda: "H1" in page.text_of("#target"))
            page.driver.find_element(By.CSS_SELECTOR, '[data-action="point-next"]').click()
            wait_until(lambda: "H2" in page.text_of("#target"))
            page.click("X", "set")  # the entry line, as the user sees it while typing
            page.driver.find_element(By.ID, "entry-value").send_keys("12.5/2 + 3")
            page.driver.execute_script("document.activeElement.blur(); document.getElementById('panel-points').scrollTop = 0")
            page.driver.save_screenshot(output)
        finally:
            browsers.close()
            server.stop()
    print(output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
