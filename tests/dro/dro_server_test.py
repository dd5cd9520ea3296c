# sarnel-dro as a program, without a browser: the card lock against a second program, --shared, usage
# errors, a state file it cannot read and files that are no regular file.
import json
import os

from dro_plant import wait_until

ADDRESS_OFFSET = 100  # after the browser cases' addresses
AXES = "X=mill.x:0.005,Y=mill.y:0.005,Z=mill.z:0.001"


def test_a_second_program_on_the_card_is_refused_unless_shared(plant):
    sim = plant.card()
    first = plant.server("--card", f"mill={sim.uri}", "--axes", AXES)
    second = plant.server("--card", f"mill={sim.uri}", "--axes", AXES, port=8081, wait=False,
                          state=os.path.join(plant.scratch, "second"))
    assert second.proc.wait(10) == 1
    err = second.output()[1]
    assert f"is in use by process {first.proc.pid}" in err, err
    # --shared reads the card beside its holder, and takes no probe events.
    shared = plant.server("--card", f"mill={sim.uri}", "--axes", AXES, "--shared", port=8082,
                          state=os.path.join(plant.scratch, "shared"))
    page = plant.raw_page(shared, source="127.0.0.1")
    assert page.status == 101
    live = [m for m in page.messages(1) if m["t"] == "readout" and m["axes"][0]["live"]]
    assert live and live[-1]["axes"][0]["text"] == "0.000"
    page.send('{"op":"probe","kind":"edge","axis":"X"}')
    errors = [m["text"] for m in page.messages(1) if m["t"] == "error"]
    assert errors == ["this readout shares its cards (--shared): it takes no probe events"]
    assert first.proc.poll() is None


def test_usage_errors_and_an_unreadable_state(plant):
    sim = plant.card()
    cases = [
        (["--max-pages", "0"], "--max-pages: '0' is not a whole number from 1 to 1024"),
        (["--axes", "X=lathe.x"], "--axes: axis X: no card named 'lathe'"),
        (["--listen", "somewhere"], "--listen: 'somewhere' is not an IPv4 ADDRESS:PORT or [IPV6]:PORT"),
    ]
    for extra, text in cases:
        s = plant.server("--card", f"mill={sim.uri}", *extra, wait=False)
        assert s.proc.wait(10) == 2, extra
        err = s.output()[1]
        assert f"sarnel-dro: {text}" in err and "Try 'sarnel-dro --help'." in err, err
    state = os.path.join(plant.scratch, "broken")
    os.makedirs(state)
    with open(os.path.join(state, "state.json"), "w") as f:
        f.write('{"version": 1, "settings": ')
    s = plant.server("--card", f"mill={sim.uri}", "--axes", AXES, state=state, wait=False)
    assert s.proc.wait(10) == 1
    assert "state.json cannot be read back (not JSON): move it away to start afresh" in s.output()[1]
    with open(os.path.join(state, "state.json")) as f:
        assert f.read() == '{"version": 1, "settings": '  # left as it was


def test_state_file_is_written_after_every_change(plant):
    sim = plant.card()
    server = plant.server("--card", f"mill={sim.uri}", "--axes", AXES)
    page = plant.raw_page(server, source="127.0.0.1")
    page.messages(0.5)
    page.send('{"op":"units","units":"inch"}')
    page.send('{"op":"bolt_circle","a":0,"b":0,"diameter":2,"holes":3}')
    assert wait_until(lambda: os.path.exists(os.path.join(server.state, "state.json")))

    def saved():
        with open(os.path.join(server.state, "state.json")) as f:
            return json.load(f)

    assert wait_until(lambda: len(saved()["workspaces"][0]["points"]) == 3)
    assert saved()["settings"]["units"] == "inch"
    assert abs(saved()["workspaces"][0]["points"][0]["at"]["X"] - 25.4) < 1e-9
    assert not os.path.exists(os.path.join(server.state, "state.json.new"))


def test_the_page_is_served_whole_from_the_server_alone(plant):
    import http.client
    import re

    sim = plant.card()
    server = plant.server("--card", f"mill={sim.uri}", "--axes", AXES)

    def get(path, method="GET"):
        c = http.client.HTTPConnection(server.address, server.port, timeout=10)
        c.request(method, path)
        r = c.getresponse()
        body = r.read()
        c.close()
        return r.status, dict(r.getheaders()), body

    status, headers, body = get("/")
    assert status == 200 and headers["Content-Type"] == "text/html; charset=utf-8"
    assert headers["Content-Security-Policy"].startswith("default-src 'self'")
    # Everything the page loads comes from the server: no address of anywhere else in its files.
    names = re.findall(rb'(?:src|href)="([^"]+)"', body)
    assert sorted(set(names)) == [b"dro.css", b"dro.js", b"icon.svg", b"texts.js"]
    for name in names:
        status, _, text = get("/" + name.decode())
        assert status == 200, name
        assert not re.search(rb"(https?:)?//[a-z0-9.-]+\.[a-z]{2,}/", text.replace(b"http://www.w3.org/2000/svg", b"")), name
    assert get("/../etc/passwd")[0] == 404
    assert get("/dro.js/../../state.json")[0] == 404
    assert get("/token")[0] == 404
    assert get("/", "POST")[0] == 405
    status, headers, body = get("/dro.js", "HEAD")
    assert status == 200 and body == b"" and int(headers["Content-Length"]) > 1000


def test_a_file_that_is_no_regular_file_is_refused_without_waiting_on_it(plant):
    # Both end before a card is opened or a socket made; the addresses are this case's own.
    plant.dro_address = "127.0.86.1"
    card = "mill=udp:127.0.86.2"
    fifo = os.path.join(plant.scratch, "dro.fifo")
    os.mkfifo(fifo)
    s = plant.server("--card", card, "--config", fifo, wait=False)
    assert s.proc.wait(10) == 2  # no writer ever opens it: a reader that blocked would not end
    assert f"sarnel-dro: cannot read {fifo}: not a regular file" in s.output()[1]
    state = os.path.join(plant.scratch, "fifo-state")
    os.makedirs(state)
    os.mkfifo(os.path.join(state, "state.json"))
    s = plant.server("--card", card, "--axes", AXES, state=state, wait=False)
    assert s.proc.wait(10) == 1
    assert f"sarnel-dro: cannot read {state}/state.json: not a regular file" in s.output()[1]
