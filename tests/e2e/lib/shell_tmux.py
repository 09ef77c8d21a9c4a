"""Runs a copy of the built program in its own tmux server, 80 x 25 unless
told otherwise, and reads its screen with capture-pane.

Each session has its own socket in its own temporary folder, so tests run in
parallel; nothing is left behind. Conditions are waited for by polling with
generous time-outs, never by fixed sleeps.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT_S = 20.0


class Failure(Exception):
    pass


class _Pane:
    """What both kinds of tmux pane share: the tmux server at self.socket,
    its pane "t", its rows, keys sent to it and waits on what it shows."""

    def tmux(self, *args):
        return subprocess.run(
            ["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
            check=True, capture_output=True, text=True,
        ).stdout

    def rows(self, attrs=False):
        args = ["capture-pane", "-p", "-t", "t"] + (["-e"] if attrs else [])
        return self.tmux(*args).split("\n")[:-1]

    def screen(self):
        return "\n".join(self.rows())

    def send(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def display(self, fmt):
        return self.tmux("display", "-p", "-t", "t", fmt).strip()

    def wait_for(self, predicate, what, timeout=TIMEOUT_S):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            rows = self.rows()
            if predicate(rows):
                return rows
            time.sleep(0.05)
        raise Failure("timed out waiting for %s; screen:\n%s" % (what, self.screen()))

    def wait_text(self, text, timeout=TIMEOUT_S):
        return self.wait_for(lambda rows: any(text in r for r in rows), repr(text), timeout)


class Session(_Pane):
    """folder, when given, is a folder made inside the temporary one: the
    program's copy, its message file and its current directory are there.
    files maps names to the bytes of files put there first; env adds to the
    program's environment. With start False the program starts only at
    start(env), so that a test can first set up peers inside self.dir."""

    def __init__(self, width=80, height=25, message_file=None, exe_name="lirvax", folder=None,
                 files=None, env=None, start=True):
        self.binary = os.environ.get("LIRVAX_BIN")
        if not self.binary or not os.access(self.binary, os.X_OK):
            raise Failure("LIRVAX_BIN must name the built program")
        self.root = tempfile.mkdtemp(prefix="lirvax-e2e-")
        self.dir = self.root if folder is None else os.path.join(self.root, folder)
        if folder is not None:
            os.mkdir(self.dir)
        # The program keeps its settings inside itself: run a copy.
        self.exe = os.path.join(self.dir, exe_name)
        shutil.copy2(self.binary, self.exe)
        if message_file is not None:
            base = exe_name[:-4] if re.search(r"\.[^./]{3}$", exe_name) else exe_name
            with open(os.path.join(self.dir, base + ".MSG"), "wb") as f:
                f.write(message_file)
        for name, data in (files or {}).items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        self.socket = os.path.join(self.root, "tmux.sock")
        self.exit_file = os.path.join(self.root, "exit-status")
        self.size = (width, height)
        if start:
            self.start(env)

    def start(self, env=None):
        settings = {"LANG": "C.UTF-8", "TERM": "screen-256color", "LIRVAX_COM1": "loopback"}
        settings.update(env or {})
        assignments = " ".join("%s=%s" % (k, _q(v)) for k, v in settings.items())
        command = "cd %s && env %s %s; echo $? > %s; exec sleep 600" % (
            _q(self.dir), assignments, _q(self.exe), _q(self.exit_file))
        self.command = command
        self.tmux("new-session", "-d", "-s", "t", "-x", str(self.size[0]), "-y",
                  str(self.size[1]), command)

    def restart(self):
        """Starts the same copy again, as start did, in the same pane (after
        it ended)."""
        if os.path.exists(self.exit_file):
            os.remove(self.exit_file)
        self.tmux("respawn-pane", "-k", "-t", "t", self.command)

    def exit_status(self, timeout=TIMEOUT_S):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.exit_file):
                with open(self.exit_file) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            time.sleep(0.05)
        raise Failure("the program did not end; screen:\n%s" % self.screen())

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)


class ShellPane(_Pane):
    """A tmux pane running an interactive bash (job control on) in a folder
    of its own that holds a copy of the program, so that tests type their
    commands as a user would and look at the pane afterwards."""

    def __init__(self, width=80, height=25):
        self.binary = os.environ.get("LIRVAX_BIN")
        if not self.binary or not os.access(self.binary, os.X_OK):
            raise Failure("LIRVAX_BIN must name the built program")
        self.dir = tempfile.mkdtemp(prefix="lirvax-e2e-")
        shutil.copy2(self.binary, os.path.join(self.dir, "lirvax"))
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.count = 0
        # The shell starts with an empty environment but for the sanitizers'
        # options, so that a sanitized program runs with the checks asked.
        sanitizers = "".join(" %s=%s" % (k, _q(v)) for k, v in sorted(os.environ.items())
                             if k.endswith("SAN_OPTIONS"))
        self.tmux("new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height),
                  "-c", self.dir, "env -i HOME=%s PATH=%s%s bash --norc --noprofile -i"
                  % (_q(self.dir), _q(os.environ.get("PATH", "/usr/bin:/bin")), sanitizers))
        self.run("export PS1='$ ' LANG=C.UTF-8 TERM=screen-256color LIRVAX_COM1=loopback; "
                 "ulimit -c 0")

    def type(self, line):
        self.tmux("send-keys", "-t", "t", "-l", line)
        self.tmux("send-keys", "-t", "t", "Enter")

    def start(self, command):
        """Types command (the program, typically) as a command line of its
        own; status() then reads its exit status."""
        self.type(command)

    def status(self, timeout=TIMEOUT_S):
        """The exit status of the command started last, once the shell is
        back in the foreground. Asked for on a command line of its own: a
        shell abandons the rest of a line whose program ended by SIGINT."""
        deadline = time.monotonic() + timeout
        while self.display("#{pane_current_command}") != "bash":
            if time.monotonic() > deadline:
                raise Failure("the program did not end; screen:\n%s" % self.screen())
            time.sleep(0.05)
        return self.run("(exit $?)", timeout)

    def run(self, command, timeout=TIMEOUT_S):
        """Types command with an echo of its status and returns the status."""
        self.count += 1
        key = self.count
        self.type("%s; echo STATUS-%d=$?" % (command, key))
        pattern = re.compile(r"STATUS-%d=(\d+)" % key)
        found = []

        def done(rows):
            found[:] = [m.group(1) for r in rows for m in [pattern.search(r)] if m]
            return bool(found)

        self.wait_for(done, "the status of %r" % command, timeout)
        return int(found[0])

    def program_pid(self):
        """The pid of the program started from the pane's shell (its child,
        or, started by start_watched, its grandchild)."""
        deadline = time.monotonic() + TIMEOUT_S
        shell = self.display("#{pane_pid}")
        while time.monotonic() < deadline:
            for args in (["-P", shell], ["-s", shell]):
                out = subprocess.run(["pgrep"] + args + ["-x", "lirvax"],
                                     capture_output=True, text=True).stdout.split()
                if out:
                    return int(out[0])
            time.sleep(0.05)
        raise Failure("the program is not running; screen:\n%s" % self.screen())

    def start_watched(self, command):
        """Types command in a subshell that, the moment it ends, keeps its
        exit status and `stty -a` of the pane's terminal; watched() reads
        them. An interactive bash puts back the line settings it saved when
        a foreground job ends by a signal, which would hide a program that
        left the terminal raw: the subshell, without job control, looks
        before it can."""
        self.count += 1
        self.watch = self.path("watch-%d" % self.count)
        w = _q(self.watch)
        self.type("(%s; echo $? > %s.status; stty -a > %s.tmp; mv %s.tmp %s.modes)"
                  % (command, w, w, w, w))

    def watched(self, timeout=TIMEOUT_S):
        """The exit status and `stty -a` of the command start_watched typed,
        once it has ended and the pane's shell is alone again."""
        deadline = time.monotonic() + timeout
        shell = self.display("#{pane_pid}")
        while True:
            alone = subprocess.run(["pgrep", "-s", shell], capture_output=True,
                                   text=True).stdout.split() == [shell]
            if alone and os.path.exists(self.watch + ".modes"):
                break
            if time.monotonic() > deadline:
                raise Failure("the program did not end; screen:\n%s" % self.screen())
            time.sleep(0.05)
        with open(self.watch + ".status") as f:
            status = int(f.read())
        with open(self.watch + ".modes") as f:
            return status, f.read()

    def path(self, name):
        return os.path.join(self.dir, name)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def run_panes(test):
    """Runs test(pane factory) and reports PASS or the failure."""
    _run_with(ShellPane, test)


def _q(s):
    return "'" + s.replace("'", "'\\''") + "'"


def highlighted(rows):
    """The entry whose row carries the marker, or None."""
    found = [i for i in range(1, 9) if len(rows) > 2 * i + 3 and rows[2 * i + 3].startswith("         ►")]
    return found[0] if len(found) == 1 else None


def run(test):
    """Runs test(session factory) and reports PASS or the failure."""
    _run_with(Session, test)


def _run_with(kind, test):
    made = []

    def factory(**kw):
        made.append(kind(**kw))
        return made[-1]

    try:
        test(factory)
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        for m in made:
            m.close()
    print("PASS")
