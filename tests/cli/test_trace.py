# --trace FILE: every frame of every card of the command in one pcapng file, one interface per card,
# for any command (also watch and log, also several cards), a failed open included.
import json
import os
import signal
import struct
import subprocess

from conftest import SARNEL, requests_after_a_read, run, tool_env, wait_until

SECTION_HEADER = 0x0A0D0D0A
INTERFACE = 1
ENHANCED_PACKET = 6
LINKTYPE_IPV4 = 228
LINKTYPE_USER0 = 147

def blocks(path):
    """(type, body) of each block of a little-endian pcapng file."""
    with open(path, "rb") as f:
        data = f.read()
    found = []
    offset = 0
    while offset < len(data):
        kind, length = struct.unpack_from("<II", data, offset)
        assert length >= 12 and offset + length <= len(data), (offset, length, len(data))
        found.append((kind, data[offset + 8:offset + length - 4]))
        offset += length
    return found

def interfaces_and_frames(path):
    """The link type of each interface, and the frames as (interface, payload) in file order."""
    found = blocks(path)
    assert found and found[0][0] == SECTION_HEADER
    links = [struct.unpack_from("<H", body)[0] for kind, body in found if kind == INTERFACE]
    frames = []
    for kind, body in found:
        if kind == ENHANCED_PACKET:
            interface, _, _, captured = struct.unpack_from("<IIII", body)
            frames.append((interface, body[20:20 + captured]))
    return links, frames

def udp_payload(frame):
    """The card's datagram inside a made-up IPv4 + UDP frame."""
    header = (frame[0] & 0x0F) * 4
    return frame[header + 8:]

def test_a_read_is_traced_request_and_reply(start_sim, scratch):
    start_sim(udp="127.0.20.50", motion="still")
    path = os.path.join(scratch, "read.pcapng")
    assert run(["--trace", path, "--udp", "127.0.20.50", "read"])[0] == 0
    links, frames = interfaces_and_frames(path)
    assert links == [LINKTYPE_IPV4]
    # init, positions and status: each request and its reply, with the command's code in byte 0.
    assert [udp_payload(f)[0] for _, f in frames] == [0xF0, 0xF0, 0x01, 0x01, 0x07, 0x07]

def test_several_cards_in_a_log_each_on_its_interface(start_sim, scratch):
    start_sim(udp="127.0.20.51", motion="still")
    start_sim(udp="127.0.20.52", motion="still")
    path = os.path.join(scratch, "log.pcapng")
    status, _, err = run(["--card", "udp:127.0.20.51", "--card", "udp:127.0.20.52", "--trace", path, "log",
                          "--count", "3"])
    assert status == 0, err
    links, frames = interfaces_and_frames(path)
    assert links == [LINKTYPE_IPV4] * 2
    for interface in (0, 1):  # init, then three samples of four requests (positions, status, inputs, outputs)
        codes = sorted(udp_payload(f)[0] for i, f in frames if i == interface)
        assert codes == sorted([0xF0] * 2 + [0x01, 0x07, 0x13, 0x12] * 2 * 3), codes

def test_a_failed_open_is_traced_too(scratch):
    path = os.path.join(scratch, "absent.pcapng")
    assert run(["--udp", "127.0.20.53", "--trace", path, "in"])[0] == 1
    links, frames = interfaces_and_frames(path)
    assert links == [LINKTYPE_IPV4] and [udp_payload(f)[0] for _, f in frames] == [0xF0]

def test_watch_and_rs485_are_traced(start_sim, scratch):
    link = os.path.join(scratch, "card")
    start_sim(rs485=link, motion="still")
    path = os.path.join(scratch, "watch.pcapng")
    watch = subprocess.Popen([SARNEL, "--trace", path, "--rs485", link, "--json", "watch", "--interval", "20"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=tool_env(),
                             stdin=subprocess.DEVNULL)
    watch.stdout.readline()
    os.kill(watch.pid, signal.SIGTERM)
    watch.communicate(timeout=10)
    assert watch.returncode == 0
    links, frames = interfaces_and_frames(path)
    assert links == [LINKTYPE_USER0] and len(frames) >= 2

def test_a_card_tried_again_keeps_its_one_interface(start_sim, scratch):
    # watch tries an absent card at every interval: all its attempts belong to one interface, the card's.
    present, absent = "127.0.20.55", "127.0.20.56"
    start_sim(udp=present, motion="still")
    path = os.path.join(scratch, "retries.pcapng")
    watch = subprocess.Popen([SARNEL, "--trace", path, "--card", f"a=udp:{present}", "--card", f"b=udp:{absent}",
                              "--json", "watch", "--interval", "20"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=tool_env(), stdin=subprocess.DEVNULL)
    for _ in range(3):
        assert json.loads(watch.stdout.readline())["b"]["x"] is None
    start_sim(udp=absent, motion="still")
    for _ in range(500):
        if json.loads(watch.stdout.readline())["b"]["x"] == 0:
            break
    os.kill(watch.pid, signal.SIGTERM)
    _, err = watch.communicate(timeout=10)
    assert watch.returncode == 0, err
    links, frames = interfaces_and_frames(path)
    assert links == [LINKTYPE_IPV4] * 2
    requests = [udp_payload(f)[0] for i, f in frames if i == 1]
    assert requests.count(0xF0) >= 4 + 1 and 0x01 in requests, requests  # three failed opens, one answered
    # Wireshark's own reading of the file agrees: two interfaces, every frame on one of them.
    seen = subprocess.run(["tshark", "-n", "-r", path, "-T", "fields", "-e", "frame.interface_id"], capture_output=True,
                          text=True, timeout=60, check=True).stdout.split()
    assert len(seen) == len(frames) and set(seen) == {"0", "1"}, seen


def test_a_trace_that_cannot_be_created_sends_nothing(start_sim, scratch):
    sim = start_sim(udp="127.0.20.54", motion="still")
    status, out, err = run(["--udp", "127.0.20.54", "--trace", os.path.join(scratch, "no", "such", "f"), "read"])
    assert (status, out) == (1, "") and err.startswith("sarnel: cannot create the trace "), err
    assert [line.split(": ", 2)[2] for line in requests_after_a_read(sim, ["--udp", "127.0.20.54"])] == [
        "0xF0 init (32 bytes)"]


def test_trace_max_keeps_each_file_under_the_bound(start_sim, scratch):
    start_sim(udp="127.0.93.41", motion="still", probe_period=0)
    path = os.path.join(scratch, "bounded.pcapng")
    # About 1.7 MB of frames a second at 2000 Hz: three seconds fill FILE once and start it again.
    status, _, err = run(["--udp", "127.0.93.41", "--trace", path, "--trace-max", "1", "log", "--rate", "2000",
                          "--duration", "3", "--output", os.devnull], timeout=60)
    assert status == 0, err
    for name in (path, path + ".1"):
        assert 0 < os.path.getsize(name) <= 1_000_000, name
        links, frames = interfaces_and_frames(name)  # each a whole capture of its own
        assert links == [LINKTYPE_IPV4] and frames, name


def test_a_trace_deleted_while_it_runs_is_said_at_once_and_started_again(start_sim, scratch):
    start_sim(udp="127.0.93.42", motion="still", probe_period=0)
    path = os.path.join(scratch, "deleted.pcapng")
    log = subprocess.Popen([SARNEL, "--udp", "127.0.93.42", "--trace", path, "log", "--rate", "100",
                            "--duration", "30"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           env=tool_env())
    try:
        log.stdout.readline()
        log.stdout.readline()  # a row: the trace has its frames
        os.unlink(path)
        line = log.stderr.readline()  # while the log runs, not at its end
        assert line == f"sarnel: warning: the trace {path} was deleted; capturing into a new {path}\n"
        assert log.poll() is None
        # The frames buffered when the deletion was seen are lost; later ones reach the new file
        # at its next flush. Stopping before one came would leave it without frames.
        wait_until(lambda: interfaces_and_frames(path)[1], what="frames in the new trace",
                   ignoring=(AssertionError, struct.error, FileNotFoundError))
        os.kill(log.pid, signal.SIGINT)
        out, err = log.communicate(timeout=30)
    finally:
        log.kill()
        log.wait()
    assert log.returncode == 0, err
    links, frames = interfaces_and_frames(path)
    assert links == [LINKTYPE_IPV4] and frames, "the new file holds the frames after the deletion"
