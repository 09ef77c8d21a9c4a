"""Terminals the program cannot use, typed in a shell in tmux: each is
refused with a message naming what is wrong and exit status 1, and nothing
is drawn (the pane holds the command line, the message and the status, and
nothing else)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure  # noqa: E402

CASES = [
    ("TERM=dumb ./lirvax",
     "lirvax: TERM=dumb cannot move the cursor (its terminfo description has no cup)"),
    ("TERM=nosuchterm ./lirvax", "lirvax: TERM=nosuchterm is not known to terminfo"),
    ("env -u TERM ./lirvax", "lirvax: TERM is not set"),
    ("./lirvax > output", "lirvax: standard output is not a terminal"),
    ("./lirvax < /dev/null", "lirvax: standard input is not a terminal"),
]


def test(new_pane):
    p = new_pane(width=200)  # each message on one row
    for command, message in CASES:
        p.run("clear")
        status = p.run(command)
        rows = [r for r in p.rows() if r.strip()]
        if status != 1:
            raise Failure("%s: exit status %d" % (command, status))
        # The command line, the message, the status line, the next prompt.
        typed = [i for i, r in enumerate(rows) if r.startswith("$ " + command + ";")]
        if len(typed) != 1 or len(rows) != typed[0] + 4 or not rows[typed[0] + 1].startswith(message):
            raise Failure("%s: the pane shows\n%s" % (command, p.screen()))
        rows = rows[typed[0]:]
        if p.display("#{alternate_on}") != "0" or p.display("#{cursor_flag}") != "1":
            raise Failure("%s: the terminal was taken" % command)
        print("%-26s status %d: %s" % (command, status, rows[1]))
    if os.path.getsize(p.path("output")) != 0:
        raise Failure("something was written to the file standing for the output")


if __name__ == "__main__":
    shell_tmux.run_panes(test)
