"""The program on a pseudo-terminal of 80 x 25 that the benchmark reads
itself: started, recognised on its main menu, and left with Alt-X."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time

WINDOW = struct.pack("HHHH", 25, 80, 0, 0)


def start(binary, cwd=None):
    """Forks the program on a new pty of 80 x 25; returns (pid, master fd)."""
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    pid, fd = pty.fork()
    if pid == 0:
        if cwd is not None:
            os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, WINDOW)
        os.execve(binary, [binary], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, WINDOW)
    return pid, fd


def menu_complete(screen):
    """Whether a pyte screen shows the whole main menu: title, clock panel,
    the eight entries and the Alt-X hint."""
    rows = screen.display
    return ("LIRVAX Version 3.15" in rows[1] and "║" in rows[0] and "╚" in rows[2]
            and "8 -->  EXECUTION DE : EDIT" in rows[19]
            and "(Presser ALT X pour quitter LIRVAX)" in rows[23])


def quit(pid, fd, seconds=5):
    """Alt-X, reading what the program still writes until it ended; killed
    when it has not ended after the given time."""
    os.write(fd, b"\x1bx")
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            return
        if select.select([fd], [], [], 0.05)[0]:
            try:
                os.read(fd, 65536)
            except OSError:
                pass
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
