"""`lirvax send` puts on the line the bytes menu entry 4 puts there: every
program of tests/transfer/data and tests/e2e/data, a copy sent as .CMT and
one as .ASC (their comments taken out), a batch of numbered programs (the
NUL separators and one end mark) and a batch of unnumbered ones (an end
mark each), sent once through the menu in tmux and once by the command,
each to a recording TCP peer: the two wires are equal connection by
connection (the port is opened anew for every file), byte for byte."""

import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import commands_peers as cp  # noqa: E402
import shell_tmux  # noqa: E402
from commands_peers import Failure, Peer  # noqa: E402
from settings_image import CONTROL_SIGNALS_OFFSET, SEND_RATE_OFFSET, patch_settings  # noqa: E402

PICKER_PROMPT = "Entrer le nom du programme"
# Each batch in a folder of its own, so that the picker lists it alone.
BATCH_NUMBERED = {"NB/B1.NC": b"%1001\nN10 G0 X1\nM30\n",
                  "NB/B2.NC": b"%1002\r\nN10 G0 X2\r\nM30\r\n",
                  "NB/B3.NC": b"%1003\nN10 G0 X3\nM30"}
BATCH_UNNUMBERED = {"UB/U1.NC": b"%\n(a comment)\nN10 G0 X1\nM30\n",
                    "UB/U2.NC": b"%\nN10 G0 X2\nM30\n"}


def programs():
    """{name: bytes} of the programs to send, under short names that keep
    each file's extension (the picker takes names of up to 32 characters)."""
    found = []
    for folder in ("tests/transfer/data", "tests/e2e/data"):
        path = os.path.join(cp.SOURCE, folder)
        for name in sorted(os.listdir(path)):
            if name != "SOURCES.md":
                found.append((name, open(os.path.join(path, name), "rb").read()))
    files = {}
    for i, (name, data) in enumerate(found):
        extension = name.rsplit(".", 1)[1].upper()
        files["P%02d.%s" % (i + 1, extension)] = data
        if name == "comments.gcode":
            files["C01.CMT"] = data
        if name == "cam.ngc":
            # In a folder of its own: the picker lists a folder's .ASC files
            # beside those of its specification.
            files["AS/A01.ASC"] = data
    return files


def through_the_menu(s, peer, singles):
    s.wait_text("ALT X")
    s.send("F4")
    done = 0
    for name in singles:
        s.wait_text(PICKER_PROMPT)
        s.send(*name)
        s.send("Enter")
        done += 1
        peer.wait_closed(done, 120)
    for spec, batch, marks in (("NB/*.NC", BATCH_NUMBERED, 1), ("UB/*.NC", BATCH_UNNUMBERED, 0)):
        s.wait_text(PICKER_PROMPT)
        s.send("F4")
        s.send(*spec)
        s.send("Enter")
        s.wait_text("Total %d " % len(batch))
        s.send("F5")
        s.send("Enter")
        # Each file on a connection of its own; a numbered batch's end mark
        # on one more.
        done += len(batch) + marks
        peer.wait_closed(done, 60)
    s.wait_text(PICKER_PROMPT)
    s.send("Escape")
    s.wait_text("ALT X")
    s.send("M-x")
    if s.exit_status() != 0:
        raise Failure("the menu's program did not end with 0")


def by_the_command(exe, folder, peer, singles, outcome):
    try:
        for name in singles:
            status, err = cp.run(exe, ["send", "--line", peer.address, name], folder, timeout=120)
            cp.expect(status, err, 0, ["sent " + name], "lirvax send " + name)
        for batch in (BATCH_NUMBERED, BATCH_UNNUMBERED):
            names = sorted(batch)
            status, err = cp.run(exe, ["send", "--line", peer.address] + names, folder)
            cp.expect(status, err, 0, ["sent " + n for n in names], "lirvax send " + " ".join(names))
        outcome.append(None)
    except Failure as e:
        outcome.append(e)


def test(new_session):
    singles = programs()
    s = new_session(start=False)
    for name, text in list(singles.items()) + list(BATCH_NUMBERED.items()) + \
            list(BATCH_UNNUMBERED.items()):
        os.makedirs(os.path.join(s.dir, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(s.dir, name), "wb") as f:
            f.write(text)
    data = bytearray(open(s.exe, "rb").read())
    patch_settings(data, {SEND_RATE_OFFSET: cp.RATE_115200, CONTROL_SIGNALS_OFFSET: 0})
    with open(s.exe, "r+b") as f:
        f.write(data)
    menu_peer, command_peer = Peer(), Peer()
    try:
        s.start(env={"LIRVAX_COM3": menu_peer.address})
        outcome = []
        command = threading.Thread(target=by_the_command,
                                   args=(s.exe, s.dir, command_peer, list(singles), outcome))
        command.start()
        through_the_menu(s, menu_peer, list(singles))
        command.join(300)
        if not outcome:
            raise Failure("the command's sendings did not end")
        if outcome[0] is not None:
            raise outcome[0]
        names = list(singles) + sorted(BATCH_NUMBERED) + ["the batch's end mark"] + \
            sorted(BATCH_UNNUMBERED)
        menu, command_wire = menu_peer.connections, command_peer.connections
        if len(menu) != len(command_wire) or len(menu) != len(names):
            raise Failure("%d connections from the menu, %d from the command, %d files:\n"
                          "menu %r\ncommand %r" % (len(menu), len(command_wire), len(names),
                                                   [len(c) for c in menu],
                                                   [len(c) for c in command_wire]))
        for name, a, b in zip(names, menu, command_wire):
            if not a:
                raise Failure("%s: nothing reached the peer" % name)
            if a != b:
                at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]),
                          min(len(a), len(b)))
                raise Failure("%s: the wires differ at byte %d (menu %d bytes, command %d): "
                              "menu %r, command %r" % (name, at, len(a), len(b),
                                                       bytes(a[at:at + 16]), bytes(b[at:at + 16])))
    finally:
        menu_peer.close()
        command_peer.close()


if __name__ == "__main__":
    shell_tmux.run(test)
