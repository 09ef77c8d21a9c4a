"""What the program costs while it waits and while it moves characters.

Usage: timing.py [BUILD_DIR]   (default: build)

Prints side by side, for idle on the main menu, sending at 57600 and 115200
8N1 through a 16-byte transmit ring and receiving at 57600 and 115200 8N1
into an 8192-byte receive ring, all over a pty:
  rate / line rate   the achieved rate against the line's own
  CPU                utime + stime as a share of one core
  wake-ups/s         voluntary context switches (/proc/PID/status) a second
  lost               bytes lost or wrong
beside the goals and an anchor measured in the same run (idle: a process
that sleeps in half seconds, as the clock panel's blink needs; serial: the
process on the pty's other end, a plain blocking loop). Idle also checks
that the clock's separator changes on time: each change is timed against
the wall clock's half second.

Each scenario runs LIRVAX_BENCH_RUNS times (default 3); the table shows the
median and, in brackets, the spread; goals are judged on the medians, and
the script exits 1 when one is missed. LIRVAX_BENCH_RX_BYTES (default
1048576) is what the 115200 reception moves, LIRVAX_BENCH_RX57_BYTES
(default 262144) the 57600 one.
"""

import os
import re
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import menu_on_pty  # noqa: E402
from figures import cpu_ns, spread  # noqa: E402

IDLE_SECONDS = 10.0
GOALS = {
    "idle": {"cpu": 0.1, "wakes": 10.0, "separator_ms": 20.0},
    "send 57600": {"ratio": 0.995, "cpu": 3.0},
    "send 115200": {"ratio": 0.995, "cpu": 5.0},
    "receive 57600": {"lost": 0},
    "receive 115200": {"lost": 0, "cpu": 5.0},
}


def fail(msg):
    print("timing: " + msg, file=sys.stderr)
    sys.exit(2)


def wake_ups(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


TIME_RE = re.compile(r"(\d\d)([: ])(\d\d)\s*$")


def shown_time(screen):
    m = TIME_RE.search(screen.display[1])
    return m.group(0).strip() if m else None


def idle_run(binary):
    import pyte

    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    work = tempfile.mkdtemp(prefix="lirvax-bench-idle-")
    pid, fd = menu_on_pty.start(binary, cwd=work)
    anchor = subprocess.Popen([sys.executable, "-c",
                               "import time\nwhile True: time.sleep(0.5)"])

    def pump(until, changes):
        last = shown_time(screen)
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                fail("the program ended while idle")
            wall = time.time()
            stream.feed(data)
            now = shown_time(screen)
            if changes is not None and now != last and last is not None and now is not None:
                changes.append(wall)
            last = now

    try:
        deadline = time.monotonic() + 10
        while not menu_on_pty.menu_complete(screen) and time.monotonic() < deadline:
            pump(time.monotonic() + 0.05, None)
        if not menu_on_pty.menu_complete(screen):
            fail("the menu never appeared on the pseudo-terminal")
        pump(time.monotonic() + 1.0, None)  # the first frames settle
        c0, w0, a0, aw0 = cpu_ns(pid), wake_ups(pid), cpu_ns(anchor.pid), wake_ups(anchor.pid)
        t0 = time.monotonic()
        changes = []
        pump(t0 + IDLE_SECONDS, changes)
        t1 = time.monotonic()
        c1, w1, a1, aw1 = cpu_ns(pid), wake_ups(pid), cpu_ns(anchor.pid), wake_ups(anchor.pid)
        menu_on_pty.quit(pid, fd)
    finally:
        anchor.kill()
        anchor.wait()
        os.close(fd)
        os.rmdir(work)
    span = t1 - t0
    # How long after its half second of the wall clock each change came.
    offsets = [((t % 0.5) * 1000.0) for t in changes]
    return {
        "cpu": 100.0 * (c1 - c0) / 1e9 / span,
        "wakes": (w1 - w0) / span,
        "anchor_cpu": 100.0 * (a1 - a0) / 1e9 / span,
        "anchor_wakes": (aw1 - aw0) / span,
        "separator_ms": max(offsets) if offsets else float("inf"),
        "separator_changes": len(changes),
    }


def serial_run(build, kind, baud):
    if kind == "send":
        cmd = [os.path.join(build, "bench", "bench_serial_send"), str(baud // 2), str(baud)]
    else:
        default = 1048576 if baud == 115200 else 262144
        var = "LIRVAX_BENCH_RX_BYTES" if baud == 115200 else "LIRVAX_BENCH_RX57_BYTES"
        count = int(os.environ.get(var, default))
        cmd = [os.path.join(build, "bench", "bench_serial_receive"), str(count), str(baud)]
    out = subprocess.run(cmd, capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith("RESULT "):
            fields = dict(f.split("=") for f in line.split()[3:])
            return {k: float(v) for k, v in fields.items()}
    fail("%s printed no result (exit %d): %s" % (cmd[0], out.returncode, out.stderr.strip()))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    binary = os.path.abspath(os.path.join(build, "lirvax"))
    for path in [binary, os.path.join(build, "bench", "bench_serial_send"),
                 os.path.join(build, "bench", "bench_serial_receive")]:
        if not os.access(path, os.X_OK):
            fail("no program at %s; build first" % path)
    runs = int(os.environ.get("LIRVAX_BENCH_RUNS", "3"))
    print("load before: " + subprocess.run(["uptime"], capture_output=True,
                                           text=True).stdout.strip())
    scenarios = [("idle", None, None), ("send 57600", "send", 57600),
                 ("send 115200", "send", 115200), ("receive 57600", "receive", 57600),
                 ("receive 115200", "receive", 115200)]
    results = {name: [] for name, _, _ in scenarios}
    for _ in range(runs):
        for name, kind, baud in scenarios:
            results[name].append(idle_run(binary) if kind is None
                                 else serial_run(build, kind, baud))
    print("load after:  " + subprocess.run(["uptime"], capture_output=True,
                                           text=True).stdout.strip())
    print("median [spread] of %d runs; goals in parentheses" % runs)
    header = "%-15s %-27s %-29s %-26s %-6s %s" % (
        "scenario", "rate/line rate", "CPU % of one core", "wake-ups/s", "lost",
        "anchor CPU %, wake-ups/s")
    print(header)
    missed = []
    for name, kind, _ in scenarios:
        rs = results[name]
        goal = GOALS[name]

        def column(key, fmt, goal_key=None, sense="<="):
            if key not in rs[0]:
                return "-", None
            text, med = spread([r[key] for r in rs], fmt)
            g = goal.get(goal_key or key)
            if g is None:
                return text, med
            ok = med <= g if sense == "<=" else med >= g
            if not ok:
                missed.append("%s %s" % (name, key))
            return "%s (%s %s)" % (text, sense, g), med

        ratio, _ = column("ratio", "%.4f", sense=">=")
        cpu, _ = column("cpu", "%.3f")
        wakes, _ = column("wakes", "%.0f")
        lost = "-"
        if "lost" in rs[0]:
            worst = max(r["lost"] for r in rs)
            lost = "%d" % worst
            if worst > goal.get("lost", float("inf")):
                missed.append(name + " lost")
        anchor, _ = spread([r["anchor_cpu"] for r in rs], "%.3f")
        anchor_w, _ = spread([r["anchor_wakes"] for r in rs], "%.0f")
        print("%-15s %-27s %-29s %-26s %-6s %s, %s" % (name, ratio, cpu, wakes, lost, anchor,
                                                       anchor_w))
        if name == "idle":
            sep, med = spread([r["separator_ms"] for r in rs], "%.1f")
            counts = [int(r["separator_changes"]) for r in rs]
            ok = med <= goal["separator_ms"] and min(counts) >= int(IDLE_SECONDS * 2) - 1
            if not ok:
                missed.append("idle separator")
            print("%-15s latest change after its half second %s ms (goal <= %.0f), %d to %d "
                  "changes in %.0f s" % ("  separator", sep, goal["separator_ms"], min(counts),
                                          max(counts), IDLE_SECONDS))
    if missed:
        print("MISSED: " + ", ".join(missed))
        sys.exit(1)
    print("all goals met")


if __name__ == "__main__":
    main()
