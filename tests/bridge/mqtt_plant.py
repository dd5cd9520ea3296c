# Test plant for sarnel-mqtt: a broker, simulated cards (sarnel.testing's), bridges and a
# subscriber, each started on its own loopback address and stopped by its pid.
import json
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import paho.mqtt.client as mqtt
from paho.mqtt.properties import Properties
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.subscribeoptions import SubscribeOptions
from sarnel.testing import Process, wait_until

BRIDGE = os.environ.get("SARNEL_MQTT", "sarnel-mqtt")
MOSQUITTO = os.environ.get("MOSQUITTO", "/usr/sbin/mosquitto")
MOSQUITTO_PASSWD = os.environ.get("MOSQUITTO_PASSWD", "/usr/bin/mosquitto_passwd")
PORT = 1883


class Broker:
    """mosquitto on ADDRESS:1883 with a config file of its own."""

    def __init__(self, plant, address, password_file=None, persistent=False, tls=None, tls_listeners=(), port=PORT):
        self.plant = plant
        self.address = address
        self.port = port
        self.config = os.path.join(plant.scratch, "mosquitto-%s.conf" % address)
        # Started by root, mosquitto would drop to its own user, who cannot read the scratch files.
        lines = ["listener %d %s" % (port, address), "user " + pwd.getpwuid(os.getuid()).pw_name,
                 "log_dest stderr", "log_type error", "log_type warning"]
        if tls:
            lines += ["cafile " + tls["ca"], "certfile " + tls["cert"], "keyfile " + tls["key"]]
        # More TLS listeners on addresses of their own: (address, certificate, key).
        for other, cert, key in tls_listeners:
            lines += ["listener %d %s" % (PORT, other), "cafile " + tls["ca"], "certfile " + cert, "keyfile " + key]
        if password_file:
            lines += ["allow_anonymous false", "password_file " + password_file]
        else:
            lines += ["allow_anonymous true"]
        if persistent:
            lines += ["persistence true", "persistence_location " + plant.scratch + "/",
                      "autosave_interval 1"]
        else:
            lines += ["persistence false"]
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.process = None
        self.start()

    def start(self):
        self.process = self.plant.spawn([MOSQUITTO, "-c", self.config], "mosquitto")
        wait_until(self._accepts, 10, lambda: "mosquitto to listen on %s: %s" % (self.address, self.process.output()))

    def _accepts(self):
        try:
            with socket.create_connection((self.address, self.port), timeout=0.5):
                return True
        except OSError:
            return False

    def stop(self):
        self.process.stop()


class Subscriber:
    """An MQTT v5 client that records every message with its QoS and retain flag as published."""

    def __init__(self, address, topic="sarnel/#", username=None, password=None, client_id="", persistent=False,
                 tls_ca=None, port=PORT):
        self.messages = []
        self.lock = threading.Condition()
        self.connected = threading.Event()
        self.client = mqtt.Client(client_id=client_id, protocol=mqtt.MQTTv5)
        if username:
            self.client.username_pw_set(username, password)
        if tls_ca:
            self.client.tls_set(ca_certs=tls_ca)
        self.topic = topic
        self.client.on_connect = self._on_connect
        self.client.on_message = self._on_message
        self.client.reconnect_delay_set(1, 1)
        props = None
        if persistent:
            props = Properties(PacketTypes.CONNECT)
            props.SessionExpiryInterval = 3600
        self.client.connect(address, port, keepalive=10, clean_start=not persistent, properties=props)
        self.client.loop_start()
        assert self.connected.wait(10), "the subscriber could not connect"

    def _on_connect(self, client, userdata, flags, rc, properties=None):
        if rc == 0:
            client.subscribe(self.topic, options=SubscribeOptions(qos=2, retainAsPublished=True))
            self.connected.set()

    def _on_message(self, client, userdata, m):
        with self.lock:
            self.messages.append((m.topic, bytes(m.payload), m.qos, bool(m.retain), time.time()))
            self.lock.notify_all()

    def on(self, topic):
        with self.lock:
            return [m for m in self.messages if m[0] == topic]

    def wait_for(self, topic, predicate=lambda payload: True, timeout=15, after=0):
        """The first message on topic, from index `after` on, whose payload satisfies predicate."""
        end = time.monotonic() + timeout
        with self.lock:
            while True:
                for i, m in enumerate(self.messages[after:]):
                    if m[0] == topic and predicate(m[1]):
                        return m
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("no message on %s within %s s" % (topic, timeout))
                self.lock.wait(left)

    def mark(self):
        with self.lock:
            return len(self.messages)

    def publish(self, topic, payload, retain=False):
        info = self.client.publish(topic, payload, qos=1, retain=retain)
        info.wait_for_publish(10)

    def close(self):
        self.client.disconnect()
        self.client.loop_stop()


class Plant:
    """Owns the scratch directory and every process and client started for one test; the
    simulated cards come from sarnel.testing's cardsim fixture, which stops them."""

    def __init__(self, start_cardsim):
        self.scratch = tempfile.mkdtemp(prefix="sarnel-mqtt-e2e-")
        self.processes = []
        self.subscribers = []
        self._start_cardsim = start_cardsim
        self._cardsims = 0

    def spawn(self, args, name):
        p = Process(args, self.scratch, "%s-%d" % (name, len(self.processes)))
        self.processes.append(p)
        return p

    def broker(self, address, **kw):
        return Broker(self, address, **kw)

    def cardsim(self, address=None, rs485=None, extra=()):
        """sarnel-cardsim on ADDRESS port 4000 (UDP) or on the link path `rs485`, logging the
        requests it decodes (its log())."""
        self._cardsims += 1
        directory = os.path.join(self.scratch, "cardsim-%d" % self._cardsims)
        os.mkdir(directory)
        return self._start_cardsim(udp=address, port=4000, rs485=rs485, arguments=list(extra),
                                   directory=directory)

    def bridge(self, *args):
        return self.spawn([BRIDGE] + list(args), "bridge")

    def subscriber(self, address, **kw):
        s = Subscriber(address, **kw)
        self.subscribers.append(s)
        return s

    def file(self, name, text, mode=0o600):
        path = os.path.join(self.scratch, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def stop_all(self):
        for s in self.subscribers:
            s.close()
        self.subscribers = []
        for p in reversed(self.processes):
            p.stop()

    def close(self):
        self.stop_all()
        shutil.rmtree(self.scratch, ignore_errors=True)


CA_CONFIG = """[ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = copy
[any]
commonName = supplied
"""


def make_tls_files(scratch, address, expired_address=None, elsewhere_address=None):
    """A CA and a server certificate for address signed by it, another CA; with the other two
    addresses also an expired certificate for expired_address and one for elsewhere_address, both
    from the CA. Returns their paths."""
    def run(*args):
        subprocess.run(["openssl"] + list(args), check=True, capture_output=True, cwd=scratch)

    def request(name, where):
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
            "/CN=" + where, "-addext", "subjectAltName=IP:" + where)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=sarnel test CA")
    request("server", address)
    with open(os.path.join(scratch, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:%s\n" % address)
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
        "server.pem", "-days", "2", "-extfile", "server.ext")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out", "other-ca.pem", "-days",
        "2", "-subj", "/CN=another CA")
    files = {"ca": "ca.pem", "cert": "server.pem", "key": "server.key", "other_ca": "other-ca.pem"}
    if expired_address:
        with open(os.path.join(scratch, "ca.conf"), "w") as f:
            f.write(CA_CONFIG)
        open(os.path.join(scratch, "index.txt"), "w").close()
        with open(os.path.join(scratch, "serial"), "w") as f:
            f.write("1000\n")
        request("expired", expired_address)
        run("ca", "-config", "ca.conf", "-batch", "-notext", "-cert", "ca.pem", "-keyfile", "ca.key", "-in",
            "expired.csr", "-out", "expired.pem", "-startdate", "20200101000000Z", "-enddate", "20200102000000Z")
        request("elsewhere", elsewhere_address)
        run("ca", "-config", "ca.conf", "-batch", "-notext", "-cert", "ca.pem", "-keyfile", "ca.key", "-in",
            "elsewhere.csr", "-out", "elsewhere.pem", "-days", "2")
        files.update(expired="expired.pem", expired_key="expired.key", elsewhere="elsewhere.pem",
                     elsewhere_key="elsewhere.key")
    return {k: os.path.join(scratch, v) for k, v in files.items()}


def as_json(payload):
    return json.loads(payload.decode())
