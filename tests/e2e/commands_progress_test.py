"""The progress of `lirvax send` on standard error: on a terminal (tmux) a
bar with the bytes and lines done, the rate and the time left, redrawn in
place and cleared for the line that says the file went; through a pipe, a
plain line every five seconds and that line at the end."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_peers as cp  # noqa: E402
from commands_peers import Failure, Peer, wait_until  # noqa: E402
from settings_image import CONTROL_SIGNALS_OFFSET  # noqa: E402

PROGRAM = b"%\n" + b"".join(b"N%d G1 X%d\n" % (i, i) for i in range(600))
SIZE = "{:,}".format(len(PROGRAM))  # 7,582 bytes, 601 lines: 8 s at 9600
BAR = re.compile(r"^\[[#.]{20}\] +\d+%% P\.NC  [\d,]+/%s bytes .*[\d,]+/601 lines .*"
                 r"[\d,]+ B/s  \d+:\d\d left" % SIZE)


def on_a_terminal(exe, root):
    peer = Peer()
    sock = os.path.join(root, "tmux.sock")
    tmux = ["tmux", "-S", sock, "-f", "/dev/null"]
    try:
        subprocess.run(tmux + ["new-session", "-d", "-s", "t", "-x", "100", "-y", "10",
                               "cd %s && %s send --line %s --rate 9600 P.NC; echo status $?; "
                               "exec sleep 60" % (root, exe, peer.address)], check=True)

        def rows():
            return subprocess.run(tmux + ["capture-pane", "-p", "-t", "t"], capture_output=True,
                                  text=True).stdout.split("\n")
        seen = []

        def bar_moved():
            row = rows()[0]
            if BAR.match(row) and row not in seen:
                seen.append(row)
            return len(seen) >= 3
        wait_until(bar_moved, lambda: "the bar to be drawn three times (seen %r; screen %r)" %
                   (seen, rows()), 20)
        wait_until(lambda: "status 0" in rows()[1], lambda: "the end (screen %r)" % rows(), 30)
        screen = rows()
        if not re.match(r"^lirvax send: sent P\.NC \(601 lines, %s bytes, [\d.]+ s\)$" % SIZE,
                        screen[0]):
            raise Failure("the file's line is %r (screen %r)" % (screen[0], screen))
        if any("[" in row for row in screen):
            raise Failure("the bar was not cleared: %r" % screen)
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        peer.close()


def through_a_pipe(exe, root):
    peer = Peer()
    try:
        start = time.monotonic()
        status, err = cp.run(exe, ["send", "--line", peer.address, "--rate", "9600", "P.NC"], root)
        took = time.monotonic() - start
        lines = err.splitlines()
        cp.expect(status, err, 0, ["sent P.NC"], "lirvax send through a pipe")
        plain = [l for l in lines if re.match(r"^lirvax send: P\.NC: \d+ of %d bytes, \d+ of "
                                              r"601 lines, \d+ B/s, \d+:\d\d left$" % len(PROGRAM), l)]
        # One line every five seconds of the file (the run's own start-up
        # aside, so one fewer may fall within the run's time).
        if not 1 <= len(plain) <= max(1, int(took // 5)) or len(lines) != len(plain) + 1 or \
                "\x1b" in err:
            raise Failure("after %.1f s through a pipe it said:\n%s" % (took, err))
    finally:
        peer.close()


def main():
    root = tempfile.mkdtemp(prefix="lirvax-progress-")
    try:
        exe = cp.program_copy(root, {CONTROL_SIGNALS_OFFSET: 0})
        open(os.path.join(root, "P.NC"), "wb").write(PROGRAM)
        on_a_terminal(exe, root)
        through_a_pipe(exe, root)
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
