"""The main screen end to end: the French defaults row by row, the highlight
moved by arrows, Home, End, digits and function keys, an entry run by its
function key and left with a key, Esc doing nothing, and Alt-X leaving a
cleared screen, a visible cursor and exit status 0."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure, highlighted  # noqa: E402


def expect(cond, what, s):
    if not cond:
        raise Failure("%s; screen:\n%s" % (what, s.screen()))


def main_screen_rows(directory):
    clock_date = r"║ (Dim|Lun|Mar|Mer|Jeu|Ven|Sam) \d\d/\d\d/\d\d"
    rows = [
        re.escape(" " * 63) + clock_date,
        re.escape(" LIRVAX Version 3.15".ljust(63)) + r"║     \d\d[: ]\d\d",
        re.escape((" Répertoire actuel : " + directory).ljust(63)) + re.escape("╚" + "═" * 16),
        r" \( \d+ Octets libres \)",
        "",
    ]
    labels = [
        "DEFINITION DES PARAMETRES",
        "RECEPTION D'UN FICHIER ASCII",
        "RECEPTION D'UN FICHIER BINAIRE",
        "EMISSION D'UN FICHIER ASCII OU OBJET",
        "EMISSION D'UN FICHIER BINAIRE",
        "VISUALISATION D'UN FICHIER ASCII",
        "VISUALISATION D'UN FICHIER BINAIRE",
        "EXECUTION DE : EDIT",
    ]
    for i, label in enumerate(labels, 1):
        lead = "         ►  " if i == 1 else "            "
        rows.append(re.escape("%s%d -->  %s" % (lead, i, label)))
        rows.append("")
    rows += ["", "", re.escape("(Presser ALT X pour quitter LIRVAX)"), ""]
    return rows


def test(new_session):
    s = new_session()
    s.wait_text("ALT X")
    want = main_screen_rows(s.dir)
    assert len(want) == 25
    def mismatches(rows):
        if len(rows) != 25:
            return ["%d rows" % len(rows)]
        return ["row %d is %r, not /%s/" % (n, got, pattern)
                for n, (got, pattern) in enumerate(zip(rows, want), 1)
                if not re.fullmatch(pattern, got.rstrip())]

    # Polled until the whole frame is there: a capture can fall between two
    # writes of the first frame.
    try:
        s.wait_for(lambda r: not mismatches(r), "the main screen as built")
    except Failure:
        raise Failure("; ".join(mismatches(s.rows())) + "; screen:\n" + s.screen())

    # The title is inverse, the rest of its row is not.
    attr_rows = s.rows(attrs=True)
    expect(re.search(r"(\x1b\[7m|\x1b\[30m\x1b\[47m|\x1b\[30;47m) LIRVAX Version 3\.15 \x1b\[", attr_rows[1]),
           "title row not inverse up to the title's end: %r" % attr_rows[1], s)
    # The highlighted label is bright, the others are not.
    expect(re.search(r"\x1b\[(97|1|1;37)m 1 -->", attr_rows[5]), "entry 1 not bright: %r" % attr_rows[5], s)
    expect(not re.search(r"\x1b\[(97|1|1;37)m", attr_rows[7]), "entry 2 bright: %r" % attr_rows[7], s)
    expect(s.display("#{cursor_flag}") == "0", "cursor shown on the main screen", s)

    steps = [
        (["Down"], 2), (["Down"], 3), (["Up"], 2), (["End"], 8), (["Down"], 1),
        (["Up"], 8), (["Home"], 1), (["5"], 5), (["0"], 8), (["9"], 1), (["7"], 7),
        (["F9"], 1), (["3"], 3), (["F10"], 1),
    ]
    for keys, entry in steps:
        s.send(*keys)
        s.wait_for(lambda r, e=entry: highlighted(r) == e, "entry %d after %s" % (entry, keys))

    # Esc does nothing: the next arrow still moves the highlight on the menu.
    s.send("Escape")
    s.send("Down")
    s.wait_for(lambda r: highlighted(r) == 2, "the menu after Esc")

    # F4 runs entry 4: its header and the file picker; Esc brings the menu
    # back with 4 lit.
    s.send("F4")
    rows = s.wait_for(lambda r: r[1].startswith(" EMISSION D'UN FICHIER ASCII OU OBJET")
                      and "*.ASC" in r[8], "entry 4's header and picker")
    expect(rows[2].rstrip() == " Répertoire actuel : " + s.dir, "directory line under the header", s)
    expect(rows[4].startswith("Entrer le nom du programme à émettre"), "the name prompt", s)
    expect(rows[5].startswith("Presser <Ech.> pour retour au menu principal"), "the way back", s)
    s.send("Escape")
    s.wait_for(lambda r: highlighted(r) == 4 and "ALT X" in r[23], "the menu after entry 4")

    # Enter runs the highlighted entry.
    s.send("6", "Enter")
    s.wait_for(lambda r: r[1].startswith(" VISUALISATION D'UN FICHIER ASCII"), "entry 6's header")
    s.send("Enter")
    s.wait_for(lambda r: highlighted(r) == 6, "the menu after entry 6")

    s.send("M-x")
    status = s.exit_status()
    expect(status == 0, "exit status %d" % status, s)
    rows = s.wait_for(lambda r: not any(x.strip() for x in r), "a cleared screen")
    expect(s.display("#{cursor_flag}") == "1", "cursor hidden after Alt-X", s)


if __name__ == "__main__":
    shell_tmux.run(test)
