"""Job control in a shell in tmux. The program is stopped (SIGSTOP, which it
cannot catch, and SIGTSTP, SIGTTIN, SIGTTOU, which give the terminal back
first), then brought back with `fg`: the line settings are the program's
again (compared with `stty -a` of the pane's terminal from outside), the
whole main screen is drawn and keys work at once. Sent to the background
with `bg`, the program does not draw over the shell."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import shell_tmux  # noqa: E402
from shell_tmux import Failure, highlighted  # noqa: E402

# How long keys may take to act after `fg` ("at once", on a loaded machine).
KEY_DELAY_S = 3.0


def modes(p):
    """stty -a of the pane's terminal, read from outside the pane."""
    return subprocess.run(["stty", "-a", "-F", p.display("#{pane_tty}")],
                          capture_output=True, text=True, check=True).stdout


def main_screen_whole(rows, choice):
    """The main screen on all 25 rows, with nothing of the shell left."""
    if len(rows) != 25 or highlighted(rows) != choice or "ALT X" not in rows[23]:
        return False
    if "LIRVAX" not in rows[1] or "Octets libres" not in rows[3]:
        return False
    text = "\n".join(rows)
    return not any(s in text for s in ("$ ", "Stopped", "fg", "^[", "[1]"))


def process_state(pid):
    """The state letter of /proc/PID/stat (T when stopped)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def test(new_pane):
    p = new_pane()
    for name in ("STOP", "TSTP", "TTIN", "TTOU"):
        p.run("clear")
        p.start("./lirvax")
        p.wait_for(lambda r: main_screen_whole(r, 1), "the main screen")
        running = modes(p)
        pid = p.program_pid()
        subprocess.run(["kill", "-" + name, str(pid)], check=True)
        p.wait_text("Stopped")
        if name != "STOP":
            # Given back before the stop: main screen, visible cursor.
            if p.display("#{alternate_on}") != "0":
                raise Failure("SIG%s: the alternate screen stays while stopped" % name)
            if p.display("#{cursor_flag}") != "1":
                raise Failure("SIG%s: the cursor stays hidden while stopped" % name)
        if name == "TSTP":
            # In the background it stops again rather than draw over the shell.
            p.type("bg")
            p.wait_text("./lirvax &")
            deadline = time.monotonic() + shell_tmux.TIMEOUT_S
            while process_state(pid) != "T":
                if time.monotonic() > deadline:
                    raise Failure("SIGTSTP then bg: not stopped again; screen:\n" + p.screen())
                time.sleep(0.05)
            if p.display("#{alternate_on}") != "0" or "ALT X" in p.screen():
                raise Failure("SIGTSTP then bg: the program drew in the background")
        p.type("fg")
        p.wait_for(lambda r: main_screen_whole(r, 1), "the whole main screen after fg (SIG%s)" % name)
        if p.display("#{alternate_on}") != "1":
            raise Failure("SIG%s: not on the alternate screen after fg" % name)
        if p.display("#{cursor_flag}") != "0":
            raise Failure("SIG%s: the main screen's cursor is not hidden again after fg" % name)
        if modes(p) != running:
            raise Failure("SIG%s: the line settings after fg differ:\n%s\nwere:\n%s"
                          % (name, modes(p), running))
        p.send("Down")
        p.wait_for(lambda r: main_screen_whole(r, 2), "Down to act after fg (SIG%s)" % name,
                   KEY_DELAY_S)
        p.send("M-x")
        if p.status() != 0:
            raise Failure("SIG%s: Alt-X after fg did not end with status 0" % name)
        print("SIG%s then fg: modes as before, screen whole, keys at once" % name)


if __name__ == "__main__":
    shell_tmux.run_panes(test)
