"""The signal table again, with a port open: each signal whose default
action ends a process is sent while the program sends a long text program
(menu entry 4) over COM3 on a serial device, one end of a socat pty pair
whose other end a reader drains, so that the send goes on until the signal.
For each signal: the program ends with 128 + n, the pane's `stty -a` (read
the moment it has ended) is as before, the cursor is visible and the main
screen back; and the device is given back: its UUCP lock file, there while
the file was being sent, is gone, and another process can take the
device's flock. Each run after the first opens the same device again, as a
new run of the program must."""

import fcntl
import os
import select
import signal
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import line_peers  # noqa: E402
import shell_tmux  # noqa: E402
from platform_signals_test import SIGNALS  # noqa: E402
from shell_tmux import Failure  # noqa: E402

PICKER_PROMPT = "Entrer le nom du programme"
# About 100 kB: over a minute and a half at 9600 baud, far longer than a row
# of the table takes.
LINES = 4000
# Bytes the reader must have had before the signal: the send is under way.
STARTED_BYTES = 64


def long_program():
    rows = ["%1234"] + ["N%05d G01 X%d.%03d Y%d.%03d F200" % (i, i % 97, i % 1000, i % 89, i % 997)
                         for i in range(1, LINES)] + ["M30"]
    return ("\r\n".join(rows) + "\r\n").encode("ascii")


def lock_dir():
    """Where the program puts UUCP locks: the first writable of /var/lock and
    /run/lock, or None (then only flock guards the device)."""
    for d in ("/var/lock", "/run/lock"):
        if os.path.isdir(d) and os.access(d, os.W_OK | os.X_OK):
            return d
    return None


def lock_pid(path):
    """The PID a lock file holds, 0 when it says nothing, None when absent."""
    try:
        with open(path) as f:
            text = f.read().strip()
    except FileNotFoundError:
        return None
    return int(text) if text.isdigit() else 0


def device_free(path):
    """Whether another process can take the device's flock at once."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


class Reader:
    """Drains the far end of the line for the whole table and counts what
    comes."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.count = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    self.count += len(os.read(self.fd, 4096))
                except OSError:
                    time.sleep(0.01)

    def close(self):
        self.stop.set()
        self.thread.join(5)
        os.close(self.fd)


def test(new_pane):
    line_peers.require("socat")
    p = new_pane()
    with open(p.path("LONG.NC"), "wb") as f:
        f.write(long_program())
    peers = line_peers.Peers(p.dir)
    reader = None
    locks = lock_dir()
    lock_file = None
    pids = []
    try:
        ours, theirs = peers.pty_pair("com3", "far-end")
        reader = Reader(theirs)
        if locks is not None:
            # A stale lock of an earlier user of the same pty number may be
            # there: the program takes it over, and the check during the
            # send reads our run's PID in it.
            lock_file = os.path.join(locks, "LCK.." + os.path.basename(os.path.realpath(ours)))
        if p.run("stty -a > modes-before") != 0:
            raise Failure("stty -a failed before the program started")
        with open(p.path("modes-before")) as f:
            before = f.read()
        table = []
        started = time.monotonic()
        for name in SIGNALS:
            sig = getattr(signal, "SIG" + name)
            p.run("clear")
            p.start_watched("LIRVAX_COM3=%s ./lirvax" % shell_tmux._q(ours))
            p.wait_text("ALT X")
            pid = p.program_pid()
            pids.append(pid)
            p.send("F4")
            p.wait_text(PICKER_PROMPT)
            p.send("-l", "LONG.NC")
            p.send("Enter")
            first = reader.count
            line_peers.wait_until(lambda: reader.count - first >= STARTED_BYTES,
                                  "the send to start", shell_tmux.TIMEOUT_S)
            held = "-" if lock_file is None else lock_pid(lock_file) == pid
            sent = reader.count - first
            os.kill(pid, sig)
            status, after = p.watched()
            alternate = p.display("#{alternate_on}")
            cursor = p.display("#{cursor_flag}")
            gone = "-" if lock_file is None else not os.path.exists(lock_file)
            table.append((name, int(sig), status, alternate, cursor, after == before, sent, held,
                          gone, device_free(ours)))
        took = time.monotonic() - started
        print("COM3 on %s (%s); UUCP lock %s" % (ours, os.path.realpath(ours),
                                                 lock_file or "none: no writable lock folder"))
        print("%-10s %3s %6s %9s %6s %5s %5s %5s %5s %5s" % (
            "signal", "n", "status", "alternate", "cursor", "stty", "sent", "lock", "gone", "free"))
        for name, n, status, alternate, cursor, same, sent, held, gone, free in table:
            print("%-10s %3d %6d %9s %6s %5s %5d %5s %5s %5s" % (
                "SIG" + name, n, status, alternate, cursor, same, sent, held, gone, free))
        print("%d signals in %.1f s" % (len(table), took))
        wrong = [row for row in table
                 if row[2] != 128 + row[1] or row[3] != "0" or row[4] != "1" or not row[5]
                 or row[7] is False or row[8] is False or not row[9]]
        if wrong:
            raise Failure("not given back as it was: %s"
                          % ", ".join("SIG" + row[0] for row in wrong))
    finally:
        # A lock our program left behind names one of its dead runs: remove it.
        if lock_file is not None and lock_pid(lock_file) in pids:
            os.unlink(lock_file)
        if reader is not None:
            reader.close()
        peers.close()


if __name__ == "__main__":
    shell_tmux.run_panes(test)
