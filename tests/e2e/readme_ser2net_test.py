"""The ser2net configuration that README.md gives for a device server is
the one the end-to-end tests serve their lines with: the README's text,
with its port and device put in, is byte for byte what the tests' ser2net
was started with, and that ser2net answers on 127.0.0.1."""

import os
import re
import shutil
import socket
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import line_peers  # noqa: E402
from shell_tmux import Failure  # noqa: E402


def readme_config(source):
    text = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    blocks = re.findall(r"```yaml\n(.*?)```", text, re.S)
    blocks = [b for b in blocks if "accepter:" in b]
    if len(blocks) != 1:
        raise Failure("README.md should hold one ser2net configuration, found %d" % len(blocks))
    return blocks[0]


def main():
    source = os.environ.get("LIRVAX_SOURCE_DIR") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..")
    config = readme_config(source)
    for needed in ("telnet(rfc2217)", "127.0.0.1,2000", "serialdev,/dev/ttyUSB0"):
        if needed not in config:
            raise Failure("the README's configuration lacks %r:\n%s" % (needed, config))
    line_peers.require("socat", "ser2net")
    folder = tempfile.mkdtemp(prefix="lirvax-readme-")
    peers = line_peers.Peers(folder)
    try:
        ours, _ = peers.pty_pair("ours", "theirs")
        port = peers.ser2net(ours)
        served = open(os.path.join(folder, "ser2net.yaml"), encoding="utf-8").read()
        want = config.replace("127.0.0.1,2000", "127.0.0.1,%d" % port).replace("/dev/ttyUSB0", ours)
        if served != want:
            raise Failure("the tests serve ser2net with\n%s\nnot the README's\n%s" % (served, want))
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            pass
    finally:
        peers.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("PASS: the README's ser2net configuration is the tests' own")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAIL: %s" % e)
        sys.exit(1)
