"""Receiving text programs and sending and receiving binary files end to
end, with COM3 on a socat pty pair and pyserial at the far end:

- a program sent by the peer as a 7E1 machine sends it (even parity in bit
  7 of every byte, read by lirvax as 8N1) is saved under its number,
  byte-exact: from its '%' to its DC3, bit 7 dropped, with CR LF after;
- a binary file sent by the peer (every byte value) is saved byte for byte
  once the line has been silent, under the name typed at the prompt;
- a binary file picked in lirvax (menu entry 5) reaches the peer byte for
  byte;
- the same round trip, the 7E1 program included, through ser2net speaking
  RFC 2217 on 127.0.0.1 (ser2net reports a pty's modem lines as all low,
  so that copy runs with the modem-signal checks off; the receptions raise
  DTR and RTS and need no line of the peer's, the peer just sends)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import line_peers  # noqa: E402
import shell_tmux  # noqa: E402
from settings_image import (BINARY_TIMEOUT_OFFSET, CONTROL_SIGNALS_OFFSET,  # noqa: E402
                            RATE_57600, RECEIVE_RATE_OFFSET, SEND_RATE_OFFSET, patch_setting)
from shell_tmux import Failure  # noqa: E402

WAITING_TEXT = "Presser F3 pour enregistrer"  # the text reception waits
BINARY_WAITING = "Attente de transmission"
NAME_PROMPT = "Entrer le nom de ce fichier"
PICKER_PROMPT = "Entrer le nom du programme"



def even_parity(data):
    return bytes(b | 0x80 if bin(b).count("1") % 2 else b for b in data)


def all_bytes():
    return bytes(range(256)) + b"\x00\x0a\x1a\xff\x0d\x13\x25" + bytes(range(255, -1, -1))


def quit_from_menu(s):
    s.wait_text("ALT X")
    s.send("M-x")
    status = s.exit_status()
    if status != 0:
        raise Failure("exit status %d" % status)


def wait_file(s, name, size, what):
    path = os.path.join(s.dir, name)
    line_peers.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) >= size, what, 30)
    return open(path, "rb").read()


def text_program(s, peer):
    s.send("F2")
    s.wait_text(WAITING_TEXT)
    program = b"%1234\nN10 G0 X1\nN20 M30\n"
    peer.write(b"noise\r\n" + even_parity(program + b"\x13") + b"\n")
    want = program + b"\x13\r\n"
    got = wait_file(s, "1234.LIS", len(want), "1234.LIS to be saved")
    if got != want:
        raise Failure("1234.LIS holds %r,\nnot %r" % (got, want))
    if os.path.exists(os.path.join(s.dir, "RECORD.LIS")):
        raise Failure("the reception file was left behind")
    s.wait_text(WAITING_TEXT)
    s.send("Escape")


def binary_from_peer(s, peer, data, name):
    s.send("F3")
    s.wait_text(BINARY_WAITING)
    peer.write(data)
    s.wait_text(NAME_PROMPT, timeout=30)
    s.send(*name)
    s.send("Enter")
    got = wait_file(s, name + ".BIN", len(data), name + ".BIN to be saved")
    if got != data:
        raise Failure("%s.BIN differs from what the peer sent (%d bytes, not %d)"
                      % (name, len(got), len(data)))
    s.wait_text(BINARY_WAITING)
    s.send("Escape")


def binary_to_peer(s, peer, data, name):
    s.wait_text("ALT X")
    s.send("F5")
    s.wait_text(PICKER_PROMPT)
    s.send(*name)
    s.send("Enter")
    got = peer.read(len(data), 30)
    if got != data:
        raise Failure("the peer read %d bytes, not the %d of %s" % (len(got), len(data), name))
    if peer.drain(0.5):
        raise Failure("bytes after the file")
    s.wait_text(PICKER_PROMPT)
    s.send("Escape")


def round_trip(new_session, with_ser2net):
    data = all_bytes() * 4
    s = new_session(files={"OUT.BIN": data}, start=False)
    # The fastest rate and the shortest silence show the same as slower ones.
    patch_setting(s.exe, BINARY_TIMEOUT_OFFSET, 1)  # 1 s
    patch_setting(s.exe, RECEIVE_RATE_OFFSET, RATE_57600)
    patch_setting(s.exe, SEND_RATE_OFFSET, RATE_57600)
    peers = line_peers.Peers(s.dir)
    try:
        ours, theirs = peers.pty_pair("lirvax-end", "peer-end")
        if with_ser2net:
            patch_setting(s.exe, CONTROL_SIGNALS_OFFSET, 0)
            address = "rfc2217:127.0.0.1:%d" % peers.ser2net(ours)
        else:
            address = ours
        peer = peers.serial_peer(theirs, baud=57600)
        s.start(env={"LIRVAX_COM3": address})
        s.wait_text("ALT X")
        text_program(s, peer)
        s.wait_text("ALT X")
        binary_from_peer(s, peer, data, "DATA")
        binary_to_peer(s, peer, data, "OUT.BIN")
        quit_from_menu(s)
    finally:
        peers.close()


def test(new_session):
    line_peers.require("socat", "ser2net", "tmux", serial=True)
    round_trip(new_session, with_ser2net=False)
    round_trip(new_session, with_ser2net=True)


if __name__ == "__main__":
    shell_tmux.run(test)
