"""What ends a text reception in progress from outside the program, as a
table: the pty's other end closed, the RFC 2217 server (ser2net) stopped,
SIGTERM and SIGHUP. Each row starts with 1234.LIS and 1234.LI1 holding
known contents and a program '%1234' half received; it prints what the
operator saw, what is on disk afterwards, programs lost (a recording
neither saved nor reported) and versions damaged (1234.LIS or 1234.LI1
changed or gone); both must be 0. A signal ends the program through its
exit hooks: the screen and the port are given back and the partial
RECORD.LIS is left as it stood (it is never named, so it replaces
nothing)."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import line_peers  # noqa: E402
import shell_tmux  # noqa: E402
from settings_image import CONTROL_SIGNALS_OFFSET, patch_setting  # noqa: E402
from shell_tmux import Failure  # noqa: E402

WAITING_TEXT = "Presser F3 pour enregistrer"
LOADING_TEXT = "Chargement fichier ASCII"
KEY_PROMPT = "Presser une touche"
EARLIER = {"1234.LIS": b"version 0\r\n", "1234.LI1": b"version 1\r\n"}
PARTIAL = b"%1234\nN10 G0 X1\nN20 G1 Y2\n"


def program_pid(s):
    shell = s.display("#{pane_pid}")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        out = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.05)
    raise Failure("the program is not running")


def box_text(rows):
    """The line of the box above the key prompt."""
    for i, r in enumerate(rows):
        if KEY_PROMPT in r and i > 0:
            for above in reversed(rows[max(0, i - 3):i]):
                text = above.strip(" ║│═─╔╗╚╝┌┐└┘")
                if text.strip():
                    return text.strip()
    return "?"


def run_row(new_session, fault):
    s = new_session(files=EARLIER, start=False)
    peers = line_peers.Peers(s.dir)
    try:
        ours, theirs = peers.pty_pair("lirvax-end", "peer-end")
        socat = peers.children[-1]
        address = ours
        server = None
        if fault == "rfc2217 server stopped":
            patch_setting(s.exe, CONTROL_SIGNALS_OFFSET, 0)
            address = "rfc2217:127.0.0.1:%d" % peers.ser2net(ours)
            server = peers.children[-1]
        peer = peers.serial_peer(theirs, baud=9600)
        s.start(env={"LIRVAX_COM3": address})
        s.wait_text("ALT X")
        s.send("F2")
        s.wait_text(WAITING_TEXT)
        peer.write(PARTIAL)
        s.wait_text("N20 G1 Y2")
        record = os.path.join(s.dir, "RECORD.LIS")
        line_peers.wait_until(lambda: os.path.exists(record) and os.path.getsize(record)
                              >= len(PARTIAL), "the partial program in RECORD.LIS")
        reported = False
        if fault in ("SIGTERM", "SIGHUP"):
            os.kill(program_pid(s), signal.SIGTERM if fault == "SIGTERM" else signal.SIGHUP)
            status = s.exit_status()
            seen = "the program ends (exit status %d)" % status
        else:
            (server or socat).terminate()
            rows = s.wait_text(KEY_PROMPT, timeout=20)
            reported = True
            seen = "box \"%s\", a key" % box_text(rows)
            s.send("Space")
            s.wait_text(WAITING_TEXT)
            s.send("Escape")
            s.wait_text("ALT X")
            s.send("M-x")
            if s.exit_status() != 0:
                raise Failure("%s: the program did not end cleanly" % fault)
        damaged = sum(1 for name, data in EARLIER.items()
                      if not os.path.exists(os.path.join(s.dir, name))
                      or open(os.path.join(s.dir, name), "rb").read() != data)
        names = sorted(n for n in os.listdir(s.dir)
                       if n not in ("lirvax", "lirvax-end", "peer-end", "exit-status", "tmux.sock")
                       and not n.endswith(
                           (".log", ".yaml", ".pid")))
        remains = b""
        if os.path.exists(record):
            remains = open(record, "rb").read()
        # The recording is lost when it vanished unreported, or when what
        # was left of it after a signal is not what came.
        if fault in ("SIGTERM", "SIGHUP"):
            lost = 0 if remains == PARTIAL else 1
            seen += "; RECORD.LIS keeps the %d bytes that came" % len(remains) if not lost else \
                "; RECORD.LIS holds %r" % remains
        else:
            lost = 0 if reported and "RECORD.LIS" not in names else 1
        return seen, " ".join(names), lost, damaged
    finally:
        peers.close()


def test(new_session):
    line_peers.require("socat", "ser2net", "tmux", serial=True)
    rows = ["pty other end closed", "rfc2217 server stopped", "SIGTERM", "SIGHUP"]
    print("%-24s %-66s %-4s %-7s %s" % ("fault", "the operator sees", "lost", "damaged",
                                        "on disk afterwards"))
    failures = []
    total_lost = total_damaged = 0
    for fault in rows:
        seen, names, lost, damaged = run_row(new_session, fault)
        print("%-24s %-66s %-4d %-7d %s" % (fault, seen, lost, damaged, names), flush=True)
        total_lost += lost
        total_damaged += damaged
        if lost or damaged:
            failures.append(fault)
    print("%d rows: %d programs lost (goal 0), %d versions damaged (goal 0)"
          % (len(rows), total_lost, total_damaged))
    if failures:
        raise Failure("rows with a loss: %s" % ", ".join(failures))


if __name__ == "__main__":
    shell_tmux.run(test)
