"""lirvax preview from the command line on a real part program: --summary
and --json give the same figures, --svg writes an image that parses as XML
whose path spans the figures' extents, and without an option the path is
drawn in braille dots over the whole of a terminal (tmux, 100 x 30) with
the figures below it. A missing file exits 2, wrong arguments exit 1."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

BIN = os.environ["LIRVAX_BIN"]
SOURCE = os.environ["LIRVAX_SOURCE_DIR"]
PROGRAM = os.path.join(SOURCE, "tests", "gcode", "data", "lathe_pawn.ngc")
SVG_NS = "{http://www.w3.org/2000/svg}"


class Failure(Exception):
    pass


def run(*args):
    done = subprocess.run([BIN, "preview", *args], capture_output=True, timeout=60,
                          stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def check(condition, message):
    if not condition:
        raise Failure(message)


def figures_of_summary(text):
    found = re.search(r"Rapids (-?[\d.]+) mm  Feeds (-?[\d.]+) mm  Time (\d+:\d\d:\d\d)", text)
    check(found, "no lengths in the summary:\n" + text)
    extents = {}
    for axis in "XYZ":
        m = re.search(axis + r" (-?[\d.]+) to (-?[\d.]+)", text)
        check(m, "no extents of %s in the summary:\n%s" % (axis, text))
        extents[axis.lower()] = (float(m.group(1)), float(m.group(2)))
    return float(found.group(1)), float(found.group(2)), found.group(3), extents


def svg_points(root):
    """Every point of every path, as (across, up): the image's y points down."""
    points, kinds = [], set()
    for path in root.iter(SVG_NS + "path"):
        kinds.add((path.get("class"), path.get("stroke-dasharray") is not None))
        numbers = [float(n) for n in re.findall(r"-?[\d.]+", path.get("d"))]
        points += [(numbers[i], -numbers[i + 1]) for i in range(0, len(numbers), 2)]
    return points, kinds


def test_figures_and_image(work):
    status, summary, err = run("--summary", PROGRAM)
    check(status == 0, "--summary exit %d: %s" % (status, err))
    rapid, feed, clock, extents = figures_of_summary(summary)

    status, text, err = run("--json", PROGRAM)
    check(status == 0, "--json exit %d: %s" % (status, err))
    figures = json.loads(text)
    check(figures["units"] == "mm" and figures["plane"] == "XZ", "units, plane: %r" % figures)
    check(abs(figures["rapid_length"] - rapid) < 1e-9 and abs(figures["feed_length"] - feed) < 1e-9
          and figures["time"] == clock, "--json and --summary differ: %r\n%s" % (figures, summary))
    for axis, (low, high) in extents.items():
        got = figures["extents"][axis]
        check((got["min"], got["max"]) == (low, high), "extents of %s: %r" % (axis, got))
    check(figures["not_followed_count"] == len(figures["not_followed"]), "lines not followed")

    image = os.path.join(work, "pawn.svg")
    status, out, err = run("--svg", image, PROGRAM)
    check(status == 0 and out == "", "--svg exit %d: %s" % (status, err))
    root = ET.parse(image).getroot()
    check(root.tag == SVG_NS + "svg", "not an SVG image: " + root.tag)
    points, kinds = svg_points(root)
    check(kinds == {("rapid", True), ("feed", False)}, "rapids dashed, feeds solid: %r" % kinds)
    # G18: Z across, X up.
    across = [p[0] for p in points]
    up = [p[1] for p in points]
    for name, values, (low, high) in (("Z", across, extents["z"]), ("X", up, extents["x"])):
        check(abs(min(values) - low) < 0.01 and abs(max(values) - high) < 0.01,
              "the path's %s spans %g..%g, the figures %g..%g"
              % (name, min(values), max(values), low, high))
    box = [float(n) for n in root.get("viewBox").split()]
    check(box[0] <= min(across) and box[0] + box[2] >= max(across)
          and box[1] <= -max(up) and box[1] + box[3] >= -min(up), "viewBox %r" % box)
    caption = " ".join(t.text for t in root.iter(SVG_NS + "text"))
    check("Z -38.100 to 10.000 mm" in caption, "caption: " + caption)


def test_errors(work):
    missing = os.path.join(work, "missing.nc")
    status, out, err = run("--summary", missing)
    check(status == 2 and missing in err and "No such file" in err, "missing file: %d %r" % (status, err))
    status, out, err = run("--plane", "ab", PROGRAM)
    check(status == 1 and "Usage: lirvax preview" in err, "bad plane: %d %r" % (status, err))
    done = subprocess.run([BIN, "--help"], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    check(b"lirvax preview" in done.stdout, "--help does not mention the command")


def test_drawn_on_a_terminal(work):
    session = "lirvax-preview-%d" % os.getpid()
    done = os.path.join(work, "done")
    command = "%s preview %s; touch %s; sleep 60" % (BIN, PROGRAM, done)
    subprocess.run(["tmux", "-L", session, "new-session", "-d", "-x", "100", "-y", "30",
                    "-e", "LANG=C.UTF-8", command], check=True, timeout=30)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(done):
            if time.monotonic() > deadline:
                raise Failure("lirvax preview did not finish within 20 s on the terminal")
            time.sleep(0.1)
        rows = subprocess.run(["tmux", "-L", session, "capture-pane", "-p", "-J"],
                              capture_output=True, check=True, timeout=30).stdout.decode()
        rows = rows.split("\n")
        figures = next((i for i, r in enumerate(rows) if r.startswith("Plane XZ")), None)
        check(figures == 25, "the figures should start on row 26 of 30:\n" + "\n".join(rows))
        drawing = rows[:figures]
        check(all(ch == " " or 0x2800 <= ord(ch) <= 0x28FF for r in drawing for ch in r),
              "the drawing is not braille:\n" + "\n".join(drawing))
        # The path is centred and fills the terminal one way or the other.
        used_rows = [i for i, r in enumerate(drawing) if r.strip()]
        used_columns = [i for r in drawing for i, ch in enumerate(r) if ch != " "]
        check((used_rows[0], used_rows[-1]) == (0, figures - 1)
              or (min(used_columns), max(used_columns)) == (0, 99),
              "the path does not fill the terminal:\n" + "\n".join(drawing))
    finally:
        subprocess.run(["tmux", "-L", session, "kill-server"], timeout=30)


def main():
    with tempfile.TemporaryDirectory() as work:
        try:
            for test in (test_figures_and_image, test_errors, test_drawn_on_a_terminal):
                test(work)
        except Failure as failure:
            print("FAIL:", failure)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
