"""A copy whose settings were changed by other means, with values outside
every range (port 9, rate 15, send rate -1, time-out 0) and texts whose
length bytes pass their capacity, starts, shows its main screen and its
parameter screen, and a pass through that screen brings each number back
into its range and saves."""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from settings_image import (EXTERNAL_PROGRAM_OFFSET, IMAGE_BYTES, PORT_NUMBER_OFFSET,  # noqa: E402
                            SEND_ASCII_SPEC_OFFSET, image_at)
from shell_tmux import Failure  # noqa: E402


def test(new_session):
    s = new_session(start=False)
    with open(s.exe, "r+b") as f:
        data = bytearray(f.read())
        pos = image_at(data)
        # Port, the two rates, the signals, the time-out.
        struct.pack_into("<5h", data, pos + PORT_NUMBER_OFFSET, 9, 15, -1, 7, 0)
        data[pos + SEND_ASCII_SPEC_OFFSET] = 250  # capacity 43
        data[pos + EXTERNAL_PROGRAM_OFFSET] = 200  # capacity 12
        data[pos + EXTERNAL_PROGRAM_OFFSET + 1:pos + IMAGE_BYTES] = b"NANOXXXXXXXX"
        f.seek(0)
        f.write(data)
    s.start()

    def at_row(row, text):
        return s.wait_for(lambda r: len(r) >= row and text in r[row - 1], "%r on row %d" % (text, row))

    # The label of entry 8 shows the twelve characters of the field.
    at_row(20, "EXECUTION DE : NANOXXXXXXXX")
    s.send("F1")
    at_row(5, "Port série actif")
    s.send("Enter")
    at_row(7, "Cadence de réception")
    s.send("Enter")
    at_row(9, "Cadence d'émission")
    s.send("Enter")
    at_row(11, "Non")
    s.send("Enter")
    at_row(13, " 0 Secs.")
    s.send("Enter")
    at_row(15, "NANOXXXXXXXX")
    s.send("Enter")
    at_row(17, "Changement de répertoire")
    s.send("Enter")
    at_row(19, "Non")
    s.send("n")
    s.wait_text("EXECUTION DE : NANOXXXXXXXX")
    with open(s.exe, "rb") as f:
        saved = f.read()
    got = struct.unpack_from("<5h", saved, pos + PORT_NUMBER_OFFSET)
    if got != (4, 11, 2, 2, 1):
        raise Failure("saved numbers %r" % (got,))
    s.send("M-x")
    status = s.exit_status()
    if status != 0:
        raise Failure("exit status %d; screen:\n%s" % (status, s.screen()))


if __name__ == "__main__":
    shell_tmux.run(test)
