"""The receiving service as systemd runs it: the ExecStart of
packaging/systemd/lirvax-receive@.service.in, with the program's path
written in and the variables of each instance's environment file put in as
systemd puts them (${NAME} one word, $NAME split at blanks), started twice
with no terminal (a session of its own, standard input on /dev/null)
against two peers at once, one per line: every program of both lines
arrives whole in its own folder, and SIGTERM ends both services with 0."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_peers as cp  # noqa: E402
from commands_peers import Failure, Peer, wait_until  # noqa: E402

UNIT = os.path.join(cp.SOURCE, "packaging", "systemd", "lirvax-receive@.service.in")


def even_parity(data):
    return bytes(b | 0x80 if bin(b).count("1") % 2 else b for b in data)


def unit_value(key):
    values = [line.split("=", 1)[1] for line in open(UNIT).read().splitlines()
              if line.startswith(key + "=")]
    if len(values) != 1:
        raise Failure("the unit has %d %s= lines" % (len(values), key))
    return values[0]


def environment_file(path):
    """KEY=VALUE lines, as systemd's EnvironmentFile= reads them (comments
    and empty lines skipped)."""
    env = {}
    for line in open(path).read().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            key, value = line.split("=", 1)
            env[key] = value
    return env


def exec_start(program, env):
    words = []
    for word in unit_value("ExecStart").replace("@LIRVAX_INSTALLED_PROGRAM@", program).split():
        if re.fullmatch(r"\$[A-Za-z_][A-Za-z0-9_]*", word):
            words += env.get(word[1:], "").split()
        else:
            words.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}",
                                lambda m: env.get(m.group(1), ""), word))
    return words


def main():
    root = tempfile.mkdtemp(prefix="lirvax-service-")
    peers = []
    services = []
    try:
        if unit_value("EnvironmentFile") != "/etc/lirvax/%i.conf":
            raise Failure("the unit reads %s" % unit_value("EnvironmentFile"))
        program = cp.program_copy(root)
        lines = {}
        for name, number in (("mill1", 3001), ("lathe2", 4001)):
            programs = [b"%%%d\nN10 G0 X1\nN20 M30\n" % number,
                        b"%%%d\n" % (number + 1) + b"".join(b"N%d G1 X%d\n" % (i, i)
                                                            for i in range(2000))]
            peer = Peer(send=[even_parity(p + b"\x13") for p in programs], send_pause=0.5)
            peers.append(peer)
            folder = os.path.join(root, name)
            os.mkdir(folder)
            conf = os.path.join(root, name + ".conf")
            with open(conf, "w") as f:
                f.write("# the line of %s\nLINE=%s\nDIR=%s\nOPTIONS=--rate 57600  --signals off\n"
                        % (name, peer.address, folder))
            args = exec_start(program, environment_file(conf))
            if args[1:3] != ["receive", "--line"] or folder not in args or "57600" not in args:
                raise Failure("ExecStart gives %r" % args)
            child = subprocess.Popen(args, cwd="/", stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True)
            services.append((name, child))
            lines[name] = (folder, programs)
        for name, (folder, programs) in lines.items():
            want = {"%d.LIS" % int(p[1:p.index(b"\n")]): p + b"\x13\r\n" for p in programs}

            def arrived():
                return all(os.path.exists(os.path.join(folder, n)) and
                           open(os.path.join(folder, n), "rb").read() == data
                           for n, data in want.items())
            wait_until(arrived, lambda: "both programs of %s (%r)" % (name, os.listdir(folder)), 60)
            if sorted(os.listdir(folder)) != sorted(want):
                raise Failure("%s holds %r" % (name, sorted(os.listdir(folder))))
        for name, child in services:
            child.terminate()
        for name, child in services:
            try:
                _, err = child.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                child.kill()
                raise Failure("the service of %s did not end on SIGTERM" % name)
            if child.returncode != 0:
                raise Failure("the service of %s ended with %d:\n%s" %
                              (name, child.returncode, err.decode(errors="replace")))
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        for _, child in services:
            if child.poll() is None:
                child.kill()
                child.wait()
        for peer in peers:
            peer.close()
        shutil.rmtree(root, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
