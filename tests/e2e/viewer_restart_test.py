"""F5 in the text viewer in a terminal of 80 x 25: menu entry 6 picks a part
program, Downs put the cursor on line 9, F5 shows the restart's box with its
preamble, Enter sends it; the wire at the peer of the program's port equals
what `lirvax send --from-line 9` puts on the line, and the viewer comes
back at its line. A program with a reason against the restart needs a
second Enter; Esc after the first sends nothing."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_peers as cp  # noqa: E402
import shell_tmux  # noqa: E402
from commands_peers import Peer, expect  # noqa: E402
from settings_image import (CONTROL_SIGNALS_OFFSET, PORT_NUMBER_OFFSET,  # noqa: E402
                            SEND_RATE_OFFSET, patch_setting)
from shell_tmux import Failure  # noqa: E402

MILL = (b"%\nO1234\nG21 G90 G17\nT1 M6\nS1000 M3\nG0 X0 Y0 Z5\nG1 Z-1 F100\nX10\n"
        b"X20 Y5\nM5\nM30\n%\n")
# A subprogram call before line 9: the restart is refused without a second
# Enter.
CALLED = b"%\nO1235\nG21 G90 G17\nT1 M6\nS1000 M3\nG0 X0 Y0 Z5\nM98 P10\nG1 Z-1 F100\nX20\nM30\n%\n"


def to_line(s, name, line):
    """From the viewer's picker: the file alone listed, picked, shown, and
    the cursor moved down to line."""
    s.wait_text("Entrer le nom du fichier")
    s.send("F4")
    s.send(*name)
    s.send("Enter")
    s.wait_for(lambda r: "Fichiers :" + name in r[8], "the picker listing " + name + " alone")
    s.send("Down", "Enter")
    s.wait_for(lambda r: r[8].startswith("%") and "Curseur sur la ligne : 1" in r[4],
               "the text of " + name)
    for n in range(2, line + 1):
        s.send("Down")
        s.wait_for(lambda r, n=n: r[4].rstrip().endswith("Curseur sur la ligne : %d" % n),
                   "the cursor on line %d" % n)


def command_wire(exe, folder, name, line):
    peer = Peer()
    try:
        status, err = cp.run(exe, ["send", "--line", peer.address, "--from-line", str(line), name],
                             folder)
        expect(status, err, 0, ["restart of " + name], "lirvax send --from-line")
        peer.wait_closed(1)
        return peer.wire()
    finally:
        peer.close()


def test(new_session):
    s = new_session(files={"MILL.LIS": MILL, "CALLED.LIS": CALLED}, start=False)
    for offset, value in ((PORT_NUMBER_OFFSET, 1), (SEND_RATE_OFFSET, cp.RATE_115200),
                          (CONTROL_SIGNALS_OFFSET, 0)):
        patch_setting(s.exe, offset, value)
    want = command_wire(s.exe, s.dir, "MILL.LIS", 9)
    peer = Peer()
    try:
        # The private folders go where no other test's can be taken for them.
        scratch = os.path.join(s.dir, "scratch")
        os.mkdir(scratch)
        s.start(env={"LIRVAX_COM1": peer.address, "TMPDIR": scratch})
        s.wait_text("ALT X")
        s.send("6", "Enter")
        to_line(s, "MILL.LIS", 9)
        s.send("F5")
        rows = s.wait_for(lambda r: "Restart of MILL.LIS from line 9" in r[3], "the restart's box")
        for text in ("(RESTART AT LINE 9)", "G21 G17", "T1 M6", "G90 G0 Z5.", "G0 X10. Y0.",
                     "G1 Z-1. F100", "Enter sends it, Esc cancels"):
            if not any(text in x for x in rows):
                raise Failure("the box has no %r:\n%s" % (text, s.screen()))
        s.send("Enter")
        peer.wait_closed(1)
        s.wait_for(lambda r: r[4].rstrip().endswith("Curseur sur la ligne : 9")
                   and r[8].startswith("%") and r[3].strip() == "", "the viewer again on line 9")
        got = peer.wire()
        if got != want:
            raise Failure("F5 sent %r,\nlirvax send --from-line 9 sent %r" % (got, want))

        # A refused restart: Enter, then Esc, sends nothing.
        s.send("Escape")
        to_line(s, "CALLED.LIS", 9)
        s.send("F5")
        s.wait_for(lambda r: any("M98 (subprogram" in x for x in r), "the box's reason")
        s.send("Enter")
        s.wait_text("Enter again sends it all the same")
        s.send("Escape")
        s.wait_for(lambda r: r[4].rstrip().endswith("Curseur sur la ligne : 9")
                   and r[3].strip() == "", "the viewer again on line 9")
        if len(peer.connections) != 1:
            raise Failure("the refused restart opened the line")
        s.send("Escape")
        s.wait_text("Entrer le nom du fichier")
        s.send("Escape")
        s.wait_text("ALT X")
        s.send("M-x")
        if s.exit_status() != 0:
            raise Failure("exit status not 0")
        leftovers = os.listdir(scratch)
        if leftovers:
            raise Failure("private folders left: %r" % leftovers)
    finally:
        peer.close()


if __name__ == "__main__":
    shell_tmux.run(test)
