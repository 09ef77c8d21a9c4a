"""Sending a text program end to end: the operator picks a file in the
picker (menu entry 4) and the other end of COM3 reads it.

- through a socat pty pair, with pyserial at the far end: every byte carries
  even parity in bit 7 (the line runs 7E1) and, without it, the bytes are
  exactly the wire text the line rules give;
- the same through ser2net speaking RFC 2217 on 127.0.0.1 (ser2net reports
  a pty's modem lines as all low, so the copy runs with the modem-signal
  checks off, as an operator would set them for such a line);
- with the simulated machine (machine:DIR): afterwards the machine's folder
  holds the program, byte for byte;
- with COM3 on a device that does not exist: a box names the port, the
  device and the reason, nothing is sent, a key brings the picker back."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import line_peers  # noqa: E402
import shell_tmux  # noqa: E402
from settings_image import CONTROL_SIGNALS_OFFSET, patch_setting  # noqa: E402
from shell_tmux import Failure  # noqa: E402

DATA = os.path.join(os.environ.get("LIRVAX_SOURCE_DIR", ""), "tests", "e2e", "data")
PICKER_PROMPT = "Entrer le nom du programme"


def wire_text(data):
    """The bytes a plain (uncommented) text file becomes on the line, bit 7
    aside: lines cut at LF, each but the last followed by LF; CR and SUB
    dropped; 0x80-0xFF as (value - 127) spaces; a line keeps its first 255
    characters; EOT ends the file at once, DC3 at its line's end; then DC3."""
    out = bytearray()
    line = bytearray()
    end = False
    i = 0
    while True:
        if i >= len(data):
            byte, end = 0x04, True
        else:
            byte = data[i]
            i += 1
        if byte in (0x0A, 0x04):
            if byte == 0x04:
                end = True
            out += line[:255]
            line = bytearray()
            if end:
                break
            out.append(0x0A)
        elif byte == 0x13:
            end = True
        elif byte in (0x0D, 0x1A):
            pass
        elif byte >= 0x80:
            line += b" " * (byte - 127)
        else:
            line.append(byte)
    out.append(0x13)
    return bytes(out)


def even_parity(data):
    return bytes(b | 0x80 if bin(b).count("1") % 2 else b for b in data)


def send_from_picker(s, name):
    s.wait_text("ALT X")
    s.send("F4")
    s.wait_text(PICKER_PROMPT)
    s.send(*name)
    s.send("Enter")


def back_to_menu_and_quit(s):
    s.wait_text(PICKER_PROMPT)
    s.send("Escape")
    s.wait_text("ALT X")
    s.send("M-x")
    status = s.exit_status()
    if status != 0:
        raise Failure("exit status %d" % status)


def check_wire(got, text, where):
    want = wire_text(text)
    if got != even_parity(want):
        raise Failure("%s: the peer read %r,\nnot %r" % (where, got, even_parity(want)))
    if bytes(b & 0x7F for b in got) != want:
        raise Failure("%s: without bit 7 the bytes differ from the wire text" % where)


def over_a_line(new_session, with_ser2net):
    text = open(os.path.join(DATA, "test.ngc"), "rb").read()
    s = new_session(files={"test.ngc": text}, start=False)
    peers = line_peers.Peers(s.dir)
    try:
        ours, theirs = peers.pty_pair("lirvax-end", "peer-end")
        if with_ser2net:
            patch_setting(s.exe, CONTROL_SIGNALS_OFFSET, 0)
            port = peers.ser2net(ours)
            address = "rfc2217:127.0.0.1:%d" % port
        else:
            address = ours
        peer = peers.serial_peer(theirs, baud=9600)
        s.start(env={"LIRVAX_COM3": address})
        send_from_picker(s, "TEST.NGC")
        got = peer.read(len(wire_text(text)), 30)
        where = "through ser2net" if with_ser2net else "through a pty pair"
        check_wire(got, text, where)
        if peer.drain(0.5):
            raise Failure(where + ": bytes after the DC3")
        back_to_menu_and_quit(s)
    finally:
        peers.close()


def to_the_machine(new_session):
    text = open(os.path.join(DATA, "test.ngc"), "rb").read()
    s = new_session(files={"test.ngc": text}, start=False)
    s.start(env={"LIRVAX_COM3": "machine:machine"})
    send_from_picker(s, "TEST.NGC")
    received = os.path.join(s.dir, "machine", "received")
    line_peers.wait_until(lambda: os.path.isdir(received) and os.listdir(received),
                          "the machine to store the program", 30)
    back_to_menu_and_quit(s)
    names = os.listdir(received)
    # The program has no number after its '%': the machine names it by its
    # counter.
    if names != ["1.NC"]:
        raise Failure("the machine stored %r" % names)
    stored = open(os.path.join(received, names[0]), "rb").read()
    # The machine keeps the program from its '%' to its DC3, bit 7 dropped.
    want = wire_text(text)
    want = want[want.index(b"%"):]
    if stored != want:
        raise Failure("the machine stored %r,\nnot %r" % (stored, want))


def to_a_missing_device(new_session):
    text = open(os.path.join(DATA, "test.ngc"), "rb").read()
    s = new_session(files={"test.ngc": text}, start=False)
    missing = os.path.join(s.dir, "no-such-tty")
    s.start(env={"LIRVAX_COM3": missing})
    send_from_picker(s, "TEST.NGC")
    s.wait_text("COM3")
    screen = s.screen()
    if "no-such-tty" not in screen or "No such file" not in screen:
        raise Failure("the box does not name the device and the reason:\n" + screen)
    s.send("Space")
    back_to_menu_and_quit(s)


def test(new_session):
    line_peers.require("socat", "ser2net", "tmux", serial=True)
    over_a_line(new_session, with_ser2net=False)
    over_a_line(new_session, with_ser2net=True)
    to_the_machine(new_session)
    to_a_missing_device(new_session)


if __name__ == "__main__":
    shell_tmux.run(test)
