# Test plant for sarnel-dro: the server (stopped by its pid), Chromium driven by Selenium, a raw
# WebSocket client, and waits that poll the page.
import base64
import functools
import os
import shutil
import socket
import struct
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from sarnel.testing import Process
from sarnel.testing import wait_until as _wait_until

SERVER = os.environ.get("SARNEL_DRO", "sarnel-dro")
WEB_ROOT = os.environ.get("SARNEL_DRO_WEB_ROOT", os.path.join(os.path.dirname(__file__), "..", "..", "dro", "web"))
CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
PORT = 8080
CARD_PORT = 4000


# sarnel.testing's wait, looking again when reading the page failed (an element replaced while read).
wait_until = functools.partial(_wait_until, ignoring=(Exception,))


class Server(Process):
    """One sarnel-dro, started at construction; its output in files of the scratch folder."""

    def __init__(self, scratch, address, args, state=None, name="dro", port=PORT, wait=True):
        self.address = address
        self.state = state or os.path.join(scratch, "state")
        # The cards' locks in a folder of the scratch: no other test or program sees them.
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(scratch, "run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        super().__init__([SERVER, "--listen", f"{address}:{port}", "--state", self.state, "--web-root", WEB_ROOT,
                          "--config", os.devnull, "-v"] + list(args), scratch, name, env=env)
        self.port = port
        self.url = f"http://{address}:{port}/"
        self.token = None
        if not wait:
            return
        try:
            wait_until(self._started, 10, "sarnel-dro to say where its token is")
            if self.token is None:
                raise RuntimeError("sarnel-dro did not start: " + " ".join(self.output()))
        except BaseException:
            self.stop()
            raise

    def _started(self):
        if "the token for changes from other computers is in" in self.output()[0]:
            with open(os.path.join(self.state, "token")) as f:
                self.token = f.read().strip()
            return True
        return self.proc.poll() is not None


class Page:
    """One browser page on the DRO."""

    def __init__(self, driver):
        self.driver = driver

    def row(self, axis):
        return self.driver.find_element(By.CSS_SELECTOR, f'[data-axis-row="{axis}"]')

    def shown(self, axis):
        return self.driver.find_element(By.CSS_SELECTOR, f'[data-axis="{axis}"]').text

    def state(self, axis):
        return self.row(axis).get_attribute("data-state")

    def click(self, axis, action):
        self.row(axis).find_element(By.CSS_SELECTOR, f'[data-action="{action}"]').click()

    def click_global(self, action):
        self.driver.find_element(By.CSS_SELECTOR, f'[data-action="{action}"]').click()

    def keys(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains

        chain = ActionChains(self.driver)
        for k in keys:
            chain.send_keys(k)
        chain.perform()

    def wait_shown(self, axis, text, timeout=10):
        """Waits until `axis` shows `text`; returns what it shows last."""
        wait_until(lambda: self.shown(axis) == text, timeout)
        return self.shown(axis)

    def text_of(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css).text


class Browsers:
    """Chromium instances, each with its own profile folder, quit at the end."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.drivers = []

    def open(self, url, lang="en-US"):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        profile = tempfile.mkdtemp(prefix="profile-", dir=self.scratch)
        for arg in ["--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--no-first-run", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                    f"--lang={lang}", "--window-size=1280,900"]:
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {"intl.accept_languages": lang})
        service = Service(CHROMEDRIVER, log_output=os.path.join(self.scratch, "chromedriver.log")) \
            if "log_output" in Service.__init__.__code__.co_varnames else \
            Service(CHROMEDRIVER, log_path=os.path.join(self.scratch, "chromedriver.log"))
        driver = webdriver.Chrome(service=service, options=options)
        self.drivers.append(driver)
        driver.get(url)
        page = Page(driver)
        return page

    def close(self):
        for d in self.drivers:
            try:
                d.quit()
            except Exception:  # noqa: BLE001 - a browser already gone
                pass


class RawPage:
    """A WebSocket client of its own, bound to a chosen source address: what the server sees of a page
    on another computer."""

    def __init__(self, address, port, source, origin=None):
        self.sock = socket.create_connection((address, port), timeout=10, source_address=(source, 0))
        key = base64.b64encode(os.urandom(16)).decode()
        headers = [f"GET /ws HTTP/1.1", f"Host: {address}:{port}", "Upgrade: websocket", "Connection: Upgrade",
                   f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13"]
        if origin:
            headers.append(f"Origin: {origin}")
        self.sock.sendall(("\r\n".join(headers) + "\r\n\r\n").encode())
        self.head = b""
        while b"\r\n\r\n" not in self.head:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            self.head += chunk
        self.head, _, self.rest = self.head.partition(b"\r\n\r\n")
        self.status = int(self.head.split(b" ")[1]) if self.head else 0

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        while len(self.rest) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("closed")
            self.rest += chunk
        out, self.rest = self.rest[:n], self.rest[n:]
        return out

    def receive(self):
        """The next frame: (opcode, payload)."""
        b0, b1 = self._read(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._read(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._read(8))[0]
        return b0 & 0x0F, self._read(n)

    def messages(self, timeout=3):
        """Text messages until `timeout` passes without one (or the connection ends)."""
        import json

        out = []
        self.sock.settimeout(timeout)
        try:
            while True:
                op, payload = self.receive()
                if op == 1:
                    out.append(json.loads(payload))
                elif op == 8:
                    out.append({"t": "close", "code": struct.unpack(">H", payload[:2])[0] if payload else None})
                    break
        except (socket.timeout, EOFError, ConnectionError):
            pass
        return out

    def close(self):
        self.sock.close()


class Plant:
    """Everything a case starts, stopped at its end; simulated cards from sarnel.testing."""

    def __init__(self, start_cardsim, index):
        self.scratch = tempfile.mkdtemp(prefix="sarnel-dro-test-")
        self.index = index
        self.dro_address = f"127.0.91.{10 + index}"
        self.card_address = f"127.0.92.{10 + index}"
        self._start_cardsim = start_cardsim
        self.servers = []
        self.browsers = Browsers(self.scratch)
        self.raw = []

    def card(self, probe_period=0, address=None):
        return self._start_cardsim(udp=address or self.card_address, port=CARD_PORT, motion="still",
                                   probe_period=probe_period)

    def server(self, *args, state=None, port=PORT, wait=True):
        s = Server(self.scratch, self.dro_address, args, state=state, name=f"dro-{len(self.servers)}", port=port,
                   wait=wait)
        self.servers.append(s)
        return s

    def page(self, server, lang="en-US", ready_axis="X"):
        page = self.browsers.open(server.url, lang)
        wait_until(lambda: page.driver.find_elements(By.CSS_SELECTOR, f'[data-axis-row="{ready_axis}"]'), 15)
        return page

    def raw_page(self, server, source, origin=None):
        r = RawPage(server.address, server.port, source, origin)
        self.raw.append(r)
        return r

    def close(self):
        self.browsers.close()
        for r in self.raw:
            r.close()
        for s in self.servers:
            s.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)
