"""Child programs end to end: menu entry 8 runs the external program (set
to HELLO on the parameter screen, found as "hello" in PATH) through the
command interpreter on the operator's terminal, its line stays readable,
and the menu comes back fully redrawn; the interpreter of the parameter
screen shows the reminder in its prompt and EXIT brings the program back;
an interpreter that does not exist leaves the menu as it was."""

import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure  # noqa: E402

CHILD_LINE = "A LINE FROM THE CHILD PROGRAM"


def full_menu(rows):
    labels = ["DEFINITION DES PARAMETRES", "RECEPTION D'UN FICHIER ASCII",
              "RECEPTION D'UN FICHIER BINAIRE", "EMISSION D'UN FICHIER ASCII OU OBJET",
              "EMISSION D'UN FICHIER BINAIRE", "VISUALISATION D'UN FICHIER ASCII",
              "VISUALISATION D'UN FICHIER BINAIRE"]
    return (len(rows) == 25 and rows[1].startswith(" LIRVAX Version")
            and all(labels[i - 1] in rows[2 * i + 3] for i in range(1, 8))
            and "EXECUTION DE : HELLO" in rows[19]
            and "(Presser ALT X pour quitter LIRVAX)" in rows[23]
            and not any(CHILD_LINE in r for r in rows))


def test(new_session):
    # The program lives in a folder of its own, put first in PATH.
    bin_dir = tempfile.mkdtemp(prefix="lirvax-e2e-bin-")
    try:
        hello = os.path.join(bin_dir, "hello")
        with open(hello, "w") as f:
            f.write("#!/bin/sh\necho '%s'\n" % CHILD_LINE)
        os.chmod(hello, stat.S_IRWXU)
        run_children(new_session, bin_dir)
    finally:
        shutil.rmtree(bin_dir, ignore_errors=True)


def run_children(new_session, bin_dir):
    s = new_session(env={"COMSPEC": "/bin/sh", "PATH": bin_dir + ":/usr/bin:/bin"})

    def expect(cond, what):
        if not cond:
            raise Failure("%s; screen:\n%s" % (what, s.screen()))

    def at_row(row, text):
        return s.wait_for(lambda r: len(r) >= row and text in r[row - 1], "%r on row %d" % (text, row))

    s.wait_text("EXECUTION DE : EDIT")
    # The name: HELLO; then no change of directory, and no interpreter.
    s.send("F1")
    at_row(5, "COM3")
    s.send("Enter", "Enter", "Enter", "Enter", "Enter")
    at_row(15, ":EDIT")
    s.send("h", "e", "l", "l", "o")
    at_row(15, ":HELLO")
    s.send("Enter")
    at_row(17, "Changement de répertoire")
    s.send("Enter")
    at_row(19, "Non")
    s.send("n")
    s.wait_text("EXECUTION DE : HELLO")

    # Entry 8: the child's line, then the whole menu again.
    s.send("F8")
    s.wait_text(CHILD_LINE)
    s.wait_for(full_menu, "the whole menu after the child")

    # The interpreter of the parameter screen, with its reminder.
    s.send("F1")
    at_row(5, "COM3")
    s.send("Escape")
    at_row(17, "Changement de répertoire")
    s.send("Enter")
    at_row(19, "Non")
    s.send("o")
    s.wait_text("Frapper EXIT pour revenir à LIRVAX")
    s.send("-l", "echo $((6*7))")
    s.send("Enter")
    s.wait_text("42")
    s.send("-l", "exit")
    s.send("Enter")
    s.wait_for(full_menu, "the whole menu after the interpreter")
    s.send("M-x")
    expect(s.exit_status() == 0, "exit status")

    # An interpreter that does not exist: the menu comes back as it was.
    m = new_session(env={"COMSPEC": "/nonexistent/interpreter", "SHELL": "/nonexistent/sh"})
    m.wait_text("EXECUTION DE : EDIT")
    m.send("F8")
    m.wait_for(lambda r: not any("ALT X" in x for x in r), "the cleared screen")
    m.wait_text("(Presser ALT X pour quitter LIRVAX)")
    rows = m.wait_for(lambda r: "EXECUTION DE : EDIT" in r[19], "entry 8 again")
    if not rows[1].startswith(" LIRVAX Version"):
        raise Failure("the menu did not come back:\n" + m.screen())
    m.send("M-x")
    if m.exit_status() != 0:
        raise Failure("exit status")


if __name__ == "__main__":
    shell_tmux.run(test)
