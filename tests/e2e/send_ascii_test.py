"""Sending a text part program from menu entry 4, end to end: the program
with COM3 on a pseudo-terminal sends a commented file typed by name to a
reader on the other end (7 data bits, even parity: each byte carries its
parity in bit 7), without its comments and with DC3 at the end, and the
picker comes back; with COM3 on a device that does not exist, a box names
the port and the reason, a key brings the picker back and nothing is
sent."""

import os
import select
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure  # noqa: E402

PROGRAM = b"%1\r\nN10 G01 X5 ; approach\r\n(:tool change)T2\r\n/* start\r\nN15\r\n*/N20 M30\r\n"
WIRE = b"%1\nN10 G01 X5\nT2\nN20 M30\n\x13"


def read_line(link, got, done):
    """Opens the pty's other end once it exists and keeps what comes until
    DC3 or 15 s. DC3 comes with its parity in bit 7 (0x93)."""
    deadline = time.monotonic() + 15
    while not os.path.exists(link):
        if time.monotonic() > deadline:
            done.set()
            return
        time.sleep(0.01)
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    try:
        while time.monotonic() < deadline and not any(b & 0x7F == 0x13 for b in got):
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                got.extend(os.read(fd, 4096))
        time.sleep(0.3)  # the program's closing pause, with the device still there
    finally:
        os.close(fd)
        done.set()


def parity_even(b):
    return bin(b).count("1") % 2 == 0


def test(new_session):
    s = new_session(files={"PROG.CMT": PROGRAM}, start=False)
    link = os.path.join(s.root, "com3")
    got = bytearray()
    done = threading.Event()
    reader = threading.Thread(target=read_line, args=(link, got, done), daemon=True)
    reader.start()
    s.start({"LIRVAX_COM3": "pty:" + link})
    s.wait_text("ALT X")
    s.send("F4")
    s.wait_text("Entrer le nom du programme")
    s.send("-l", "PROG.CMT")
    s.send("Enter")
    done.wait(20)
    if not all(parity_even(b) for b in got):
        raise Failure("a byte without even parity: %r" % bytes(got))
    if bytes(b & 0x7F for b in got) != WIRE:
        raise Failure("wire %r, not %r" % (bytes(b & 0x7F for b in got), WIRE))
    s.wait_text("Entrer le nom du programme")  # the picker is back
    s.send("Escape")
    s.wait_text("ALT X")
    s.send("M-x")
    if s.exit_status() != 0:
        raise Failure("exit status not 0")

    # A device that does not exist: the box says so, nothing is sent.
    s = new_session(files={"B.NC": b"X1\n"}, env={"LIRVAX_COM3": "/dev/lirvax-no-such-tty"})
    s.wait_text("ALT X")
    s.send("F4")
    s.wait_text("Entrer le nom du programme")
    s.send("-l", "B.NC")
    s.send("Enter")
    rows = s.wait_text("COM3: /dev/lirvax-no-such-tty")
    if not any("Presser une touche quelconque" in r for r in rows):
        raise Failure("no key prompt in the box; screen:\n" + s.screen())
    s.send("x")
    s.wait_for(lambda r: "Entrer le nom du programme" in r[4] and not any("COM3:" in x for x in r),
               "the picker back without the box")
    s.send("Escape")
    s.wait_text("ALT X")
    s.send("M-x")
    if s.exit_status() != 0:
        raise Failure("exit status not 0")


if __name__ == "__main__":
    shell_tmux.run(test)
