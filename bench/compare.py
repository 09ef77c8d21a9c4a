"""What `lirvax compare` costs on two large programs, against diff itself.

Usage: compare.py [BUILD_DIR]   (default: build)

Generates a part program of about 200 MB (SENT: '%' framing, LF line
ends) and the same program as a machine would send it back (RECEIVED: a
leader of 250 NULs, CR LF line ends, even parity in bit 7 as a 7E1 line
gives an 8-bit receiver, DC3 at its end, and 3 lines changed), and beside
them the two normalised forms the command compares.

Each of LIRVAX_BENCH_RUNS runs (default 3) times, on the same files:
  anchor   diff -u on the two normalised files (what the command's own
           diff has to do once the normalisation is done);
  command  lirvax compare SENT RECEIVED, its output to a file, with its
           peak resident memory (VmHWM, read from /proc while it runs;
           diff's own memory is not counted);
  tmux     lirvax compare SENT RECEIVED in a tmux pane of 80 x 25, its
           output on the terminal, timed from the start of the command to
           its exit marker.
Every run must find the 3 changes (exit status 1, 3 hunks).

Goals, on the medians: the command runs at least at a quarter of diff's
speed (diff's time / the command's time >= 0.25, both for the command
alone and in tmux), and its peak memory stays under 32 MB (the files are
streamed, not held). Exits 1 when a goal is missed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from figures import spread  # noqa: E402

TARGET_BYTES = 200 * 1000 * 1000
CHANGED_LINES = (1000003, 2500007, 4000009)
SPEED_GOAL = 0.25
MEMORY_GOAL_KB = 32 * 1024


def fail(msg):
    print("compare: " + msg, file=sys.stderr)
    sys.exit(2)


def parity_table():
    table = bytearray(256)
    for b in range(256):
        c = b & 0x7F
        table[b] = c | 0x80 if bin(c).count("1") % 2 else c
    return bytes(table)


def generate(folder):
    """Writes sent.nc, received.lis and their normalised forms; returns the
    line count."""
    sent = open(os.path.join(folder, "sent.nc"), "wb")
    received = open(os.path.join(folder, "received.lis"), "wb")
    norm_sent = open(os.path.join(folder, "norm_sent"), "wb")
    norm_received = open(os.path.join(folder, "norm_received"), "wb")
    parity = parity_table()
    sent.write(b"%\n")
    received.write(b"\0" * 250 + b"%\r\n".translate(parity))
    n = 0
    size = 0
    while size < TARGET_BYTES:
        lines = []
        changed = []
        for _ in range(10000):
            n += 1
            x = (n * 7919) % 200000 / 1000.0
            y = (n * 104729) % 150000 / 1000.0
            line = "N%d G1 X%.3f Y%.3f Z-%.3f F%d" % (n, x, y, (n % 997) / 100.0, 100 + n % 900)
            lines.append(line)
            changed.append(line.replace(" G1 ", " G0 ") if n in CHANGED_LINES else line)
        text = ("\n".join(lines) + "\n").encode()
        back = ("\n".join(changed) + "\n").encode()
        sent.write(text)
        norm_sent.write(text)
        received.write(back.replace(b"\n", b"\r\n").translate(parity))
        norm_received.write(back)
        size += len(text)
    sent.write(b"%\n")
    received.write(b"%\r\n\x13\r\n".translate(parity))
    for f in (sent, received, norm_sent, norm_received):
        f.close()
    return n


def vm_hwm_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def check_output(text, what):
    hunks = text.count("\n@@ ")
    if hunks != len(CHANGED_LINES):
        fail("%s: %d hunks shown, %d expected:\n%s" % (what, hunks, len(CHANGED_LINES), text[:2000]))


def run_anchor(folder):
    start = time.monotonic()
    done = subprocess.run(["diff", "-u", "norm_sent", "norm_received"], cwd=folder,
                          stdout=subprocess.PIPE)
    elapsed = time.monotonic() - start
    if done.returncode != 1:
        fail("diff -u ended with %d" % done.returncode)
    check_output("\n" + done.stdout.decode(), "diff -u")
    return elapsed


def run_command(binary, folder):
    out_path = os.path.join(folder, "out.txt")
    with open(out_path, "wb") as out:
        start = time.monotonic()
        child = subprocess.Popen([binary, "compare", "sent.nc", "received.lis"], cwd=folder,
                                 stdout=out)
        peak = 0
        while child.poll() is None:
            hwm = vm_hwm_kb(child.pid)
            if hwm is not None:
                peak = max(peak, hwm)
            time.sleep(0.01)
        elapsed = time.monotonic() - start
    if child.returncode != 1:
        fail("lirvax compare ended with %d" % child.returncode)
    check_output(open(out_path).read(), "lirvax compare")
    return elapsed, peak


def run_in_tmux(binary, folder):
    sock = os.path.join(folder, "tmux.sock")
    tmux = ["tmux", "-S", sock, "-f", "/dev/null"]
    marker = os.path.join(folder, "exit")
    started = os.path.join(folder, "started")
    for path in (marker, started):
        if os.path.exists(path):
            os.remove(path)
    # The shell stamps the start and the end itself, so tmux's own start-up
    # is not counted.
    script = os.path.join(folder, "run.sh")
    with open(script, "w") as f:
        f.write("date +%%s.%%N > started\n'%s' compare sent.nc received.lis\n"
                "echo $? $(date +%%s.%%N) > exit.tmp\nmv exit.tmp exit\nsleep 60\n" % binary)
    try:
        subprocess.run(tmux + ["new-session", "-d", "-s", "c", "-x", "80", "-y", "25", "-c", folder,
                               "env LANG=C.UTF-8 TERM=screen-256color sh run.sh"], check=True)
        deadline = time.monotonic() + 300
        while not os.path.exists(marker):
            if time.monotonic() > deadline:
                fail("lirvax compare did not end in tmux")
            time.sleep(0.02)
        status, end = open(marker).read().split()
        begin = float(open(started).read())
        screen = subprocess.run(tmux + ["capture-pane", "-p", "-t", "c"], capture_output=True,
                                text=True).stdout
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
    if status != "1":
        fail("lirvax compare in tmux ended with %s" % status)
    if "+N%d G0 " % CHANGED_LINES[-1] not in screen:
        fail("the last change is not on the tmux screen:\n" + screen)
    return float(end) - begin


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    binary = os.path.abspath(os.path.join(build, "lirvax"))
    if not os.access(binary, os.X_OK):
        fail("no program at %s" % binary)
    if shutil.which("diff") is None or shutil.which("tmux") is None:
        fail("diff and tmux are needed")
    runs = int(os.environ.get("LIRVAX_BENCH_RUNS", "3"))
    folder = tempfile.mkdtemp(prefix="lirvax-bench-compare-")
    try:
        lines = generate(folder)
        size_mb = os.path.getsize(os.path.join(folder, "sent.nc")) / 1e6
        anchors, commands, peaks, tmuxes = [], [], [], []
        for _ in range(runs):
            anchors.append(run_anchor(folder))
            elapsed, peak = run_command(binary, folder)
            commands.append(elapsed)
            peaks.append(peak)
            tmuxes.append(run_in_tmux(binary, folder))
        load = open("/proc/loadavg").read().split()[:3]
        anchor_text, anchor = spread(anchors, "%.2f")
        command_text, command = spread(commands, "%.2f")
        tmux_text, in_tmux = spread(tmuxes, "%.2f")
        ratios = [a / c for a, c in zip(anchors, commands)]
        tmux_ratios = [a / t for a, t in zip(anchors, tmuxes)]
        ratio_text, ratio = spread(ratios, "%.2f")
        tmux_ratio_text, tmux_ratio = spread(tmux_ratios, "%.2f")
        peak_text, peak = spread([p / 1024.0 for p in peaks], "%.1f")
        print("two programs of %.0f MB, %d lines, 3 lines changed; %d runs; load %s" %
              (size_mb, lines, runs, " ".join(load)))
        print("anchor  diff -u on the normalised files: %s s" % anchor_text)
        print("lirvax compare: %s s; diff's time / ours %s (goal >= %.2f)%s" %
              (command_text, ratio_text, SPEED_GOAL, "" if ratio >= SPEED_GOAL else "  MISSED"))
        print("lirvax compare in tmux 80 x 25: %s s; diff's time / ours %s (goal >= %.2f)%s" %
              (tmux_text, tmux_ratio_text, SPEED_GOAL,
               "" if tmux_ratio >= SPEED_GOAL else "  MISSED"))
        print("lirvax compare peak resident memory (VmHWM): %s MB (goal <= %.0f MB)%s" %
              (peak_text, MEMORY_GOAL_KB / 1024.0, "" if peak * 1024 <= MEMORY_GOAL_KB else "  MISSED"))
        missed = ratio < SPEED_GOAL or tmux_ratio < SPEED_GOAL or peak * 1024 > MEMORY_GOAL_KB
        return 1 if missed else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
