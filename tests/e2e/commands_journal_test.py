"""The transfer commands and the journal: `lirvax send --journal FILE`
appends one record a file sent, with the digest sha256sum gives; a journal
that cannot be written is said once on standard error, the transfers go on
and the wire is the one sent without a journal."""

import hashlib
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_peers as cp  # noqa: E402
from commands_peers import Failure, Peer, expect  # noqa: E402
from settings_image import CONTROL_SIGNALS_OFFSET, SEND_RATE_OFFSET  # noqa: E402

PROGRAMS = {"A.NC": b"%\nO1234\nG0 X1 Y2\nM30\n%\n", "B.NC": b"%\nO1235\nG1 X3 F100\nM30\n%\n"}


def send(exe, folder, journal):
    peer = Peer()
    try:
        status, err = cp.run(exe, ["send", "--line", peer.address, "--journal", journal] +
                             sorted(PROGRAMS), folder)
        peer.wait_closed(len(PROGRAMS))  # a connection a file
        return status, err, peer.wire()
    finally:
        peer.close()


def main():
    root = tempfile.mkdtemp(prefix="lirvax-journal-e2e-")
    try:
        exe = cp.program_copy(root, {SEND_RATE_OFFSET: cp.RATE_115200, CONTROL_SIGNALS_OFFSET: 0})
        for name, text in PROGRAMS.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(text)

        journal = os.path.join(root, "transfers.jsonl")
        status, err, wire = send(exe, root, journal)
        expect(status, err, 0, ["sent A.NC", "sent B.NC"], "send with a journal")
        records = [json.loads(line) for line in open(journal, encoding="utf-8")]
        if [r["operation"] for r in records] != ["send", "send"]:
            raise Failure("the journal holds %r, not two sends" % records)
        for record, name in zip(records, sorted(PROGRAMS)):
            digest = hashlib.sha256(PROGRAMS[name]).hexdigest()
            if (record["file"] != os.path.join(os.path.realpath(root), name)
                    or record["result"] != "done" or record["sha256"] != digest
                    or record["line"] != "tcp:127.0.0.1:%s" % record["line"].rsplit(":", 1)[1]):
                raise Failure("the record of %s: %r" % (name, record))

        status, err, unjournalled = send(exe, root, os.path.join(root, "no-such-folder", "j"))
        expect(status, err, 0, ["cannot be written", "sent A.NC", "sent B.NC"],
               "send with a journal that cannot be written")
        if err.count("cannot be written") != 1:
            raise Failure("the journal's failure was said %d times, not once:\n%s" %
                          (err.count("cannot be written"), err))
        if unjournalled != wire:
            raise Failure("the wire without a journal differs from the wire with one")
    except Failure as e:
        print("FAIL:", e)
        sys.exit(1)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
