"""What the e2e tests of the transfer commands share: TCP peers on
127.0.0.1 that record every connection a program makes to them (a sending
opens the line anew for every file) or send it text, a copy of the program
with settings of its own, and a run of a command with a bounded wait."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from settings_image import patch_settings  # noqa: E402
from shell_tmux import Failure  # noqa: E402

SOURCE = os.environ.get("LIRVAX_SOURCE_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..")
RATE_115200 = 12  # the driver's index: the tests' copies run at it, to be quick


def wait_until(predicate, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.02)
    raise Failure("timed out after %g s waiting for %s" % (timeout, what() if callable(what) else what))


class Peer:
    """A TCP listener on 127.0.0.1 that takes connections one after another.
    Each connection's bytes are kept in order (connections); on each it
    first runs sender(connection) when given, then writes the pieces of
    send (send_pause seconds apart) and, with close_after, closes once it
    has read that many bytes; otherwise it reads until the program closes
    the line."""

    def __init__(self, send=b"", close_after=None, send_pause=0.0, sender=None):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.address = "tcp:127.0.0.1:%d" % self.port
        self.send = send if isinstance(send, list) else [send]
        self.send_pause = send_pause
        self.close_after = close_after
        self.sender = sender  # or a function given the connection, run before the reading
        self.connections = []
        self.closed = 0
        self.current = None
        self.lock = threading.Lock()
        self.stopping = False
        self.failure = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.listener.settimeout(0.1)
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                self.connections.append(bytearray())
                index = len(self.connections) - 1
                self.current = conn
            conn.settimeout(0.1)
            if self.sender is not None:
                try:
                    self.sender(conn)
                except Exception as e:  # noqa: BLE001 (told to the test through failure)
                    self.failure = e
            for i, piece in enumerate(self.send):
                if i and self.send_pause:
                    time.sleep(self.send_pause)
                if piece:
                    conn.sendall(piece)
            while not self.stopping:
                try:
                    data = conn.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break
                with self.lock:
                    self.connections[index] += data
                    got = len(self.connections[index])
                if self.close_after is not None and got >= self.close_after:
                    break
            conn.close()
            with self.lock:
                self.current = None
                self.closed += 1

    def wire(self):
        with self.lock:
            return b"".join(bytes(c) for c in self.connections)

    def wait_closed(self, count, timeout=60.0):
        wait_until(lambda: self.closed >= count, "%d connection(s) to %s to end" %
                   (count, self.address), timeout)

    def hang_up(self):
        """Closes the connection under way (the device went)."""
        with self.lock:
            if self.current is not None:
                self.current.shutdown(socket.SHUT_RDWR)

    def close(self):
        self.stopping = True
        self.listener.close()
        self.thread.join(5)


def refused_address():
    """A TCP address on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "tcp:127.0.0.1:%d" % s.getsockname()[1]


def program_copy(folder, settings=None):
    """A copy of the built program in folder with settings patched in
    ({offset: value}); returns its path."""
    binary = os.environ.get("LIRVAX_BIN")
    if not binary or not os.access(binary, os.X_OK):
        raise Failure("LIRVAX_BIN must name the built program")
    exe = os.path.join(folder, "lirvax")
    shutil.copy2(binary, exe)
    if settings:
        data = bytearray(open(exe, "rb").read())
        patch_settings(data, settings)
        with open(exe, "r+b") as f:
            f.write(data)
    return exe


class Run:
    """A command started in cwd with no terminal; stderr kept."""

    def __init__(self, exe, args, cwd, env=None):
        full = dict(os.environ)
        full.update(env or {})
        full.pop("LIRVAX_JOURNAL", None)
        self.args = args
        self.child = subprocess.Popen([exe] + args, cwd=cwd, env=full, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def end(self, timeout=60.0):
        """Waits for the end; returns (status, stderr text)."""
        try:
            out, err = self.child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.child.kill()
            out, err = self.child.communicate()
            raise Failure("lirvax %s did not end within %g s; it said:\n%s" %
                          (" ".join(self.args), timeout, err.decode(errors="replace")))
        return self.child.returncode, err.decode(errors="replace")

    def terminate(self):
        self.child.send_signal(signal.SIGTERM)


def run(exe, args, cwd, env=None, timeout=60.0):
    return Run(exe, args, cwd, env).end(timeout)


def expect(status, err, want_status, want_texts, what):
    if status != want_status:
        raise Failure("%s: exit status %d, not %d; it said:\n%s" % (what, status, want_status, err))
    for text in want_texts:
        if text not in err:
            raise Failure("%s: the message does not say %r:\n%s" % (what, text, err))
