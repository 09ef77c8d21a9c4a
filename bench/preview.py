"""The text viewer's toolpath preview, measured where the user sits.

Usage: preview.py [BUILD_DIR]   (default: build)

Makes a part program of 200 MB of straight moves and arcs
(bench_gcode_reader generate) in a folder of $TMPDIR (or /tmp), deleted
afterwards, and measures in each of LIRVAX_BENCH_RUNS runs (default 3):

  in a terminal  BUILD_DIR/lirvax in a tmux session of 80 x 25: the file
                 opened with menu entry 6, Down typed (the anchor key),
                 then F2; for each key the time from the key sent to the
                 end of the frame it drew, read from the pane's output
                 (tmux pipe-pane into a file polled every 0.5 ms; the
                 frame ends where the output falls quiet for 150 ms), and
                 the screen then checked with capture-pane (the status
                 rows of the preview, and its drawing holding as many
                 block cells as the drawing in process); the peak
                 resident memory (VmHWM) of lirvax after the preview. For
                 the 200 MB program and three of the programs copied in
                 tests/gcode/data.
  in process     bench_viewer_preview: F2 to the preview drawn into the
                 screen cells, for the 200 MB program and each program of
                 tests/gcode/data, each read whole in two passes.
  the reader     bench_gcode_reader on the 200 MB program (MB/s).
  anchors        `wc -l` on each file and the Down key in the terminal, in
                 the same run.

Goals (on the medians; peak memory on the largest run): the reader at
least 200 MB/s; the 200 MB program's preview on the screen within 2 s of
F2 with lirvax's resident memory at most 16 MB; each copied program's
preview within 20 ms. Prints the median and, in brackets, the spread of
the runs beside each goal and anchor, with the load average before and
after; exits 1 when a goal is missed and 2 when the measurement failed.
LIRVAX_BENCH_PREVIEW_BYTES changes the size of the generated program.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from figures import spread  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "gcode", "data")
# The copied programs shown in the terminal, under the names the picker
# lists (*.LIS): the largest of them, one of many small arcs, one of
# straight lines.
TERMINAL_PROGRAMS = [("COMM.LIS", "communicator.nc"), ("CAT.LIS", "tiny_cat_outline.ngc"),
                     ("SHAPEOKO.LIS", "ShapeOko_Calibration_Pattern_01b.ngc")]
BIG = "BIG.LIS"

PREVIEW_GOAL_MS = 2000.0
PROGRAM_GOAL_MS = 20.0
MEMORY_GOAL_MB = 16.0
READER_GOAL_MBPS = 200.0
QUIET_S = 0.15
POLL_S = 0.0005
BLOCKS = ("▀", "▄", "█")


class Failed(Exception):
    pass


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def uptime():
    return run("uptime").stdout.strip()


def wc_ms(path):
    t0 = time.monotonic()
    r = run("wc", "-l", path)
    ms = (time.monotonic() - t0) * 1000
    if r.returncode != 0:
        raise Failed("wc -l %s: %s" % (path, r.stderr.strip()))
    return ms


class Terminal:
    """lirvax (a copy, in a folder holding one program as NAME) in its own
    tmux server at 80 x 25, its output piped into a file."""

    def __init__(self, exe, folder, name):
        self.folder = folder
        self.name = name
        self.socket = os.path.join(folder, "tmux.sock")
        self.log = os.path.join(folder, "pane.out")
        command = "cd '%s' && exec env LANG=C.UTF-8 TERM=screen-256color LIRVAX_COM1=loopback '%s'" % (
            folder, exe)
        self.tmux("new-session", "-d", "-s", "t", "-x", "80", "-y", "25", command)
        self.pid = int(self.tmux("display", "-p", "-t", "t", "#{pane_pid}").strip())

    def tmux(self, *args):
        r = run("tmux", "-S", self.socket, "-f", "/dev/null", *args)
        if r.returncode != 0:
            raise Failed("tmux %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def rows(self):
        return self.tmux("capture-pane", "-p", "-t", "t").split("\n")[:25]

    def send(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def wait_for(self, predicate, what, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            rows = self.rows()
            if predicate(rows):
                return rows
            time.sleep(0.02)
        raise Failed("%s: timed out waiting for %s; screen:\n%s" % (self.name, what,
                                                                    "\n".join(self.rows())))

    def pipe(self):
        open(self.log, "wb").close()
        self.tmux("pipe-pane", "-o", "-t", "t", "cat >> '%s'" % self.log)

    def timed_key(self, key, shown, what, seconds=60):
        """Milliseconds from sending key to the last byte of the frame it
        drew: the output's last growth before a quiet spell of QUIET_S
        after which the screen satisfies shown(rows)."""
        size = os.path.getsize(self.log)
        t0 = time.monotonic()
        self.send(key)
        last = None
        deadline = t0 + seconds
        while True:
            now = time.monotonic()
            s = os.path.getsize(self.log)
            if s != size:
                size, last = s, now
            elif last is not None and now - last >= QUIET_S:
                rows = self.rows()
                if shown(rows):
                    return (last - t0) * 1000, rows
                last = None  # output that was not the frame (a clock): wait on
            if now > deadline:
                raise Failed("%s: no frame of %s after %s; screen:\n%s" % (
                    self.name, what, key, "\n".join(self.rows())))
            time.sleep(POLL_S)

    def peak_mb(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
        raise Failed("no VmHWM for lirvax")

    def close(self):
        run("tmux", "-S", self.socket, "kill-server")


def terminal_run(exe, root, name, source):
    """One program in the terminal: (F2 ms, Down ms, peak MB, block cells)."""
    folder = tempfile.mkdtemp(prefix="t-", dir=root)
    try:
        os.link(source, os.path.join(folder, name))
    except OSError:
        shutil.copyfile(source, os.path.join(folder, name))
    term = Terminal(exe, folder, name)
    try:
        term.wait_for(lambda r: any("ALT X" in x for x in r), "the main menu")
        term.send("6", "Enter")
        term.wait_for(lambda r: any(name in x for x in r[8:]), "the picker listing " + name)
        term.send("Down", "Enter")
        term.wait_for(lambda r: "Curseur sur la ligne : 1" in r[4], "the text of " + name)
        term.pipe()
        down, _ = term.timed_key("Down", lambda r: r[4].rstrip().endswith(
            "Curseur sur la ligne : 2"), "the cursor on line 2")
        f2, rows = term.timed_key("F2", lambda r: r[0].startswith("Plan "), "the preview")
        if not rows[4].startswith("Non suivies :") or not rows[1].startswith("X "):
            raise Failed("%s: the preview's status rows are not shown:\n%s" % (name, "\n".join(rows)))
        cells = sum(row.count(b) for row in rows[5:25] for b in BLOCKS)
        peak = term.peak_mb()
        return f2, down, peak, cells
    finally:
        term.close()
        shutil.rmtree(folder, ignore_errors=True)


RESULT_RE = re.compile(r"^RESULT file=(\S+) run=\d+ ms=([0-9.]+) lines=\d+ inked=(\d+) passes=2$")
MEMORY_RE = re.compile(r"^MEMORY baseline=([0-9.]+) peak=([0-9.]+)$")


def in_process(build, files):
    """{file name: (ms, inked cells)}, and (baseline MB, peak MB)."""
    r = run(os.path.join(build, "bench", "bench_viewer_preview"), "measure", "1", *files)
    if r.returncode != 0:
        raise Failed("bench_viewer_preview: " + r.stderr.strip())
    results, memory = {}, None
    for line in r.stdout.splitlines():
        m = RESULT_RE.match(line)
        if m:
            results[m.group(1)] = (float(m.group(2)), int(m.group(3)))
        m = MEMORY_RE.match(line)
        if m:
            memory = (float(m.group(1)), float(m.group(2)))
    if len(results) != len(files) or memory is None:
        raise Failed("bench_viewer_preview printed:\n" + r.stdout)
    return results, memory


READER_RE = re.compile(r"^run \d+: read ([0-9.]+) MB/s \(wc -l ([0-9.]+) MB/s\)")


def reader(build, path):
    """(MB/s, wc -l MB/s) of one reading of the program."""
    r = run(os.path.join(build, "bench", "bench_gcode_reader"), "measure", path, DATA, "1")
    for line in r.stdout.splitlines():
        m = READER_RE.match(line)
        if m:
            return float(m.group(1)), float(m.group(2))
    raise Failed("bench_gcode_reader printed:\n" + r.stdout + r.stderr)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    if shutil.which("tmux") is None:
        print("preview: tmux is not installed", file=sys.stderr)
        return 2
    for program in ("lirvax", "bench/bench_viewer_preview", "bench/bench_gcode_reader"):
        if not os.access(os.path.join(build, program), os.X_OK):
            print("preview: %s is missing in %s; build first" % (program, build), file=sys.stderr)
            return 2
    runs = int(os.environ.get("LIRVAX_BENCH_RUNS", "3"))
    size = int(os.environ.get("LIRVAX_BENCH_PREVIEW_BYTES", "200000000"))
    data = sorted(f for f in os.listdir(DATA) if f != "SOURCES.md" and not f.startswith("."))
    root = tempfile.mkdtemp(prefix="lirvax-preview-bench-", dir=os.environ.get("TMPDIR") or "/tmp")
    try:
        big = os.path.join(root, "program.nc")
        g = run(os.path.join(build, "bench", "bench_gcode_reader"), "generate", big, str(size))
        if g.returncode != 0:
            raise Failed("cannot generate the program: " + g.stderr)
        with open(big, "rb") as f:  # into the page cache before the first figure
            while f.read(1 << 24):
                pass
        # The program keeps its settings inside itself: a copy is run.
        exe = os.path.join(root, "lirvax")
        shutil.copy2(os.path.join(build, "lirvax"), exe)
        print("load before: " + uptime())
        mb = "%.0f MB" % (os.path.getsize(big) / 1e6)
        print("program: %s; %d runs" % (mb, runs))
        terminal = [(BIG, big)] + [(n, os.path.join(DATA, f)) for n, f in TERMINAL_PROGRAMS]
        t = {n: {"f2": [], "down": [], "wc": [], "peak": [], "cells": []} for n, _ in terminal}
        p = {f: {"ms": [], "wc": []} for f in ["program.nc"] + data}
        p_peak, p_base, read, read_wc = [], [], [], []
        inked = {}
        for k in range(runs):
            mbps, wc_mbps = reader(build, big)
            read.append(mbps)
            read_wc.append(wc_mbps)
            results, (base, peak) = in_process(build, [big] + [os.path.join(DATA, f) for f in data])
            p_base.append(base)
            p_peak.append(peak)
            for f, (ms, cells) in results.items():
                p[f]["ms"].append(ms)
                p[f]["wc"].append(wc_ms(big if f == "program.nc" else os.path.join(DATA, f)))
                inked[f] = cells
            for name, source in terminal:
                f2, down, peak, cells = terminal_run(exe, root, name, source)
                e = t[name]
                e["f2"].append(f2)
                e["down"].append(down)
                e["peak"].append(peak)
                e["cells"].append(cells)
                e["wc"].append(wc_ms(source))
            print("run %d: %s preview in the terminal %.1f ms, in process %.1f ms; reader %.1f MB/s"
                  % (k + 1, mb, t[BIG]["f2"][-1], p["program.nc"]["ms"][-1], read[-1]))
            sys.stdout.flush()
        print("load after:  " + uptime())

        missed = []

        def line(what, values, fmt, unit, goal_text, ok, anchor):
            text, _ = spread(values, fmt)
            print("  %-58s %s %s  (goal %s)%s  anchor %s" % (what, text, unit, goal_text,
                                                            "" if ok else "  MISSED", anchor))
            if not ok:
                missed.append(what)

        med = lambda v: spread(v, "%.1f")[1]  # noqa: E731
        print("median [spread] of %d runs" % runs)
        print("in the terminal (tmux, 80 x 25), from the key to the end of its frame:")
        for name, source in terminal:
            e = t[name]
            source_name = "program.nc" if name == BIG else os.path.basename(source)
            # The drawing on the screen is the one drawn in process (a cell
            # may hold the cursor's diamond instead).
            if any(abs(c - inked[source_name]) > 1 for c in e["cells"]):
                raise Failed("%s: %r block cells on the screen, %d in process" % (
                    name, e["cells"], inked[source_name]))
            goal = PREVIEW_GOAL_MS if name == BIG else PROGRAM_GOAL_MS
            line("F2 on %s (%s)" % (name, mb if name == BIG else source_name), e["f2"],
                 "%.1f", "ms", "<= %.0f ms" % goal, med(e["f2"]) <= goal,
                 "wc -l %s ms, Down %s ms" % (spread(e["wc"], "%.1f")[0],
                                              spread(e["down"], "%.1f")[0]))
        peaks = [x for e in t.values() for x in e["peak"]]
        line("peak resident memory of lirvax (VmHWM)", t[BIG]["peak"], "%.2f", "MB",
             "<= %.0f MB" % MEMORY_GOAL_MB, max(peaks) <= MEMORY_GOAL_MB,
             "after a copied program %s MB" % spread([x for n, e in t.items() if n != BIG
                                                      for x in e["peak"]], "%.2f")[0])
        print("in process, F2 to the preview in the screen cells:")
        for f in ["program.nc"] + data:
            goal = PREVIEW_GOAL_MS if f == "program.nc" else PROGRAM_GOAL_MS
            line("F2 on " + ("the %s program" % mb if f == "program.nc" else f), p[f]["ms"],
                 "%.3f", "ms", "<= %.0f ms" % goal, med(p[f]["ms"]) <= goal,
                 "wc -l %s ms" % spread(p[f]["wc"], "%.1f")[0])
        line("peak resident memory", p_peak, "%.2f", "MB", "<= %.0f MB" % MEMORY_GOAL_MB,
             max(p_peak) <= MEMORY_GOAL_MB, "before the first file %s MB" % spread(p_base, "%.2f")[0])
        print("the reader:")
        line("reading the %s program" % mb, read, "%.1f", "MB/s", ">= %.0f MB/s" % READER_GOAL_MBPS,
             med(read) >= READER_GOAL_MBPS, "wc -l %s MB/s" % spread(read_wc, "%.0f")[0])
        if missed:
            print("MISSED: " + "; ".join(missed))
            return 1
        print("all goals met")
        return 0
    except Failed as e:
        print("preview: %s" % e, file=sys.stderr)
        return 2
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
