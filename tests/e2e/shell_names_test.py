"""Names and message files written on Linux, end to end: the program started
from a folder named in UTF-8 shows the folder's name on the main screen; a
message file beside it in UTF-8 with LF line ends shows its accents, with
'?' for what code page 437 lacks; the same texts in CP437 with CR LF show
the same screen."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure  # noqa: E402

FOLDER = "Répertoire_é"
CLOCK_DATE = r"║ (Dim|Lun|Mar|Mer|Jeu|Ven|Sam) \d\d/\d\d/\d\d"
CLOCK_TIME = r"║     \d\d[: ]\d\d"


def check_rows(s, rows, want):
    """want maps a row number (from 1) to a pattern for the whole row."""
    bad = ["row %d is %r, not /%s/" % (n, rows[n - 1].rstrip(), p)
           for n, p in sorted(want.items()) if not re.fullmatch(p, rows[n - 1].rstrip())]
    if bad:
        raise Failure("; ".join(bad) + "; screen:\n" + s.screen())


def leave(s):
    s.send("M-x")
    if s.exit_status() != 0:
        raise Failure("exit status not 0")


def test(new_session):
    # The current directory: a UTF-8 folder name, one cell per character.
    s = new_session(folder=FOLDER)
    if not s.dir.endswith("/" + FOLDER):
        raise Failure("session folder %r" % s.dir)
    rows = s.wait_text("ALT X")
    rows = s.wait_for(lambda r: FOLDER in r[2], "the folder's name on row 3")
    check_rows(s, rows, {
        1: " {63}" + CLOCK_DATE,
        2: re.escape(" LIRVAX Version 3.15".ljust(63)) + CLOCK_TIME,
        3: re.escape((" Répertoire actuel : " + s.dir).ljust(63)) + re.escape("╚" + "═" * 16),
    })
    leave(s)

    lines = [""] * 84
    lines[0] = " Télétransmission Version"
    lines[1] = " Répertoire courant :"
    lines[2] = " PARAMÈTRES"  # È is not in CP437
    lines[3] = " RÉCEPTION ASCII"
    lines[4] = " Réception binaire"
    lines[9] = " EXÉCUTION DE :"
    lines[63] = "(Presser ALT X pour quitter — 部品)"
    lines[79] = "Dim,Lun,Mar,Mer,Jeu,Ven,Sam"
    want = {
        1: " {63}" + CLOCK_DATE,
        2: re.escape(" Télétransmission Version  3.15".ljust(63)) + CLOCK_TIME,
        6: re.escape("         ►  1 -->  PARAM?TRES"),
        8: re.escape("            2 -->  RÉCEPTION ASCII"),
        10: re.escape("            3 -->  Réception binaire"),
        12: re.escape("            4 -->"),
        20: re.escape("            8 -->  EXÉCUTION DE : EDIT"),
        24: re.escape("(Presser ALT X pour quitter ? ??)"),
    }
    utf8_lf = "".join(line + "\n" for line in lines).encode("utf-8")
    cp437_crlf = "".join(line + "\r\n" for line in lines).encode("cp437", errors="replace")

    screens = []
    for body in (utf8_lf, cp437_crlf):
        s = new_session(folder=FOLDER, message_file=body)
        rows = s.wait_text("(Presser ALT X pour quitter")
        rows = s.wait_for(lambda r: "EDIT" in r[19], "entry 8")
        check_rows(s, rows, {
            **want,
            3: re.escape((" Répertoire courant : " + s.dir).ljust(63)) + re.escape("╚" + "═" * 16),
        })
        # For the comparison below: the title without the clock, row 3
        # without the session's own folder, row 4 without the free space.
        screens.append([rows[1][:63], rows[2].replace(s.root, ""), re.sub(r"\d+", "N", rows[3])] + rows[4:])
        leave(s)
    if screens[0] != screens[1]:
        raise Failure("UTF-8 with LF and CP437 with CR LF differ:\n%s\n---\n%s"
                      % ("\n".join(screens[0]), "\n".join(screens[1])))


if __name__ == "__main__":
    shell_tmux.run(test)
