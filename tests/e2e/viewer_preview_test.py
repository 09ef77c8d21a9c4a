"""The toolpath preview in a terminal of 80 x 25: menu entry 6 picks a part
program, three Downs put the cursor on line 4, F2 draws the path of a
circle with its figures, row by row as the in-process viewer tests have it;
a Down moves the cursor's point; F2 gives the text back with the cursor on
the line the preview left."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure  # noqa: E402

PROGRAM = b"%\nO1000 (CIRCLE)\nG21 G17 G90\nG0 X0 Y0 Z5\nG0 X10 Y0\nG1 Z-1 F100\nG2 X10 Y0 I-10 J0 F200\nG0 Z5\nM30\n%\n"

# Screen rows 1 to 25 after F2 with the cursor on line 4 (X0 Y0 Z5, the
# circle's centre, as the diamond).
PREVIEW = [
    'Plan XY : X → Y ↑   1 point = 0.513 mm   rapides 5000 mm/min',
    'X -10.000 à 10.000  Y -10.000 à 10.000  Z -1.000 à 5.000 mm',
    'Rapides 21.000 mm  Travail 68.832 mm  Temps 0:00:23',
    'Ligne 4 : X0.000 Y0.000 Z5.000  (♦)',
    'Non suivies : 0   F3 liste  F4 plan  F2 ou <Ech.> texte',
    '                                ▄▄▄▄▄▀▀▀▀▀▀▄▄▄▄▄',
    '                             ▄▄▀▀              ▀▀▄▄',
    '                           ▄▀                      ▀▄',
    '                         ▄▀                          ▀▄',
    '                       ▄▀                              ▀▄',
    '                      ▄▀                                ▀▄',
    '                     █▀                                  ▀█',
    '                     █                                    █',
    '                    ▄▀                                    ▀▄',
    '                    █                   ♦▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█',
    '                    █                                      █',
    '                    ▀▄                                    ▄▀',
    '                     █                                    █',
    '                     █▄                                  ▄█',
    '                      ▀▄                                ▄▀',
    '                       ▀▄                              ▄▀',
    '                         ▀▄                          ▄▀',
    '                           ▀▄                      ▄▀',
    '                             ▀▀▄▄              ▄▄▀▀',
    '                                ▀▀▀▀▀▄▄▄▄▄▄▀▀▀▀▀',
]


def test(new_session):
    s = new_session(files={"CIRCLE.LIS": PROGRAM})
    s.wait_text("ALT X")
    s.send("6", "Enter")
    s.wait_for(lambda r: any("CIRCLE.LIS" in x for x in r[8:]), "the picker listing CIRCLE.LIS")
    s.send("Down", "Enter")
    s.wait_for(lambda r: r[8].startswith("%") and "Curseur sur la ligne : 1" in r[4],
               "the text of CIRCLE.LIS")
    for n in (2, 3, 4):
        s.send("Down")
        s.wait_for(lambda r, n=n: r[4].rstrip().endswith("Curseur sur la ligne : %d" % n),
                   "the cursor on line %d" % n)
    s.send("F2")
    rows = s.wait_for(lambda r: r[0].startswith("Plan XY"), "the preview")
    rows = s.wait_for(lambda r: [x.rstrip() for x in r[:25]] == PREVIEW,
                      "the preview's rows as drawn in process", timeout=5)

    # A Down moves the point to the end of line 5 (X10 Y0): the row of the
    # centre, ten millimetres to the right.
    s.send("Down")
    rows = s.wait_for(lambda r: r[3].startswith("Ligne 5 : X10.000 Y0.000 Z5.000"),
                      "the cursor's point on line 5")
    if rows[14].find("♦") < 55:
        raise Failure("the diamond did not move right on row 15: %r" % rows[14])

    # F2 again: the text, the cursor on line 5.
    s.send("F2")
    rows = s.wait_for(lambda r: r[4].rstrip().endswith("Curseur sur la ligne : 5")
                      and r[8].startswith("%"), "the text again, the cursor on line 5")
    if rows[0].strip() and not rows[1].startswith(" VISUALISATION"):
        raise Failure("the header did not come back:\n" + s.screen())
    s.send("Escape")
    s.wait_text("Entrer le nom du fichier")
    s.send("Escape")
    s.wait_text("ALT X")
    s.send("M-x")
    if s.exit_status() != 0:
        raise Failure("exit status not 0")


if __name__ == "__main__":
    shell_tmux.run(test)
