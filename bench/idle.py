"""Idle cost and start-up time of the main menu.

Usage: idle.py [BUILD_DIR]   (default: build)

1. CPU while idle: the program runs in tmux at 80 x 25 on its main menu;
   after the menu is drawn, its utime + stime from /proc/PID/stat are read
   before and after 10 s of idling, and shown as a share of one core.
   Goal: at most 1 %.
2. Time to the first full frame: the program is started on a pseudo-terminal
   of 80 x 25 that this script reads directly; every byte it writes is fed to
   a terminal emulator (pyte) the moment it arrives, and the clock stops when
   the emulated screen shows the complete menu (title, clock panel, eight
   entries, the Alt-X hint). The time runs from just before the fork, so it
   includes exec, the program's start-up and the terminal output, with no
   polling delay on the reading side. Median of 7 starts. Goal: at most 50 ms.
"""

import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import menu_on_pty  # noqa: E402

IDLE_SECONDS = 10.0
CPU_GOAL = 0.01
FRAME_GOAL_S = 0.050
STARTS = 7


def fail(msg):
    print("idle: " + msg, file=sys.stderr)
    sys.exit(1)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields after the command: state is [0], utime [11], stime [12].
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_share(binary):
    work = tempfile.mkdtemp(prefix="lirvax-bench-")
    sock = os.path.join(work, "tmux.sock")
    tmux = ["tmux", "-S", sock, "-f", "/dev/null"]
    try:
        subprocess.run(tmux + ["new-session", "-d", "-s", "b", "-x", "80", "-y", "25",
                               "exec env LANG=C.UTF-8 TERM=screen-256color '%s'" % binary], check=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            screen = subprocess.run(tmux + ["capture-pane", "-p", "-t", "b"],
                                    capture_output=True, text=True).stdout
            if "ALT X" in screen and "EXECUTION DE" in screen:
                break
            time.sleep(0.05)
        else:
            fail("the menu did not appear in tmux")
        pid = int(subprocess.run(tmux + ["display", "-p", "-t", "b", "#{pane_pid}"],
                                 capture_output=True, text=True, check=True).stdout.strip())
        time.sleep(0.5)  # let the first frame settle before measuring
        c0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        c1, t1 = cpu_seconds(pid), time.monotonic()
        subprocess.run(tmux + ["send-keys", "-t", "b", "M-x"])
        return (c1 - c0) / (t1 - t0)
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


def first_frame_seconds(binary):
    import pyte

    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    start = time.monotonic()
    pid, fd = menu_on_pty.start(binary)
    elapsed = None
    try:
        deadline = start + 10
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            stream.feed(data)
            if menu_on_pty.menu_complete(screen):
                elapsed = time.monotonic() - start
                break
        menu_on_pty.quit(pid, fd)
    finally:
        os.close(fd)
    if elapsed is None:
        fail("the menu never appeared on the pseudo-terminal")
    return elapsed


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    binary = os.path.abspath(os.path.join(build, "lirvax"))
    if not os.access(binary, os.X_OK):
        fail("no program at %s" % binary)

    frames = [first_frame_seconds(binary) for _ in range(STARTS)]
    frame = statistics.median(frames)
    share = idle_share(binary)

    print("first full frame: %.1f ms (median of %d starts, %.1f to %.1f ms); goal <= %.0f ms; "
          "ratio to goal %.2f" % (frame * 1000, STARTS, min(frames) * 1000, max(frames) * 1000,
                                  FRAME_GOAL_S * 1000, frame / FRAME_GOAL_S))
    print("  measured from fork to the complete menu on an emulated 80 x 25 terminal fed the "
          "program's output as it arrives")
    print("idle CPU: %.2f %% of one core over %.0f s on the main menu; goal <= %.0f %%; "
          "ratio to goal %.2f" % (share * 100, IDLE_SECONDS, CPU_GOAL * 100, share / CPU_GOAL))
    print("  utime + stime from /proc/PID/stat, program in tmux at 80 x 25")


if __name__ == "__main__":
    main()
