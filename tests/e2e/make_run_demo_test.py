"""make run as a user types it, in a tmux pane: the program starts in a
copy of demo/ under the build tree, made on first use, where what it
receives from the simulated machine lands; the copy is kept for the next
run and made afresh by make demo-reset; the sources' demo/ folder is left
as it was (git status clean)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import line_peers  # noqa: E402
import shell_tmux  # noqa: E402
from shell_tmux import Failure  # noqa: E402



def tree(folder):
    """Every file under folder with its size, as relative paths."""
    found = {}
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            found[os.path.relpath(path, folder)] = os.path.getsize(path)
    return found


def git_status(source):
    out = subprocess.run(["git", "-C", source, "status", "--porcelain", "--ignored=no", "--", "demo"],
                         capture_output=True, text=True)
    return out.stdout if out.returncode == 0 else None


def test(new_pane):
    line_peers.require("tmux", "make", "cmake")
    source = os.environ.get("LIRVAX_SOURCE_DIR")
    binary = os.environ.get("LIRVAX_BIN")
    if not source or not binary:
        raise Failure("LIRVAX_SOURCE_DIR and LIRVAX_BIN must be set")
    build = os.path.dirname(os.path.abspath(binary))
    sources_before = tree(os.path.join(source, "demo"))
    status_before = git_status(source)

    p = new_pane()
    demo = p.path("demo")
    make = "make -s -C %s BUILD=%s DEMO=%s" % (source, build, demo)

    # First run: the copy is made and the reception lands in it.
    p.start(make + " run")
    p.wait_text("ALT X", timeout=120)
    if not os.path.isfile(os.path.join(demo, "machine", "punch", "1234.NC")):
        raise Failure("make run made no copy of demo/ at %s" % demo)
    # The screens may be in any language (a message file beside the built
    # program): only "ALT X" of the main screen and the files are looked at.
    p.send("F2")
    saved = os.path.join(demo, "1234.LIS")
    line_peers.wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0,
                          "1234.LIS in the demo copy", 30)
    p.send("Escape")
    p.wait_text("ALT X")
    p.send("M-x")
    if p.status() != 0:
        raise Failure("make run did not end with status 0")

    # The sources' demo/ folder is as it was.
    if tree(os.path.join(source, "demo")) != sources_before:
        raise Failure("demo/ in the sources changed: %r" % tree(os.path.join(source, "demo")))
    if status_before is not None and git_status(source) != status_before:
        raise Failure("git status of demo/ changed:\n%s" % git_status(source))

    # A second run keeps the copy and what it received.
    p.start(make + " run")
    p.wait_text("ALT X", timeout=120)
    p.send("M-x")
    if p.status() != 0:
        raise Failure("the second make run did not end with status 0")
    if not os.path.exists(saved):
        raise Failure("the second make run lost 1234.LIS from the demo copy")

    # demo-reset makes it afresh.
    if p.run(make + " demo-reset") != 0:
        raise Failure("make demo-reset failed")
    if os.path.exists(saved) or tree(demo) != sources_before:
        raise Failure("make demo-reset left %r" % tree(demo))
    print("make run received 1234.LIS into %s; demo/ untouched; demo-reset made it afresh" % demo)


if __name__ == "__main__":
    shell_tmux.run_panes(test)
