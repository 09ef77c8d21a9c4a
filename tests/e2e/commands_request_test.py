"""`lirvax receive --requests DIR`: a machine on a TCP line punches a
request (O9999, (PRG=1234)); the program 1234.LIS of DIR comes back after
the delay, byte for byte as `lirvax send` (menu entry 4's bytes) sends it,
and the request is not saved; a request for a missing program gets
nothing on the line and a message; a program with another number is saved
as usual, though its comment names a program; a request whose name would
leave DIR is refused and kept as a received program. With --journal, each
request has a record of its own (answered with the program, or failed with
its reason), the answer a record as a send, and the request program a
record of a reception taken and not saved. SIGTERM during a long answer
stops it as it stops a sending (no end mark): the command ends at once
with status 7, the request recorded as not gone out whole."""

import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_peers as cp  # noqa: E402
from commands_peers import Failure, Peer, expect  # noqa: E402
from settings_image import (CONTROL_SIGNALS_OFFSET, RECEIVE_RATE_OFFSET,  # noqa: E402
                            SEND_RATE_OFFSET)

DELAY_S = 1
REQUEST_1234 = b"%\nO9999\n(PRG=1234)\nM30\n\x13"
REQUEST_4321 = b"%\nO9999\n(PRG=4321)\nM30\n\x13"
PROGRAM_1000 = b"%O1000\n(PRG=1234)\nG0 X1\nM30\n\x13"
# A name that would leave the folder: refused, and the program kept.
REQUEST_OUTSIDE = b"%\nO9999\n(PRG=../1234.LIS)\nM30\n\x13"
REQUEST_5555 = b"%\nO9999\n(PRG=5555)\nM30\n\x13"


class MachinePeer:
    """The machine: a TCP listener that, on the k-th connection the program
    opens (a reception or a sending each open the line anew), writes
    script[k] (a list: its pieces half a second apart) and records what it reads, with the time of its first byte."""

    def __init__(self, script):
        self.script = script
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.address = "tcp:127.0.0.1:%d" % self.listener.getsockname()[1]
        self.connections = []  # [bytes read, time written, time of the first byte read]
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.listener.settimeout(0.1)
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                index = len(self.connections)
                record = [bytearray(), None, None]
                self.connections.append(record)
            pieces = self.script[index] if index < len(self.script) else []
            for i, piece in enumerate(pieces if isinstance(pieces, list) else [pieces]):
                if i:
                    time.sleep(0.5)
                if piece:
                    conn.sendall(piece)
            record[1] = time.monotonic()
            conn.settimeout(0.1)
            while not self.stopping:
                try:
                    data = conn.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break
                with self.lock:
                    if record[2] is None:
                        record[2] = time.monotonic()
                    record[0] += data
            conn.close()

    def close(self):
        self.stopping = True
        self.listener.close()
        self.thread.join(5)


def stop_during_a_long_answer(exe, root, requests):
    """A program of about 40 s at the test's rate is asked for; SIGTERM
    once its first kilobytes have arrived."""
    with open(os.path.join(requests, "5555.LIS"), "wb") as f:
        f.write(b"%\nO5555\n")
        for n in range(20000):
            f.write(b"N%05d G1 X%d.5 Y-%d.25 F300\n" % (n, n % 97, n % 89))
        f.write(b"M30\n%\n")
    size = os.path.getsize(os.path.join(requests, "5555.LIS"))
    journal = os.path.join(root, "stop.jsonl")
    machine = MachinePeer([REQUEST_5555, b""])
    try:
        run = cp.Run(exe, ["receive", "--line", machine.address, "--dir", os.path.join(root, "RX"),
                           "--requests", "REQ", "--request-delay", "0", "--journal", journal],
                     root)
        cp.wait_until(lambda: len(machine.connections) > 1 and len(machine.connections[1][0]) > 2000,
                      "the answer's first 2000 bytes")
        stopped = time.monotonic()
        run.terminate()
        status, err = run.end(timeout=20)
        took = time.monotonic() - stopped
    finally:
        machine.close()
    answer = bytes(machine.connections[1][0])
    if status != 7 or took > 5:
        raise Failure("SIGTERM during the answer: status %d after %.1f s, not 7 at once:\n%s" %
                      (status, took, err))
    if len(answer) >= size or answer.endswith(b"\x93") or answer.endswith(b"\x13"):
        raise Failure("the stopped answer went out whole or with its end mark (%d of %d bytes)" %
                      (len(answer), size))
    records = [json.loads(line) for line in open(journal, encoding="utf-8")]
    asked = [r for r in records if r["operation"] == "request"]
    if len(asked) != 1 or asked[0]["result"] != "failed" or "did not go out whole" not in asked[0]["reason"]:
        raise Failure("the stopped request's record: %r" % records)


def main():
    root = tempfile.mkdtemp(prefix="lirvax-request-e2e-")
    try:
        exe = cp.program_copy(root, {SEND_RATE_OFFSET: cp.RATE_115200,
                                     RECEIVE_RATE_OFFSET: cp.RATE_115200,
                                     CONTROL_SIGNALS_OFFSET: 0})
        requests = os.path.join(root, "REQ")
        received = os.path.join(root, "RX")
        os.mkdir(requests)
        os.mkdir(received)
        shutil.copy(os.path.join(cp.SOURCE, "tests", "e2e", "data", "test.ngc"),
                    os.path.join(requests, "1234.LIS"))

        # What `lirvax send` puts on the line for the program asked for.
        peer = Peer()
        try:
            status, err = cp.run(exe, ["send", "--line", peer.address, "1234.LIS"], requests)
            expect(status, err, 0, ["sent 1234.LIS"], "lirvax send 1234.LIS")
            peer.wait_closed(1)
            want = peer.wire()
        finally:
            peer.close()

        # The connections: the first request (0), its answer (1), the second
        # request (2), for which nothing is sent, then the request that names
        # a file outside and the program to keep (3), both saved by one
        # reception.
        machine = MachinePeer([REQUEST_1234, b"", REQUEST_4321, [REQUEST_OUTSIDE, PROGRAM_1000]])
        journal = os.path.join(root, "journal.jsonl")
        try:
            status, err = cp.run(exe, ["receive", "--line", machine.address, "--dir", received,
                                       "--requests", "REQ", "--request-delay", str(DELAY_S),
                                       "--count", "2", "--journal", journal], root, timeout=60)
            expect(status, err, 0, ["request for 1234", "1234.LIS",
                                    "request for 4321: no such program in", "nothing was sent",
                                    "a request for \"../1234.LIS\" is refused: the name begins "
                                    "with '.'; the program is saved as received",
                                    "saved O1000.LIS"], "lirvax receive --requests")
        finally:
            machine.close()
        conns = machine.connections
        if len(conns) != 4:
            raise Failure("%d connections, not 4 (request, answer, request, the rest): "
                          "%r\n%s" %
                          (len(conns), [bytes(c[0][:40]) for c in conns], err))
        answer = bytes(conns[1][0])
        if answer != want:
            at = next((i for i in range(min(len(answer), len(want))) if answer[i] != want[i]),
                      min(len(answer), len(want)))
            raise Failure("the answer differs from lirvax send's wire at byte %d (%d and %d "
                          "bytes): %r, not %r" % (at, len(answer), len(want),
                                                  answer[at:at + 16], want[at:at + 16]))
        waited = conns[1][2] - conns[0][1]
        if waited < DELAY_S:
            raise Failure("the answer came %.2f s after the request, before the delay of %d s" %
                          (waited, DELAY_S))
        for k in (0, 2, 3):
            if conns[k][0]:
                raise Failure("connection %d got %r" % (k, bytes(conns[k][0][:40])))
        kept = sorted(os.listdir(received))
        if len(kept) != 2 or kept[0] != "O1000.LIS" or not kept[1].startswith("RECORD-"):
            raise Failure("the reception folder holds %r, not O1000.LIS and the refused request"
                          % kept)
        if not open(os.path.join(received, kept[1]), "rb").read().startswith(
                REQUEST_OUTSIDE.rstrip(b"\x13")):
            raise Failure("the refused request was kept as %r" %
                          open(os.path.join(received, kept[1]), "rb").read())
        records = [json.loads(line) for line in open(journal, encoding="utf-8")]
        asked = [r for r in records if r["operation"] == "request"]
        if len(asked) != 2:
            raise Failure("%d request records, not 2: %r" % (len(asked), records))
        answered, missing = asked
        if (answered["result"] != "done" or "answered with" not in answered["reason"]
                or not answered["file"].endswith("/REQ/1234.LIS") or answered["sha256"] is None):
            raise Failure("the answered request's record: %r" % answered)
        if (missing["result"] != "failed" or "no such program" not in missing["reason"]
                or "4321" not in missing["file"]):
            raise Failure("the missing program's request record: %r" % missing)
        sends = [r for r in records if r["operation"] == "send"]
        if len(sends) != 1 or sends[0]["result"] != "done" or sends[0]["sha256"] != answered["sha256"]:
            raise Failure("the answer's send record: %r" % sends)
        taken = [r for r in records if r["operation"] == "receive"
                 and r["reason"] == "taken as a remote request; not saved"]
        if len(taken) != 2 or any(r["result"] != "done" for r in taken):
            raise Failure("the request programs' reception records: %r" % records)
        stop_during_a_long_answer(exe, root, requests)
        print("request %r, answer after %.2f s: %d bytes, starting %s, ending %s" %
              (REQUEST_1234, waited, len(answer), answer[:12].hex(" "), answer[-3:].hex(" ")))
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
