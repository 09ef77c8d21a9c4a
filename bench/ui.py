"""What a transfer costs where the user sits: the program itself in tmux.

Usage: ui.py [BUILD_DIR]   (default: build)

Starts BUILD_DIR/lirvax (a copy with COM1 at 57600 for sending and
receiving, control signals off) in a tmux session of 80 x 25
(TERM=screen-256color), with COM1 on one end of a socat pty pair, and
measures 10 s in the middle of:
  send     menu entry 4 sending a generated part program of about 3 MB
           to a reader on the pair's other end;
  receive  menu entry 2 receiving the same program, punched by a writer
           on the other end at about 5,600 characters a second.
For each: lirvax's CPU share of one core and the tmux server's, and, in a
second window of 4 s under strace, the writes a second to the terminal and
to the line, the bytes a second to the terminal and the writes a second
in all (the frame pipe's included). Beside them, as the
anchors of the same run: the driver alone moving the same rate without a
screen (bench_serial_send, bench_serial_receive), and the tmux server
while the program sits idle on its menu.

Each scenario runs LIRVAX_BENCH_RUNS times (default 3); the table shows
the median and, in brackets, the spread; goals are judged on the medians,
and the script exits 1 when one is missed.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from figures import spread  # noqa: E402
from tmux_pane import (BenchFailure, Session, driver_alone, patched_copy, run,  # noqa: E402
                       start_menu_send, window)

GOALS = {"cpu": 2.0, "tmux": 1.0, "tty_writes": 60.0, "tty_bytes": 20000.0}
MEASURE_SECONDS = 10.0
STRACE_SECONDS = 4.0


def fail(msg):
    print("ui: " + msg, file=sys.stderr)
    sys.exit(2)


def program_text(size):
    rnd = random.Random(1)
    lines = ["%1234\n"]
    total = 6
    n = 0
    while total < size:
        n += 1
        line = "N%05d G1 X%.3f Y%.3f F%d\n" % (n % 100000, rnd.uniform(-99, 99),
                                             rnd.uniform(-99, 99), rnd.randint(100, 900))
        lines.append(line)
        total += len(line)
    return "".join(lines)


WRITER = r"""
import os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
data = open(sys.argv[2], 'rb').read() + b'\x13'
rate = 5600
while not os.path.exists(sys.argv[3]):
    time.sleep(0.05)
t0 = time.monotonic()
sent = 0
while sent < len(data):
    due = min(len(data), int((time.monotonic() - t0) * rate))
    if due > sent:
        sent += os.write(fd, data[sent:due])
    time.sleep(0.01)
time.sleep(3600)
"""


WRITE_RE = re.compile(r"^\d+\s+write\((\d+)<([^>]*)>, .*\) = (\d+)$")


def write_rates(pid, line_path, seconds):
    """Writes a second to the terminal (a /dev/pts or /dev/tty path other
    than the line's) and to the line, bytes a second to the terminal, and
    writes a second in all, from strace -y over a window."""
    out = os.path.join(tempfile.mkdtemp(prefix="lirvax-ui-strace-"), "trace")
    run("timeout", str(seconds), "strace", "-f", "-y", "-qq", "-e", "trace=write", "-p", str(pid),
        "-o", out)
    line_target = os.path.realpath(line_path)
    tty_writes = line_writes = tty_bytes = all_writes = 0
    with open(out, errors="replace") as f:
        for text in f:
            m = WRITE_RE.match(text.strip())
            if not m:
                continue
            path, count = m.group(2), int(m.group(3))
            all_writes += 1
            if path == line_target:
                line_writes += 1
            elif path.startswith("/dev/pts/") or path.startswith("/dev/tty"):
                tty_writes += 1
                tty_bytes += count
    shutil.rmtree(os.path.dirname(out), ignore_errors=True)
    return (tty_writes / seconds, line_writes / seconds, tty_bytes / seconds,
            all_writes / seconds)


def one_run(build, kind):
    binary = os.path.abspath(os.path.join(build, "lirvax"))
    folder = tempfile.mkdtemp(prefix="lirvax-ui-")
    work = os.path.join(folder, "work")
    os.mkdir(work)
    exe = patched_copy(binary, folder)
    big = os.path.join(work, "BIG.NC")
    with open(big, "w") as f:
        f.write(program_text(3_000_000))
    a, b = os.path.join(folder, "a"), os.path.join(folder, "b")
    socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                             stderr=subprocess.DEVNULL)
    peer = None
    session = None
    try:
        for _ in range(100):
            if os.path.exists(b):
                break
            time.sleep(0.05)
        go = os.path.join(folder, "go")
        if kind == "send":
            peer = subprocess.Popen(["sh", "-c", "stty -F %s raw -echo 57600; exec cat %s > /dev/null"
                                     % (b, b)])
        else:
            peer = subprocess.Popen([sys.executable, "-c", WRITER, b, big, go])
        session = Session(exe, work, a)
        idle_tmux = window(session.pid, session.server, 2.0)[1]
        if kind == "send":
            start_menu_send(session, "BIG.NC")
        else:
            session.keys("F2")
            session.wait_for("F3", "the reception's wait")
            open(go, "w").close()
            session.wait_for("Chargement", "the recording")
        time.sleep(2.0)
        cpu, tmux = window(session.pid, session.server, MEASURE_SECONDS)
        tty_w, line_w, tty_b, all_w = write_rates(session.pid, a, STRACE_SECONDS)
        return {"cpu": cpu, "tmux": tmux, "tty_writes": tty_w, "line_writes": line_w,
                "all_writes": all_w,
                "tty_bytes": tty_b, "idle_tmux": idle_tmux, "driver": driver_alone(build, kind)}
    finally:
        if session:
            session.close()
        if peer:
            peer.kill()
            peer.wait()
        socat.kill()
        socat.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    for tool in ("tmux", "socat", "strace"):
        if shutil.which(tool) is None:
            fail("%s is not installed" % tool)
    if not os.access(os.path.join(build, "lirvax"), os.X_OK):
        fail("no program in %s; build first" % build)
    runs = int(os.environ.get("LIRVAX_BENCH_RUNS", "3"))
    print("load before: " + run("uptime").stdout.strip())
    results = {"send": [], "receive": []}
    try:
        for _ in range(runs):
            for kind in results:
                results[kind].append(one_run(build, kind))
    except BenchFailure as e:
        fail(str(e))
    print("load after:  " + run("uptime").stdout.strip())
    print("median [spread] of %d runs; goals in parentheses" % runs)
    missed = []
    columns = [("cpu", "lirvax CPU %", "%.2f"), ("tmux", "tmux CPU %", "%.2f"),
               ("tty_writes", "terminal writes/s", "%.0f"), ("line_writes", "line writes/s", "%.0f"),
               ("tty_bytes", "terminal bytes/s", "%.0f"),
               ("all_writes", "writes/s in all", "%.0f")]
    for kind, rs in results.items():
        print("%s at 57600 through menu entry %s" % (kind, "4" if kind == "send" else "2"))
        for key, title, fmt in columns:
            text, med = spread([r[key] for r in rs], fmt)
            goal = GOALS.get(key)
            if goal is not None:
                text += " (<= %s)" % (fmt % goal)
                if med > goal:
                    missed.append("%s %s" % (kind, title))
            print("  %-20s %s" % (title, text))
        driver, _ = spread([r["driver"] for r in rs], "%.2f")
        idle, _ = spread([r["idle_tmux"] for r in rs], "%.2f")
        print("  %-20s driver alone %s %% CPU, tmux idle %s %% CPU" % ("anchors", driver, idle))
    if missed:
        print("MISSED: " + ", ".join(missed))
        sys.exit(1)
    print("all goals met")


if __name__ == "__main__":
    main()
