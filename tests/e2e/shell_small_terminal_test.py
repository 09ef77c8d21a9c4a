"""On a terminal smaller than 80 x 25 the program shows a notice and keeps
running; once the terminal is resized to 80 x 25 the main screen appears and
works."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure, highlighted  # noqa: E402


def test(new_session):
    s = new_session(width=40, height=10)
    rows = s.wait_for(lambda r: any("80 x 25" in x for x in r), "the size notice")
    if any("ALT X" in x for x in rows):
        raise Failure("the menu is drawn on a 40 x 10 terminal")
    # Keys typed meanwhile still reach the program: the highlight moves.
    s.send("Down")
    if os.path.exists(s.exit_file):
        raise Failure("the program ended on a small terminal")
    s.tmux("resize-window", "-t", "t", "-x", "80", "-y", "25")
    s.wait_for(lambda r: len(r) == 25 and "ALT X" in r[23] and highlighted(r) == 2, "the menu at 80 x 25")
    s.send("M-x")
    if s.exit_status() != 0:
        raise Failure("exit status not 0")


if __name__ == "__main__":
    shell_tmux.run(test)
