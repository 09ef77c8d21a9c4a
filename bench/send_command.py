"""What `lirvax send` costs where the user sits, beside menu entry 4 doing
the same at the same time.

Usage: send_command.py [BUILD_DIR]   (default: build)

Generates a part program of 200 MB (bench_gcode_reader generate) in a
folder of $TMPDIR (or /tmp), deleted at the end. Each of LIRVAX_BENCH_RUNS
runs (default 3) starts, with a copy of BUILD_DIR/lirvax whose COM1 sends
at 57600 (7E1, 10 bits a character: 5,760 characters a second) with the
control signals off, two senders of that program, each on one end of a
socat pty pair of its own with a reader counting what arrives on the
other end:
  command  `lirvax send --line PTY BIG.NC` in a tmux pane of 80 x 25
           (TERM=screen-256color), its progress bar on the pane;
  menu     the interactive program in a pane of its own, menu entry 4
           sending the same file (as bench/ui.py drives it).
Both are measured over the same window of 25 s, opened 5 s after both
readers had their first character (so that the machine's load weighs on
both alike): the rate at the reader (from its first read in the window to
its last) against the line's, the program's CPU share of one core and its
tmux server's, and the program's peak resident memory (VmHWM) at the
window's end. Then the anchor: the driver alone moving 5 s of the same
rate without a screen (bench_serial_send, as bench/ui.py's anchor).

Goals, on the medians: the command's rate within 0.5 % of the line's; its
CPU share at most menu entry 4's; its VmHWM at most 8192 kB. Exits 1 and
prints MISSED when one is missed, 2 when the measurement fails.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from figures import spread  # noqa: E402
from tmux_pane import (BenchFailure, Session, driver_figures, patched_copy, run,  # noqa: E402
                       shares, start_menu_send)

PROGRAM_BYTES = 200 * 1000 * 1000
LINE_CPS = 57600 / 10.0
SETTLE_SECONDS = 5.0
MEASURE_SECONDS = 25.0
FIRST_BYTE_SECONDS = 30.0
RATE_TOLERANCE = 0.005
MEMORY_GOAL_KB = 8192


def fail(msg):
    print("send_command: " + msg, file=sys.stderr)
    sys.exit(2)


class Reader:
    """Reads the pty end at path on a thread, keeping (time, characters so
    far) after every read."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        self.stamps = []
        self.stop = threading.Event()
        self.first = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        total = 0
        while not self.stop.is_set():
            if not select.select([self.fd], [], [], 0.2)[0]:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            total += len(data)
            self.stamps.append((time.monotonic(), total))
            self.first.set()

    def rate(self, t0, t1):
        """Characters a second from the first read at or after t0 to the
        last at or before t1; None when fewer than two reads fell there."""
        inside = [s for s in list(self.stamps) if t0 <= s[0] <= t1]
        if len(inside) < 2 or inside[-1][0] <= inside[0][0]:
            return None
        return (inside[-1][1] - inside[0][1]) / (inside[-1][0] - inside[0][0])

    def close(self):
        self.stop.set()
        self.thread.join(2)
        os.close(self.fd)


def vm_hwm_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise BenchFailure("no VmHWM for process %d" % pid)


def end_process(pid):
    """The pane's program, left behind by tmux's end, is ended by its id."""
    deadline = time.monotonic() + 2
    while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    try:
        os.kill(pid, 9)
    except OSError:
        pass


class Sender:
    """One of the two senders on a socat pty pair of its own, with the
    reader on the pair's other end: the command, or menu entry 4 of the
    interactive program."""

    def __init__(self, exe, folder, work, kind):
        self.kind = kind
        self.reader = self.session = None
        self.pair = tempfile.mkdtemp(prefix="line-", dir=folder)
        a, b = os.path.join(self.pair, "a"), os.path.join(self.pair, "b")
        self.socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a,
                                       "pty,raw,echo=0,link=" + b], stderr=subprocess.DEVNULL)
        try:
            self.start(exe, work, a, b)
        except BaseException:
            self.close()
            raise

    def start(self, exe, work, a, b):
        for _ in range(100):
            if os.path.exists(a) and os.path.exists(b):
                break
            time.sleep(0.05)
        else:
            raise BenchFailure("socat made no pty pair")
        self.reader = Reader(b)
        if self.kind == "command":
            self.session = Session(exe, work, a, ["send", "--line", a, "BIG.NC"], name="send-c")
        else:
            self.session = Session(exe, work, a, name="send-m")
            start_menu_send(self.session, "BIG.NC")

    def first_character(self, deadline):
        """When the reader had its first character."""
        if not self.reader.first.wait(max(0.0, deadline - time.monotonic())):
            raise BenchFailure("%s: nothing reached the reader in %.0f s:\n%s"
                               % (self.kind, FIRST_BYTE_SECONDS, self.session.screen()))
        return self.reader.stamps[0][0]

    def close(self):
        if self.session:
            pid = getattr(self.session, "pid", None)
            self.session.close()
            if pid:
                end_process(pid)
        if self.reader:
            self.reader.close()
        self.socat.kill()
        self.socat.wait()
        shutil.rmtree(self.pair, ignore_errors=True)


def measure(exe, folder, work):
    """One window of the command and of menu entry 4, both sending BIG.NC at
    the same time; their figures by kind."""
    senders = []
    try:
        for kind in ("command", "menu"):
            senders.append(Sender(exe, folder, work, kind))
        deadline = time.monotonic() + FIRST_BYTE_SECONDS
        started = max(s.first_character(deadline) for s in senders)
        time.sleep(max(0.0, started + SETTLE_SECONDS - time.monotonic()))
        pids = []
        for s in senders:
            pids += [s.session.pid, s.session.server]
        t0 = time.monotonic()
        try:
            cpu = shares(pids, MEASURE_SECONDS)
            hwm = [vm_hwm_kb(s.session.pid) for s in senders]
        except OSError:
            raise BenchFailure("a sender ended within the window:\n" +
                               "\n".join(s.session.screen() for s in senders))
        t1 = time.monotonic()
        figures = {}
        for i, s in enumerate(senders):
            rate = s.reader.rate(t0, t1)
            if rate is None:
                raise BenchFailure("%s: the reader got nothing in the window" % s.kind)
            figures[s.kind] = {"rate": rate / LINE_CPS, "cps": rate, "cpu": cpu[2 * i],
                               "tmux": cpu[2 * i + 1], "hwm": hwm[i]}
        return figures
    finally:
        for s in senders:
            s.close()


def generate(build, path):
    done = run(os.path.join(build, "bench", "bench_gcode_reader"), "generate", path,
               str(PROGRAM_BYTES))
    if done.returncode != 0 or not os.path.exists(path):
        raise BenchFailure("bench_gcode_reader generate failed: " + done.stderr.strip())
    with open(path, "rb") as f:
        lines = 0
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            lines += block.count(b"\n")
    return lines


def report(results, runs):
    """Prints the table; returns the goals missed."""
    command, menu, driver = results["command"], results["menu"], results["driver"]
    missed = []

    def column(rs, key, fmt):
        return spread([r[key] for r in rs], fmt)

    print("median [spread] of %d runs; one window of %.0f s for both senders, opened %.0f s after "
          "their first characters" % (runs, MEASURE_SECONDS, SETTLE_SECONDS))
    print("  %-26s %-24s %-24s %s" % ("", "lirvax send", "menu entry 4", "driver alone"))

    cps_c, _ = column(command, "cps", "%.1f")
    cps_m, _ = column(menu, "cps", "%.1f")
    print("  %-26s %-24s %-24s %s" % ("characters/s at the reader", cps_c, cps_m, "-"))

    rate_c, rate = column(command, "rate", "%.4f")
    rate_m, _ = column(menu, "rate", "%.4f")
    rate_d, _ = column(driver, "ratio", "%.4f")
    ok = abs(rate - 1.0) <= RATE_TOLERANCE
    if not ok:
        missed.append("the command's rate")
    print("  %-26s %-24s %-24s %s   goal: send within %.4f-%.4f%s"
          % ("rate / line rate", rate_c, rate_m, rate_d, 1 - RATE_TOLERANCE, 1 + RATE_TOLERANCE,
             "" if ok else "  MISSED"))

    cpu_c, cpu = column(command, "cpu", "%.2f")
    cpu_m, cpu_menu = column(menu, "cpu", "%.2f")
    cpu_d, _ = column(driver, "cpu", "%.2f")
    ok = cpu <= cpu_menu
    if not ok:
        missed.append("the command's CPU")
    print("  %-26s %-24s %-24s %s   goal: send <= menu entry 4%s"
          % ("lirvax CPU % of one core", cpu_c, cpu_m, cpu_d, "" if ok else "  MISSED"))

    tmux_c, _ = column(command, "tmux", "%.2f")
    tmux_m, _ = column(menu, "tmux", "%.2f")
    print("  %-26s %-24s %-24s %s" % ("tmux server CPU %", tmux_c, tmux_m, "-"))

    hwm_c, hwm = column(command, "hwm", "%.0f")
    hwm_m, _ = column(menu, "hwm", "%.0f")
    ok = hwm <= MEMORY_GOAL_KB
    if not ok:
        missed.append("the command's memory")
    print("  %-26s %-24s %-24s %s   goal: send <= %d%s"
          % ("lirvax VmHWM kB", hwm_c, hwm_m, "-", MEMORY_GOAL_KB, "" if ok else "  MISSED"))
    return missed


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    for tool in ("tmux", "socat"):
        if shutil.which(tool) is None:
            fail("%s is not installed" % tool)
    binary = os.path.abspath(os.path.join(build, "lirvax"))
    for program in (binary, os.path.join(build, "bench", "bench_gcode_reader"),
                    os.path.join(build, "bench", "bench_serial_send")):
        if not os.access(program, os.X_OK):
            fail("no %s; build first" % program)
    runs = int(os.environ.get("LIRVAX_BENCH_RUNS", "3"))
    folder = tempfile.mkdtemp(prefix="lirvax-send-bench-")
    try:
        work = os.path.join(folder, "work")
        os.mkdir(work)
        exe = patched_copy(binary, folder)
        lines = generate(build, os.path.join(work, "BIG.NC"))
        print("a program of %d bytes, %d lines, sent at 57600 (7E1: %.0f characters a second)"
              % (os.path.getsize(os.path.join(work, "BIG.NC")), lines, LINE_CPS))
        print("load before: " + run("uptime").stdout.strip())
        results = {"command": [], "menu": [], "driver": []}
        for _ in range(runs):
            figures = measure(exe, folder, work)
            for kind in ("command", "menu"):
                results[kind].append(figures[kind])
            figures = driver_figures(build, "send")
            if "cpu" not in figures or "ratio" not in figures:
                raise BenchFailure("bench_serial_send gave no RESULT line")
            results["driver"].append(figures)
        print("load after:  " + run("uptime").stdout.strip())
    except BenchFailure as e:
        fail(str(e))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    missed = report(results, runs)
    if missed:
        print("MISSED: " + ", ".join(missed))
        return 1
    print("all goals met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
