"""`lirvax send-binary` and `lirvax receive-binary` against TCP peers: every
byte value, several files in one run, reach the peer byte for byte and
nothing between them; what a peer sends is saved byte for byte under a
stamped name (RECORD-YYYYMMDD-HHMMSS.BIN, then -1) once the line has been
silent for --timeout seconds, one file a recording, and --count ends the
run with 0."""

import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_peers as cp  # noqa: E402
from commands_peers import Failure, Peer  # noqa: E402
from settings_image import (CONTROL_SIGNALS_OFFSET, RECEIVE_RATE_OFFSET,  # noqa: E402
                            SEND_RATE_OFFSET)

STAMPED = re.compile(r"^RECORD-\d{8}-\d{6}(-\d+)?\.BIN$")


def all_bytes():
    return bytes(range(256)) + b"\x00\x0a\x1a\xff\x0d\x13\x25" + bytes(range(255, -1, -1))


def main():
    root = tempfile.mkdtemp(prefix="lirvax-binary-")
    peers = []
    try:
        exe = cp.program_copy(root, {SEND_RATE_OFFSET: cp.RATE_115200,
                                     RECEIVE_RATE_OFFSET: cp.RATE_115200,
                                     CONTROL_SIGNALS_OFFSET: 0})
        files = {"A.BIN": all_bytes() * 8, "B.BIN": b"\x00" * 300 + all_bytes()}
        for name, data in files.items():
            open(os.path.join(root, name), "wb").write(data)
        peer = Peer()
        peers.append(peer)
        status, err = cp.run(exe, ["send-binary", "--line", peer.address, "A.BIN", "B.BIN"], root)
        cp.expect(status, err, 0, ["sent A.BIN (4,152 bytes", "sent B.BIN (819 bytes"],
                  "send-binary")
        peer.wait_closed(1, 10)
        if peer.wire() != files["A.BIN"] + files["B.BIN"] or len(peer.connections) != 1:
            raise Failure("send-binary: the peer read %d bytes on %d connection(s)" %
                          (len(peer.wire()), len(peer.connections)))

        folder = os.path.join(root, "rx")
        os.mkdir(folder)
        recordings = [all_bytes() * 4, b"%1234\nnot text rules\r\n\x13" + all_bytes()]
        peer = Peer(send=recordings, send_pause=3.0)
        peers.append(peer)
        status, err = cp.run(exe, ["receive-binary", "--line", peer.address, "--dir", folder,
                                   "--timeout", "1", "--count", "2"], root)
        cp.expect(status, err, 0, ["saved RECORD-"], "receive-binary")
        names = sorted(os.listdir(folder))
        if len(names) != 2 or not all(STAMPED.match(n) for n in names):
            raise Failure("receive-binary saved %r" % names)
        got = [open(os.path.join(folder, n), "rb").read() for n in names]
        if sorted(got) != sorted(recordings):
            raise Failure("receive-binary: the recordings hold %r bytes, not %r" %
                          ([len(g) for g in got], [len(r) for r in recordings]))
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        for peer in peers:
            peer.close()
        shutil.rmtree(root, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
