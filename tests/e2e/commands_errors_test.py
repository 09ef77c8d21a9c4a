"""The transfer commands' error paths, each with its exit status, its
message and nothing lost: a line that cannot be opened (a missing device, a
refused TCP connection: 2), a device never ready (3), the peer closing in
the middle of a sending and the sender closing in the middle of a
reception (4), a full disk (6) and SIGTERM in the middle of a sending and
of a reception (7)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_peers as cp  # noqa: E402
from commands_peers import Failure, Peer, expect, wait_until  # noqa: E402
from settings_image import (CONTROL_SIGNALS_OFFSET, RECEIVE_RATE_OFFSET,  # noqa: E402
                            SEND_RATE_OFFSET)

DC3_ON_THE_WIRE = 0x93  # DC3 with its even parity bit
EARLIER = {"1234.LIS": b"version 0\r\n", "1234.LI1": b"version 1\r\n"}


def big_program(lines=6000):
    return b"%\n" + b"".join(b"N%d G1 X%d Y%d F100\n" % (i, i, i) for i in range(lines))


def folder_state(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}


def line_not_opened(exe, root):
    missing = os.path.join(root, "no-such-tty")
    for command in (["send", "P.NC"], ["receive"], ["send-binary", "P.NC"], ["receive-binary"]):
        status, err = cp.run(exe, command + ["--line", missing], root)
        expect(status, err, 2, ["COM3", "no-such-tty", "No such file"], "%s to a missing device" %
               command[0])
        refused = cp.refused_address()
        status, err = cp.run(exe, command + ["--line", refused], root)
        expect(status, err, 2, ["COM3", "Connection refused"], "%s to a refused TCP port" %
               command[0])


def device_never_ready(exe, root):
    link = os.path.join(root, "pty-line")
    start = time.monotonic()
    status, err = cp.run(exe, ["send", "--line", "pty:" + link, "--signals", "on", "--wait", "1",
                               "P.NC"], root)
    expect(status, err, 3, ["P.NC", "not ready", "1 s"], "a device never ready")
    if time.monotonic() - start > 15:
        raise Failure("the wait of 1 s took %.1f s" % (time.monotonic() - start))
    # A numbered batch: the rest is dropped, and no end mark is tried (it
    # would wait for the device once more).
    for name, number in (("N1.NC", 1), ("N2.NC", 2)):
        open(os.path.join(root, name), "wb").write(b"%%%d\nG0 X1\n" % number)
    status, err = cp.run(exe, ["send", "--line", "pty:" + link, "--signals", "on", "--wait", "1",
                               "N1.NC", "N2.NC"], root)
    expect(status, err, 3, ["N1.NC: the device was not ready", "not sent: N2.NC"],
           "a batch to a device never ready")
    if err.count("not ready") != 1:
        raise Failure("a batch to a device never ready: it waited more than once:\n" + err)


def peer_closes_mid_send(exe, root):
    before = open(os.path.join(root, "BIG.NC"), "rb").read()
    peer = Peer(close_after=3000)
    try:
        status, err = cp.run(exe, ["send", "--line", peer.address, "BIG.NC"], root)
        expect(status, err, 4, ["BIG.NC", "Line lost"], "the peer closing mid-send")
        wire = peer.wire()
        if len(wire) < 3000 or wire[-1] == DC3_ON_THE_WIRE:
            raise Failure("the peer closing mid-send: %d bytes reached it, ending %r" %
                          (len(wire), wire[-8:]))
    finally:
        peer.close()
    if open(os.path.join(root, "BIG.NC"), "rb").read() != before:
        raise Failure("the peer closing mid-send: the file changed")


def sender_closes_mid_reception(exe, root):
    folder = os.path.join(root, "rx-closed")
    os.mkdir(folder)
    for name, data in EARLIER.items():
        open(os.path.join(folder, name), "wb").write(data)
    peer = Peer(send=b"%1234\nN10 G0 X1\nN20 G1 Y2\n")
    try:
        child = cp.Run(exe, ["receive", "--line", peer.address, "--dir", folder], root)
        wait_until(lambda: os.path.exists(os.path.join(folder, "RECORD.LIS")),
                   "the reception to start recording")
        time.sleep(0.3)
        peer.hang_up()
        status, err = child.end()
        expect(status, err, 4, ["RECORD.LIS", "Line lost"], "the sender closing mid-reception")
    finally:
        peer.close()
    if folder_state(folder) != EARLIER:
        raise Failure("the sender closing mid-reception: the folder holds %r" % folder_state(folder))


def full_disk(exe, root):
    """On a 32 kB disk of its own (a tmpfs in a user and mount namespace):
    the first program and the earlier version it moved are kept, the second
    program, too big for the disk, is dropped whole, and nothing else is
    left."""
    if not shutil.which("unshare"):
        print("skipped: the full disk (no unshare)")
        return
    folder = os.path.join(root, "rx-full")
    os.mkdir(folder)
    probe = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                            "mount -t tmpfs -o size=32k tmpfs \"$1\"", "sh", folder],
                           capture_output=True)
    if probe.returncode != 0:
        print("skipped: the full disk (user and mount namespaces not allowed here: %s)" %
              probe.stderr.decode(errors="replace").strip())
        return
    first = b"%1234\nN10 G0 X1\n\x13"
    peer = Peer(send=[first, big_program(4000) + b"\x13"], send_pause=1.0)
    script = ("mount -t tmpfs -o size=32k tmpfs \"$1\" && cd \"$1\" && printf 'version 0\\r\\n' > "
              "1234.LIS && \"$2\" receive --line \"$3\" --count 2; status=$?; "
              "ls; cat 1234.LIS; echo =; cat 1234.LI1; exit $status")
    try:
        child = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                script, "sh", folder, exe, peer.address], cwd=root,
                               capture_output=True, timeout=60)
    finally:
        peer.close()
    out = child.stdout.decode(errors="replace")
    err = child.stderr.decode(errors="replace")
    expect(child.returncode, err, 6, ["saved 1234.LIS", "RECORD.LIS"], "a full disk")
    want = "1234.LI1\n1234.LIS\n%1234\nN10 G0 X1\n\x13\r\n=\nversion 0\r\n"
    if out != want:
        raise Failure("a full disk: the disk holds (ls; cat 1234.LIS; cat 1234.LI1)\n%r,\nnot %r" %
                      (out, want))


def sigterm_mid_send(exe, root):
    for number, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT"),
                         (signal.SIGHUP, "SIGHUP")):
        signal_mid_send(exe, root, number, name)


def signal_mid_send(exe, root, number, name):
    peer = Peer()
    try:
        child = cp.Run(exe, ["send", "--line", peer.address, "BIG.NC"], root)
        wait_until(lambda: len(peer.wire()) > 2000, "the sending to start")
        child.child.send_signal(number)
        status, err = child.end()
        expect(status, err, 7, [name, "BIG.NC", "not sent whole"], name + " mid-send")
        peer.wait_closed(1, 10)
        wire = peer.wire()
        if wire[-1] == DC3_ON_THE_WIRE:
            raise Failure(name + " mid-send: the wire ends with the end mark")
        if len(wire) >= len(big_program()):
            raise Failure("%s mid-send: the whole file went (%d bytes)" % (name, len(wire)))
    finally:
        peer.close()


def sigterm_mid_reception(exe, root):
    folder = os.path.join(root, "rx-term")
    os.mkdir(folder)
    peer = Peer(send=[b"%1001\nN10 G0 X1\n\x13", b"%1002\nN10 G0 X2\n"], send_pause=0.5)
    try:
        child = cp.Run(exe, ["receive", "--line", peer.address, "--dir", folder], root)
        wait_until(lambda: os.path.exists(os.path.join(folder, "1001.LIS")), "the first save")
        wait_until(lambda: os.path.exists(os.path.join(folder, "RECORD.LIS")),
                   "the second program to start")
        time.sleep(0.3)
        child.terminate()
        status, err = child.end()
        expect(status, err, 7, ["saved 1001.LIS", "SIGTERM", "dropped"], "SIGTERM mid-reception")
    finally:
        peer.close()
    if sorted(os.listdir(folder)) != ["1001.LIS"]:
        raise Failure("SIGTERM mid-reception: the folder holds %r" % sorted(os.listdir(folder)))
    # Stopped while it waits for a program: nothing is lost, status 0.
    peer = Peer()
    try:
        child = cp.Run(exe, ["receive", "--line", peer.address, "--dir", folder], root)
        wait_until(lambda: len(peer.connections) == 1, "the reception to connect")
        time.sleep(0.3)
        child.terminate()
        status, err = child.end()
        expect(status, err, 0, [], "SIGTERM while waiting")
    finally:
        peer.close()


def main():
    root = tempfile.mkdtemp(prefix="lirvax-commands-")
    try:
        exe = cp.program_copy(root, {SEND_RATE_OFFSET: cp.RATE_115200,
                                     RECEIVE_RATE_OFFSET: cp.RATE_115200,
                                     CONTROL_SIGNALS_OFFSET: 0})
        open(os.path.join(root, "P.NC"), "wb").write(b"%\nG0 X1\nM30\n")
        open(os.path.join(root, "BIG.NC"), "wb").write(big_program())
        line_not_opened(exe, root)
        device_never_ready(exe, root)
        peer_closes_mid_send(exe, root)
        sender_closes_mid_reception(exe, root)
        full_disk(exe, root)
        sigterm_mid_send(exe, root)
        sigterm_mid_reception(exe, root)
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
