"""The program where the user sits, as the benchmarks of its transfers
drive it: a copy of the executable with COM1 at 57600, started in a tmux
session of 80 x 25 (TERM=screen-256color) with COM1 on a line given, menu
entry 4 started on a file, the CPU share of a window, and the driver alone
moving the same rate without a screen (the anchor).

Failures raise BenchFailure; the scripts report them and exit 2."""

import os
import shlex
import subprocess
import sys
import time

# The settings image's layout, shared with the end-to-end tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e", "lib"))
from settings_image import (CONTROL_SIGNALS_OFFSET, PORT_NUMBER_OFFSET,  # noqa: E402
                            RATE_57600, RECEIVE_RATE_OFFSET, SEND_RATE_OFFSET, patch_settings)
from shell_tmux import Failure  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figures import cpu_ns  # noqa: E402


class BenchFailure(Exception):
    """The measurement itself failed (not a goal missed)."""


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def patched_copy(binary, folder):
    """A copy of binary in folder with COM1 at 57600 for sending and
    receiving and the control signals off; returns its path."""
    exe = os.path.join(folder, "lirvax")
    data = bytearray(open(binary, "rb").read())
    try:
        patch_settings(data, {PORT_NUMBER_OFFSET: 1, RECEIVE_RATE_OFFSET: RATE_57600,
                              SEND_RATE_OFFSET: RATE_57600, CONTROL_SIGNALS_OFFSET: 1})
    except Failure as e:
        raise BenchFailure("%s: %s" % (binary, e))
    with open(exe, "wb") as f:
        f.write(data)
    os.chmod(exe, 0o755)
    return exe


class Session:
    """exe with args in a tmux pane of 80 x 25 in folder work, COM1 on line,
    on a tmux server of its own (named by name, so that several can run at
    once). Without args it is the interactive program, waited for on its
    main menu; with args (a command) nothing is waited for. pid is the
    pane's process (exe itself), server the tmux server's."""

    def __init__(self, exe, work, line, args=(), name="ui"):
        self.socket = "lirvax-%s-%d" % (name, os.getpid())
        self.tmux("kill-server")
        command = " ".join(shlex.quote(a) for a in [exe] + list(args))
        # A command's pane stays when it ends, so that what it said can be
        # read.
        keep = [";", "set-option", "-t", "ui", "remain-on-exit", "on"] if args else []
        r = self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "ui", "-c", work,
                      "exec env TERM=screen-256color LANG=C.UTF-8 LIRVAX_COM1=%s %s"
                      % (line, command), *keep)
        if r.returncode != 0:
            raise BenchFailure("tmux: " + r.stderr.strip())
        try:
            if not args:
                self.wait_for("ALT X", "the main menu")
            panes = self.tmux("list-panes", "-t", "ui", "-F", "#{pane_pid}").stdout.split()
            server = self.tmux("display-message", "-p", "#{pid}").stdout.strip()
            if not panes or not server.isdigit():
                raise BenchFailure("%s ended at once" % command)
            self.pid = int(panes[0])
            self.server = int(server)
        except BaseException:
            self.close()
            raise

    def tmux(self, *args):
        return run("tmux", "-L", self.socket, *args)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "ui").stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "ui", *keys)

    def wait_for(self, text, what, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.screen():
                return
            time.sleep(0.1)
        raise BenchFailure("%s never showed (%r):\n%s" % (what, text, self.screen()))

    def close(self):
        self.tmux("kill-server")
        # The server leaves its socket behind.
        folder = os.environ.get("TMUX_TMPDIR", "/tmp")
        try:
            os.remove(os.path.join(folder, "tmux-%d" % os.getuid(), self.socket))
        except OSError:
            pass


def start_menu_send(session, name):
    """Menu entry 4 on the interactive program's main menu: the picker, the
    file name typed, and the sending's screen waited for."""
    session.keys("F4")
    session.wait_for("*.*", "the send picker")
    session.keys(name, "Enter")
    session.wait_for("lignes", "the sending")


def shares(pids, seconds):
    """The CPU shares of one core (in %) of each of pids over one window of
    the given seconds."""
    c0, t0 = [cpu_ns(p) for p in pids], time.monotonic()
    time.sleep(seconds)
    c1, t1 = [cpu_ns(p) for p in pids], time.monotonic()
    span = t1 - t0
    return [100.0 * (b - a) / 1e9 / span for a, b in zip(c0, c1)]


def window(pid, server, seconds):
    """The CPU shares of one core (in %) of pid and of server over a window
    of the given seconds."""
    cpu, tmux = shares([pid, server], seconds)
    return cpu, tmux


def driver_figures(build, kind):
    """The driver alone at 57600 without a screen: bench_serial_send (5 s of
    the line) or bench_serial_receive; the fields of its RESULT line as
    floats (cpu, and for sending ratio among them), empty when it printed
    none."""
    if kind == "send":
        cmd = [os.path.join(build, "bench", "bench_serial_send"), "28800", "57600"]
    else:
        cmd = [os.path.join(build, "bench", "bench_serial_receive"), "262144", "57600"]
    out = run(*cmd)
    for text in out.stdout.splitlines():
        if text.startswith("RESULT "):
            return {k: float(v) for k, v in (f.split("=") for f in text.split()[3:])}
    return {}


def driver_alone(build, kind):
    """The driver alone's CPU share of one core, NaN when it gave none."""
    return driver_figures(build, kind).get("cpu", float("nan"))
