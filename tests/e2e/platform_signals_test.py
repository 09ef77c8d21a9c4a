"""Every signal whose default action ends a process, sent to the program
running in a shell in tmux: the program ends with that signal's own status
(128 + n), and the terminal is given back as it was: the line settings of
`stty -a`, read the moment the program has ended, the same as before it
started (echo and icanon among them), the cursor visible and the main
screen back."""

import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure  # noqa: E402

SIGNALS = ["HUP", "INT", "QUIT", "ILL", "TRAP", "ABRT", "BUS", "FPE", "USR1", "SEGV", "USR2",
           "ALRM", "TERM", "XCPU", "XFSZ", "VTALRM", "PROF", "SYS", "PWR", "STKFLT", "IO",
           "RTMIN", "RTMAX"]


def test(new_pane):
    p = new_pane()
    if p.run("stty -a > modes-before") != 0:
        raise Failure("stty -a failed before the program started")
    with open(p.path("modes-before")) as f:
        before = f.read()
    for flag in ("echo", "icanon"):
        if flag not in before.split():
            raise Failure("the pane's terminal has no %s to begin with" % flag)
    table = []
    for name in SIGNALS:
        sig = getattr(signal, "SIG" + name)
        p.run("clear")
        p.start_watched("./lirvax")
        p.wait_text("ALT X")
        os.kill(p.program_pid(), sig)
        status, after = p.watched()
        alternate = p.display("#{alternate_on}")
        cursor = p.display("#{cursor_flag}")
        table.append((name, int(sig), status, alternate, cursor, after == before))
    print("%-10s %3s %6s %10s %7s %s" % ("signal", "n", "status", "alternate", "cursor", "stty -a as before"))
    for name, n, status, alternate, cursor, same in table:
        print("%-10s %3d %6d %10s %7s %s" % ("SIG" + name, n, status, alternate, cursor, same))
    wrong = [row for row in table if row[2] != 128 + row[1] or row[3] != "0" or row[4] != "1" or not row[5]]
    if wrong:
        raise Failure("not given back as it was: %s" % ", ".join("SIG" + row[0] for row in wrong))


if __name__ == "__main__":
    shell_tmux.run_panes(test)
