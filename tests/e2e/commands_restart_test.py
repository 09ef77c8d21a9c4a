"""`lirvax send --from-line N | --from-block N [--dry-run] [--force] FILE`:
the wire of a restart is the wire `lirvax send` (menu entry 4's bytes)
gives a file holding the program's start, the restart preamble worked out
by hand and then exactly the program's lines from N; a dry run puts
nothing on the line and shows the preamble; a restart with reasons is
refused (nothing on the line) unless forced; a line the program does not
have sends nothing."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_peers as cp  # noqa: E402
from commands_peers import Failure, Peer, expect  # noqa: E402
from settings_image import CONTROL_SIGNALS_OFFSET, SEND_RATE_OFFSET  # noqa: E402

DATA = os.path.join(cp.SOURCE, "tests", "gcode", "data")

# Worked out from communicator.nc's text: G21 G90 G64 G40 (line 4), up to
# Z3.0 (line 5), T0 M6 (line 7), G17 (line 9), M3 S1000 (line 10), the
# plunge to Z-1.0 (line 12) and the last feed F2000.0 (line 13); line 18's
# arc ends at X3.2428 Y22.2223. The file ends its lines with CR LF.
COMMUNICATOR_19 = (b"(RESTART AT LINE 19)\r\nG21 G17 G64 G40\r\nT0 M6\r\nS1000 M3\r\n"
                   b"G90 G0 Z3.\r\nG0 X3.2428 Y22.2223\r\nG1 Z-1. F2000.0\r\n")
# Near its end, in the middle of the last contour (sent whole on the line
# in a few seconds): line 7214 ends at X41.5636 Y29.7255, the last plunge
# (line 7168) went to Z-8.5, the last feed is still line 7169's F2000.0.
COMMUNICATOR_7215 = (b"(RESTART AT LINE 7215)\r\nG21 G17 G64 G40\r\nT0 M6\r\nS1000 M3\r\n"
                     b"G90 G0 Z3.\r\nG0 X41.5636 Y29.7255\r\nG1 Z-8.5 F2000.0\r\n")
# test.ngc at its M99, inside the subprogram's drilling cycle.
TEST_12 = (b"%\n(RESTART AT LINE 12)\nG99\nG90 G0 Z0.25\nG0 X1. Y0.\nG1 Z0.25 F40\nG80\n")
BLOCKS = b"%\nO77\nN10 G21 G0 Z5\nN20 G1 X1 F100\nN30 X2\nM30\n%\n"
BLOCKS_30 = b"%\nO77\n(RESTART AT BLOCK N30, LINE 5)\nG21\nG90 G0 Z5.\nG0 X1.\nG1 Z5. F100\n"
# A file sent without its comments (by its name): so is its restart.
COMMENTED = b"%\nG21 F100 ;units\nG0 Z5\nG1 X1 ;cut\nX2 ;more\nM30 (:end)\n%\n"
COMMENTED_5 = b"%\n(RESTART AT LINE 5)\nG21\nG90 G0 Z5.\nG0 X1.\nG1 Z5. F100\n"


def lines_from(data, n):
    """The program's bytes from line n (from 1) on."""
    at = 0
    for _ in range(n - 1):
        at = data.index(b"\n", at) + 1
    return data[at:]


def wire_of(exe, folder, name, data):
    """What `lirvax send` puts on the line for a file of these bytes."""
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, name), "wb").write(data)
    peer = Peer()
    try:
        status, err = cp.run(exe, ["send", "--line", peer.address, name], folder)
        expect(status, err, 0, ["sent " + name], "lirvax send of the expected " + name)
        peer.wait_closed(1)
        return peer.wire()
    finally:
        peer.close()


def restart_wire(exe, root, args, name):
    peer = Peer()
    try:
        status, err = cp.run(exe, ["send", "--line", peer.address] + args + [name], root)
        expect(status, err, 0, ["restart of " + name], "lirvax send %s %s" % (" ".join(args), name))
        peer.wait_closed(1)
        return peer.wire()
    finally:
        peer.close()


def same_wire(what, got, want):
    if got != want:
        at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
                  min(len(got), len(want)))
        raise Failure("%s: the wires differ at byte %d (%d and %d bytes): %r, not %r" %
                      (what, at, len(got), len(want), got[at:at + 24], want[at:at + 24]))


def main():
    root = tempfile.mkdtemp(prefix="lirvax-restart-e2e-")
    try:
        exe = cp.program_copy(root, {SEND_RATE_OFFSET: cp.RATE_115200, CONTROL_SIGNALS_OFFSET: 0})
        for name in ("communicator.nc", "test.ngc"):
            shutil.copy(os.path.join(DATA, name), root)
        open(os.path.join(root, "BLOCKS.NC"), "wb").write(BLOCKS)
        open(os.path.join(root, "PART.CMT"), "wb").write(COMMENTED)
        communicator = open(os.path.join(root, "communicator.nc"), "rb").read()
        test_ngc = open(os.path.join(root, "test.ngc"), "rb").read()

        # In the middle of the last contour.
        got = restart_wire(exe, root, ["--from-line", "7215"], "communicator.nc")
        want = wire_of(exe, os.path.join(root, "want"), "communicator.nc",
                       COMMUNICATOR_7215 + lines_from(communicator, 7215))
        same_wire("communicator.nc from line 7215", got, want)
        plain = bytes(b & 0x7F for b in got)
        if not plain.startswith(b"(RESTART AT LINE 7215)\nG21 G17 G64 G40\nT0 M6\n"):
            raise Failure("the restart's wire starts %r" % plain[:60])

        # By block number, after the program's start.
        got = restart_wire(exe, root, ["--from-block", "30"], "BLOCKS.NC")
        same_wire("BLOCKS.NC from block N30", got,
                  wire_of(exe, os.path.join(root, "want"), "BLOCKS.NC",
                          BLOCKS_30 + lines_from(BLOCKS, 5)))

        # The name's rules hold for the restart: comments go.
        got = restart_wire(exe, root, ["--from-line", "5"], "PART.CMT")
        same_wire("PART.CMT from line 5", got,
                  wire_of(exe, os.path.join(root, "want"), "PART.CMT",
                          COMMENTED_5 + lines_from(COMMENTED, 5)))
        if b"more" in bytes(b & 0x7F for b in got):
            raise Failure("PART.CMT's restart went with its comments")

        # A dry run: the preamble on the output, nothing on the line.
        peer = Peer()
        try:
            child = cp.Run(exe, ["send", "--line", peer.address, "--from-line", "19", "--dry-run",
                                 "communicator.nc"], root)
            out = child.child.stdout.read().decode()
            status, err = child.end()
            expect(status, err, 0, [], "the dry run")
            if COMMUNICATOR_19.decode().replace("\r", "") not in out or \
                    "G3 X3.284 Y22.0899 I6.3837 J1.9156\n" not in out or "nothing was sent" not in out:
                raise Failure("the dry run shows:\n" + out)
            if peer.connections:
                raise Failure("the dry run opened the line")

            # Refused: the reasons said, nothing on the line.
            status, err = cp.run(exe, ["send", "--line", peer.address, "--from-line", "12",
                                       "test.ngc"], root)
            expect(status, err, 5, ["refused", "line 6: M98", "canned cycle G81 still in force",
                                    "--force"], "a restart inside a canned cycle")
            # A line the program does not have.
            status, err = cp.run(exe, ["send", "--line", peer.address, "--from-line", "14",
                                       "test.ngc"], root)
            expect(status, err, 5, ["line 14 is not in the program, which has 13 lines"],
                   "a line past the end")
            if peer.connections:
                raise Failure("a refused restart opened the line")
        finally:
            peer.close()

        # Forced, it goes with its preamble.
        got = restart_wire(exe, root, ["--from-line", "12", "--force"], "test.ngc")
        same_wire("test.ngc from line 12, forced", got,
                  wire_of(exe, os.path.join(root, "want"), "test.ngc",
                          TEST_12 + lines_from(test_ngc, 12)))
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
