"""A message file beside the executable changes the texts of the main
screen: the title (with the version behind it), the labels, the label of
entry 8 (its prefix and the external program's name) and the day names."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure  # noqa: E402


def test(new_session):
    lines = [b""] * 84
    lines[0] = b" NC LINK Version"
    lines[1] = b" Current folder :"
    lines[2] = b" PARAMETERS"
    lines[3] = b" RECEIVE ASCII"  # entry 2
    lines[9] = b" RUN :"
    lines[63] = b"(Press ALT X to leave)"
    lines[79] = b"Sun,Mon,Tue,Wed,Thu,Fri,Sat"
    # A few lines in CP437 with accents and ending in CR alone, the rest CR LF.
    lines[4] = b"R\x82ception binaire"
    body = b""
    for i, line in enumerate(lines):
        body += line + (b"\r" if i == 4 else b"\r\n")

    s = new_session(message_file=body)
    rows = s.wait_text("(Press ALT X to leave)")
    rows = s.wait_for(lambda r: "RUN" in r[19], "entry 8")

    def check(n, pattern):
        if not re.fullmatch(pattern, rows[n - 1].rstrip()):
            raise Failure("row %d is %r, not /%s/; screen:\n%s" % (n, rows[n - 1], pattern, s.screen()))

    check(1, r" {63}║ (Sun|Mon|Tue|Wed|Thu|Fri|Sat) \d\d/\d\d/\d\d")
    check(2, re.escape(" NC LINK Version  3.15") + r" +║     \d\d[: ]\d\d")
    check(3, re.escape(" Current folder : " + s.dir) + r" +╚═+")
    check(4, r" \( \d+")  # message 74 is a single blank now
    check(6, re.escape("         ►  1 -->  PARAMETERS"))
    check(8, re.escape("            2 -->  RECEIVE ASCII"))
    check(10, re.escape("            3 --> Réception binaire"))
    check(12, re.escape("            4 -->"))  # an empty line is a single blank
    check(20, re.escape("            8 -->  RUN : EDIT"))
    check(24, re.escape("(Press ALT X to leave)"))
    s.send("M-x")
    if s.exit_status() != 0:
        raise Failure("exit status not 0")

    # An executable named with a three-letter extension reads NAME.MSG.
    s2 = new_session(message_file=b"Titre court\r\n", exe_name="LIRVAX.EXE")
    s2.wait_for(lambda r: r[1].startswith("Titre court  3.15"), "the title of LIRVAX.MSG")
    s2.send("M-x")
    s2.exit_status()


if __name__ == "__main__":
    shell_tmux.run(test)
