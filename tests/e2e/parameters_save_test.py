"""The parameter screen end to end, on a copy of the built program: the
operator sets COM4, a receive rate of 19200, a time-out of 3 and the
program name NANO in two passes of one run; each save lands in the copy,
which is running (Linux replaces it whole), touching nothing outside the
215-byte settings image and keeping its date; the message file is still
found. Started again, the copy shows those values and "NANO" in the label
of entry 8, and two passes without changes leave it byte for byte and date
for date."""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from settings_image import (EXTERNAL_PROGRAM_OFFSET, IMAGE_BYTES, PORT_NUMBER_OFFSET,  # noqa: E402
                            image_at)
from shell_tmux import Failure  # noqa: E402


def message_file():
    with open(os.path.join(os.environ["LIRVAX_SOURCE_DIR"], "tests/app/default_messages.MSG"), "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[9] = b" LANCER :"  # the prefix of entry 8's label
    return b"\r\n".join(lines)


def fields(data, pos):
    # The five numbers from the port to the time-out, then the program name.
    port, receive, send, signals, timeout = struct.unpack_from("<5h", data,
                                                               pos + PORT_NUMBER_OFFSET)
    name = pos + EXTERNAL_PROGRAM_OFFSET
    n = data[name]
    return {"port": port, "receive": receive, "send": send, "signals": signals,
            "timeout": timeout, "program": data[name + 1:name + 1 + n].decode("latin-1")}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test(new_session):
    s = new_session(message_file=message_file())
    original = read(s.exe)
    stat0 = os.stat(s.exe)
    pos = image_at(original)

    def expect(cond, what):
        if not cond:
            raise Failure("%s; screen:\n%s" % (what, s.screen()))

    def check_outside_unchanged(data):
        expect(len(data) == len(original), "the copy changed its size")
        expect(data[:pos] == original[:pos] and data[pos + IMAGE_BYTES:] == original[pos + IMAGE_BYTES:],
               "bytes outside the settings image changed")
        st = os.stat(s.exe)
        expect(st.st_mtime_ns == stat0.st_mtime_ns, "the date of the copy changed")
        expect(st.st_mode == stat0.st_mode, "the mode of the copy changed")

    def at_row(row, text):
        return s.wait_for(lambda r: len(r) >= row and text in r[row - 1], "%r on row %d" % (text, row))

    s.wait_text("LANCER : EDIT")
    # First pass: COM4 and 19200, then Esc ends the numbers (and skips the name).
    s.send("F1")
    at_row(5, "Port série actif")
    at_row(5, "COM3")
    s.send("Up")
    at_row(5, "COM4")
    s.send("Enter")
    at_row(7, "9600 Bauds")
    s.send("Up")
    at_row(7, "19200 Bauds")
    s.send("Enter")
    at_row(9, "Cadence d'émission")
    s.send("Escape")
    at_row(15, "Nom du programme extérieur")
    at_row(15, "EDIT")
    at_row(17, "Changement de répertoire")
    s.send("Enter")
    at_row(19, "Sortie vers DOS")
    at_row(19, "Non")
    s.send("n")
    s.wait_text("LANCER : EDIT")
    after1 = read(s.exe)
    check_outside_unchanged(after1)
    f = fields(after1, pos)
    expect((f["port"], f["receive"], f["send"], f["timeout"], f["program"]) == (4, 8, 7, 8, "EDIT"),
           "first save: %r" % f)
    expect(os.stat(s.exe).st_ino != stat0.st_ino, "the running copy was not replaced whole")

    # Second pass in the same run: the time-out and the name.
    s.send("F1")
    at_row(5, "COM4")
    s.send("Enter")
    at_row(7, "19200 Bauds")
    s.send("Enter")
    at_row(9, "9600 Bauds")
    s.send("Enter")
    at_row(11, "Oui")
    s.send("Enter")
    at_row(13, " 8 Secs.")
    for want in range(7, 2, -1):
        s.send("Down")
        at_row(13, " %d Secs." % want)
    s.send("Enter")
    at_row(15, "EDIT")
    s.send("n", "a", "n", "o")
    at_row(15, "NANO")
    s.send("Enter")
    at_row(17, "Changement de répertoire")
    s.send("Enter")
    at_row(19, "Non")
    s.send("n")
    s.wait_text("LANCER : NANO")  # the message file's prefix, the new name
    after2 = read(s.exe)
    check_outside_unchanged(after2)
    f = fields(after2, pos)
    expect((f["port"], f["receive"], f["timeout"], f["program"]) == (4, 8, 3, "NANO"),
           "second save: %r" % f)

    s.send("M-x")
    expect(s.exit_status() == 0, "exit status")

    # Started again: the values are there, and the message file is found.
    s.restart()
    s.wait_text("LANCER : NANO")
    stat2 = os.stat(s.exe)
    s.send("F1")
    at_row(5, "COM4")
    s.send("Enter")
    at_row(7, "19200 Bauds")
    s.send("Enter", "Enter", "Enter")
    at_row(13, " 3 Secs.")
    s.send("Enter")
    at_row(15, "NANO")
    s.send("Enter")
    at_row(17, "Changement de répertoire")
    s.send("Enter")
    at_row(19, "Non")
    s.send("n")
    s.wait_text("LANCER : NANO")
    # A second pass without changes.
    s.send("F1")
    at_row(5, "COM4")
    s.send("Enter", "Enter", "Enter", "Enter", "Enter")
    at_row(15, "NANO")
    s.send("Enter")
    at_row(17, "Changement de répertoire")
    s.send("Enter")
    at_row(19, "Non")
    s.send("n")
    s.wait_text("LANCER : NANO")
    time.sleep(0.2)
    expect(read(s.exe) == after2, "passes without changes changed the bytes")
    st = os.stat(s.exe)
    expect(st.st_mtime_ns == stat0.st_mtime_ns and st.st_ino == stat2.st_ino,
           "passes without changes touched the file")
    s.send("M-x")
    expect(s.exit_status() == 0, "exit status")


if __name__ == "__main__":
    shell_tmux.run(test)
