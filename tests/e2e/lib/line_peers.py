"""The other ends of a line for end-to-end tests: a socat pty pair, ser2net
serving one end of it over RFC 2217, and tools/serial_peer.py (pyserial)
driven line by line. Every peer listens on 127.0.0.1 only and lives in the
test's own temporary folder; close() ends them all."""

import os
import shutil
import socket
import subprocess
import time

from shell_tmux import Failure

TOOLS = os.environ.get("LIRVAX_TOOLS") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")


def have(tool):
    return shutil.which(tool) is not None


def python_has_serial():
    return subprocess.run(["/usr/bin/python3", "-c", "import serial"],
                          capture_output=True).returncode == 0


def require(*tools, serial=False):
    """Fails, naming them, when any of the tools is not on PATH or (serial)
    python3 lacks pyserial."""
    missing = [t for t in tools if not have(t)]
    if serial and not python_has_serial():
        missing.append("python3-serial")
    if missing:
        raise Failure("missing test tools: " + " ".join(missing))


def wait_until(predicate, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.02)
    raise Failure("timed out waiting for " + what)


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Peers:
    def __init__(self, folder):
        self.folder = folder
        self.children = []

    def start(self, args, log):
        child = subprocess.Popen(args, stdout=open(os.path.join(self.folder, log), "wb"),
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.children.append(child)
        return child

    def pty_pair(self, a, b):
        """socat joining two ptys linked at folder/a and folder/b."""
        a, b = os.path.join(self.folder, a), os.path.join(self.folder, b)
        self.start(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a,
                    "pty,raw,echo=0,link=" + b], "socat.log")
        wait_until(lambda: os.path.exists(a) and os.path.exists(b), "the socat ptys")
        return a, b

    def ser2net(self, device):
        """ser2net serving device over RFC 2217 on 127.0.0.1; returns the port."""
        port = free_tcp_port()
        config = os.path.join(self.folder, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("connection: &line\n"
                    "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,9600n81,local\n" % (port, device))
        self.start(["ser2net", "-n", "-u", "-c", config, "-P",
                    os.path.join(self.folder, "ser2net.pid")], "ser2net.log")

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        wait_until(listening, "ser2net to listen")
        return port

    def serial_peer(self, device, **settings):
        """tools/serial_peer.py on device; returns a SerialPeer."""
        args = ["/usr/bin/python3", os.path.join(TOOLS, "serial_peer.py"), device]
        for key, value in settings.items():
            args += ["--" + key, str(value)]
        child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=open(os.path.join(self.folder, "peer.log"), "wb"),
                                 text=True, bufsize=1)
        self.children.append(child)
        peer = SerialPeer(child)
        answer = peer.answer()
        if answer != "ready":
            raise Failure("the serial peer did not open %s: %s" % (device, answer))
        return peer

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()


class SerialPeer:
    def __init__(self, child):
        self.child = child

    def answer(self):
        line = self.child.stdout.readline()
        if not line:
            raise Failure("the serial peer ended")
        return line.strip()

    def command(self, text):
        self.child.stdin.write(text + "\n")
        self.child.stdin.flush()
        return self.answer()

    def read(self, count, seconds=20):
        words = self.command("read %d %g" % (count, seconds)).split()
        return bytes.fromhex(words[1]) if len(words) > 1 else b""

    def drain(self, seconds):
        words = self.command("drain %g" % seconds).split()
        return bytes.fromhex(words[1]) if len(words) > 1 else b""

    def write(self, data):
        return self.command("write " + data.hex())
