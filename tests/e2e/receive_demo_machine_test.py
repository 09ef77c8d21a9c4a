"""The demonstration of make run, end to end: a copy of demo/ with COM3 on
the simulated machine tool of demo/machine, whose punch folder holds a text
program (1234.NC) and a binary file (TOOLS.BIN). The machine punches one
file per reception, in name order:

- the text reception (menu entry 2) gets 1234.NC, sent as 7E1 text, and
  saves it under its number as 1234.LIS: the program from its '%' up to the
  DC3 the machine adds, bit 7 dropped, with CR LF after;
- the binary reception (menu entry 3) gets TOOLS.BIN, raw, and saves it
  after the silence under the name typed at the prompt with ".BIN" added,
  byte for byte."""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import line_peers  # noqa: E402
import shell_tmux  # noqa: E402
from settings_image import BINARY_TIMEOUT_OFFSET, patch_setting  # noqa: E402
from shell_tmux import Failure  # noqa: E402

WAITING_TEXT = "Presser F3 pour enregistrer"
BINARY_WAITING = "Attente de transmission"
NAME_PROMPT = "Entrer le nom de ce fichier"

# The settings image inside the executable starts at its marker's length
# byte; BinaryTimeout is the 16-bit value at offset 24.
DC3 = b"\x13"


def punched_text(data):
    """What the machine punches for a text file: up to its first DC3, '%'
    and LF first when it does not start with '%', then DC3; each character
    as its 7 data bits."""
    data = bytes(b & 0x7F for b in data.split(DC3)[0])
    if not data.startswith(b"%"):
        data = b"%\n" + data
    return data + DC3


def recorded_text(wire):
    """What the text reception keeps of a punched program: from its first
    '%' to DC3, NUL dropped, CR LF after unless it ended with LF."""
    kept = bytes(b for b in wire[wire.index(b"%"):] if b != 0)
    return kept if kept.endswith(b"\n") else kept + b"\r\n"


def wait_file(s, name, size, what):
    path = os.path.join(s.dir, name)
    line_peers.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) >= size, what, 30)
    return open(path, "rb").read()


def test(new_session):
    line_peers.require("tmux")
    source = os.environ.get("LIRVAX_SOURCE_DIR")
    if not source:
        raise Failure("LIRVAX_SOURCE_DIR must name the source tree")
    demo = os.path.join(source, "demo")
    punch = os.path.join(demo, "machine", "punch")
    names = sorted(n for n in os.listdir(punch) if not n.startswith("."))
    if names != ["1234.NC", "TOOLS.BIN"]:
        raise Failure("the demo punch folder holds %r" % names)
    text = open(os.path.join(punch, "1234.NC"), "rb").read()
    binary = open(os.path.join(punch, "TOOLS.BIN"), "rb").read()

    s = new_session(folder="demo", start=False)
    shutil.copytree(demo, s.dir, dirs_exist_ok=True)
    before = set(os.listdir(s.dir))
    patch_setting(s.exe, BINARY_TIMEOUT_OFFSET, 1)  # the silence: 1 s, not 8
    s.start(env={"LIRVAX_COM3": "machine:machine"})
    s.wait_text("ALT X")

    # Entry 2: the first file of the punch folder.
    s.send("F2")
    s.wait_text(WAITING_TEXT)
    want = recorded_text(punched_text(text))
    if not want.endswith(DC3 + b"\r\n") or not want.startswith(b"%1234\n"):
        raise Failure("the expected program is %r" % want)
    got = wait_file(s, "1234.LIS", len(want), "1234.LIS to be saved")
    if got != want:
        raise Failure("1234.LIS holds %r,\nnot %r" % (got, want))
    s.wait_text(WAITING_TEXT)
    if os.path.exists(os.path.join(s.dir, "RECORD.LIS")):
        raise Failure("the reception file was left behind")
    s.send("Escape")
    s.wait_text("ALT X")

    # Entry 3: the next file of the punch folder, named at the prompt.
    s.send("F3")
    s.wait_text(BINARY_WAITING)
    s.wait_text(NAME_PROMPT, timeout=30)
    s.send(*"TOOLS")
    s.send("Enter")
    got = wait_file(s, "TOOLS.BIN", len(binary), "TOOLS.BIN to be saved")
    if got != binary:
        raise Failure("TOOLS.BIN differs from the punched file (%d bytes, not %d)"
                      % (len(got), len(binary)))
    s.wait_text(BINARY_WAITING)
    s.send("Escape")
    s.wait_text("ALT X")

    # Nothing else was left in the folder; the machine's punch folder is as
    # it was.
    added = sorted(set(os.listdir(s.dir)) - before)
    if added != ["1234.LIS", "TOOLS.BIN"]:
        raise Failure("the folder gained %r" % added)
    for name, data in (("1234.NC", text), ("TOOLS.BIN", binary)):
        if open(os.path.join(s.dir, "machine", "punch", name), "rb").read() != data:
            raise Failure("the punch file %s changed" % name)
    s.send("M-x")
    status = s.exit_status()
    if status != 0:
        raise Failure("exit status %d" % status)
    print("1234.NC -> 1234.LIS (%d bytes), TOOLS.BIN -> TOOLS.BIN (%d bytes): byte-exact"
          % (len(want), len(binary)))


if __name__ == "__main__":
    shell_tmux.run(test)
