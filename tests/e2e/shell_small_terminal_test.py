"""On a terminal smaller than 80 x 25 the program shows a notice (the size it
needs, the size now, that it carries on once the terminal is large enough)
and keeps running, and the keys typed meanwhile are not given to it: F6
pressed at 60 x 20 does not start the hidden viewer. Once the terminal is
grown to 80 x 25 the main menu appears and works. 80 x 24 at start is not
refused either: the notice, then the menu once the terminal grows."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure, highlighted  # noqa: E402


def notice(width, height):
    return [
        "lirvax needs at least 80 x 25.",
        "This terminal is %d x %d." % (width, height),
    ]


def menu(rows):
    return len(rows) == 25 and "ALT X" in rows[23] and "LIRVAX" in rows[1] and highlighted(rows) == 1


def test(new_session):
    for width, height, keys in ((60, 20, ["F6", "Down", "Enter", "5"]), (80, 24, ["F4", "Enter"])):
        s = new_session(width=width, height=height)
        expected = notice(width, height)
        rows = s.wait_for(lambda r: r[:2] == expected, "the notice at %d x %d" % (width, height))
        if not any("carries on" in r for r in rows):
            raise Failure("the notice does not say the program carries on:\n" + s.screen())
        s.send(*keys)
        time.sleep(0.5)  # time for a key that got through to start an operation
        if os.path.exists(s.exit_file):
            raise Failure("the program ended on a %d x %d terminal" % (width, height))
        if s.rows()[:2] != expected:
            raise Failure("the notice went away at %d x %d:\n%s" % (width, height, s.screen()))
        s.tmux("resize-window", "-t", "t", "-x", "80", "-y", "25")
        s.wait_for(menu, "the main menu at 80 x 25, entry 1 highlighted (after %s)" % keys)
        time.sleep(0.5)
        if not menu(s.rows()):
            raise Failure("the menu gave way to an operation:\n" + s.screen())
        s.send("Down")
        s.wait_for(lambda r: highlighted(r) == 2, "Down to act once the menu is shown")
        s.send("M-x")
        if s.exit_status() != 0:
            raise Failure("exit status not 0")


if __name__ == "__main__":
    shell_tmux.run(test)
