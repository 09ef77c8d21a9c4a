"""`lirvax receive` saves what menu entry 2 saves: every program of
tests/transfer/data and tests/e2e/data, as a machine sends it (7 bits, even
parity, a program number after the '%', DC3 at its end), three of them
twice so that their versions move to .LI1, and one without a number, sent
by two TCP peers at once to the menu in tmux and to the command: the files
and their names are the same, byte for byte. The program without a number
is named by the operator in the menu and gets a stamped name from the
command, which says why."""

import os
import re
import shutil
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import commands_peers as cp  # noqa: E402
import shell_tmux  # noqa: E402
from commands_peers import Failure, Peer, wait_until  # noqa: E402
from settings_image import (CONTROL_SIGNALS_OFFSET, RECEIVE_RATE_OFFSET,  # noqa: E402
                            patch_settings)

WAITING_TEXT = "Presser F3 pour enregistrer"
NAME_PROMPT = "Entrer le nom de ce fichier"
NAMELESS = b"%\nN10 G0 X9\nM30\n"
STAMPED = re.compile(r"^RECORD-\d{8}-\d{6}(-\d+)?\.LIS$")


def even_parity(data):
    return bytes(b | 0x80 if bin(b).count("1") % 2 else b for b in data)


def machine_text(data):
    """A file's text as a machine would hold it: LF lines, 7-bit printable
    characters, no '%' or control characters of the line's own."""
    out = bytearray()
    for b in data.replace(b"\r", b""):
        if b == 0x0A or b == 0x09 or 0x20 <= b < 0x7F and b != 0x25:
            out.append(b)
        elif b >= 0x80:
            out += b"?"
    return bytes(out)


def programs():
    """The programs in the order they are sent, each as its wire bytes with
    the test of the files that tells it was saved, and the names the
    reception saves (the nameless one aside)."""
    texts = []
    for folder in ("tests/transfer/data", "tests/e2e/data"):
        path = os.path.join(cp.SOURCE, folder)
        for name in sorted(os.listdir(path)):
            if name != "SOURCES.md":
                texts.append(machine_text(open(os.path.join(path, name), "rb").read()))
    sent = []
    names = set()
    for i, text in enumerate(texts):
        sent.append((b"%%%d\n" % (2001 + i) + text, saved_as("%d.LIS" % (2001 + i))))
        names.add("%d.LIS" % (2001 + i))
        if i == 2:
            sent.append((NAMELESS, saved_stamped))
    for i in range(3):
        sent.append((b"%%%d\n(again)\nN10 G0 X%d\n" % (2001 + i, i),
                     saved_as("%d.LI1" % (2001 + i))))
        names.add("%d.LI1" % (2001 + i))
    return [(even_parity(p + b"\x13") + b"\r\n", check) for p, check in sent], names


def paced(wires, folder):
    """A sender that writes each program once the one before it is saved
    (a raw TCP line carries no flow control: a reception that saves, or
    waits for its operator, would overflow)."""
    def send(conn):
        for wire, check in wires:
            conn.sendall(wire)
            # Names only: a file listed may be renamed before it is read.
            wait_until(lambda: check(os.listdir(folder)) and
                       not os.path.exists(os.path.join(folder, "RECORD.LIS")),
                       lambda: "%s to be saved (%r)" % (folder, sorted(os.listdir(folder))), 120)
    return send


def saved_as(wanted):
    return lambda files: wanted in files


def saved_stamped(files):
    return any(STAMPED.match(n) or n == "NONAME.LIS" for n in files)


def received(folder):
    """The programs saved in folder (the reception file's own name aside),
    by name."""
    files = {}
    for name in os.listdir(folder):
        if (name.endswith(".LIS") or name.endswith(".LI1")) and name != "RECORD.LIS":
            try:
                files[name] = open(os.path.join(folder, name), "rb").read()
            except FileNotFoundError:  # renamed as it was listed: read once it settles
                pass
    return files


def test(new_session):
    wires, names = programs()
    s = new_session(start=False)
    data = bytearray(open(s.exe, "rb").read())
    patch_settings(data, {RECEIVE_RATE_OFFSET: cp.RATE_115200, CONTROL_SIGNALS_OFFSET: 0})
    with open(s.exe, "r+b") as f:
        f.write(data)
    folder = tempfile.mkdtemp(prefix="lirvax-receive-")
    menu_peer = Peer(sender=paced(wires, s.dir))
    command_peer = Peer(sender=paced(wires, folder))
    try:
        command = cp.Run(s.exe, ["receive", "--line", command_peer.address, "--dir", folder,
                                 "--count", str(len(wires))], folder)
        s.start(env={"LIRVAX_COM3": menu_peer.address})
        s.wait_text("ALT X")
        s.send("F2")
        s.wait_text(NAME_PROMPT, timeout=60)
        s.send(*"NONAME")
        s.send("Enter")
        wanted = names | {"NONAME.LIS"}
        wait_until(lambda: set(received(s.dir)) == wanted and
                   not os.path.exists(os.path.join(s.dir, "RECORD.LIS")),
                   lambda: "the menu to save every program (it has %r; screen:\n%s)" %
                   (sorted(received(s.dir)), s.screen()), 120)
        s.wait_text(WAITING_TEXT)
        s.send("Escape")
        s.wait_text("ALT X")
        s.send("M-x")
        if s.exit_status() != 0:
            raise Failure("the menu's program did not end with 0")
        status, err = command.end(120)
        for peer in (menu_peer, command_peer):
            if peer.failure is not None:
                raise peer.failure
        cp.expect(status, err, 0, ["saved 2001.LIS", "a name of its own: its first line gives no "
                                   "program number"], "lirvax receive")

        menu, ours = received(s.dir), received(folder)
        stamped = [n for n in ours if STAMPED.match(n)]
        if len(stamped) != 1:
            raise Failure("the command saved %r" % sorted(ours))
        if ours[stamped[0]] != menu["NONAME.LIS"]:
            raise Failure("the nameless program: %r from the command, %r from the menu" %
                          (ours[stamped[0]], menu["NONAME.LIS"]))
        if "saved " + stamped[0] not in err:
            raise Failure("the command does not name %s:\n%s" % (stamped[0], err))
        del ours[stamped[0]], menu["NONAME.LIS"]
        if set(ours) != set(menu) or set(menu) != names:
            raise Failure("names: the menu saved %r, the command %r" % (sorted(menu), sorted(ours)))
        for name in sorted(menu):
            if menu[name] != ours[name]:
                raise Failure("%s differs: %d bytes from the menu, %d from the command" %
                              (name, len(menu[name]), len(ours[name])))
        if not menu["2001.LI1"].startswith(b"%2001\n") or b"(again)" not in menu["2001.LIS"]:
            raise Failure("the versions did not move: 2001.LIS %r" % menu["2001.LIS"][:40])
    finally:
        menu_peer.close()
        command_peer.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    shell_tmux.run(test)
