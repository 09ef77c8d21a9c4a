#!/usr/bin/python3
"""The other end of a serial line, driven line by line from stdin, for tests.

Opens PORT with pyserial (a device path, or any pyserial URL) and answers
commands, one a line; every answer is one line on stdout:
  write HEX      send the bytes                      -> "wrote N"
  read N [SECS]  read N bytes (time-out 10 s)        -> "read HEX"
  drain SECS     read whatever comes for SECS        -> "read HEX"
  close          close the port and end              -> "closed"
It prints "ready" once the port is open, or "error TEXT" and ends.
"""
import argparse
import sys
import time

import serial


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--bytesize", type=int, default=8)
    parser.add_argument("--parity", default="N")
    parser.add_argument("--stopbits", type=int, default=1)
    args = parser.parse_args()
    try:
        port = serial.serial_for_url(args.port, baudrate=args.baud, bytesize=args.bytesize,
                                     parity=args.parity, stopbits=args.stopbits, timeout=0.1,
                                     xonxoff=False, rtscts=False, dsrdtr=False)
    except Exception as error:  # the test reads the reason
        print("error", error, flush=True)
        return 1
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = words[0]
        if command == "write":
            data = bytes.fromhex(words[1]) if len(words) > 1 else b""
            port.write(data)
            port.flush()
            print("wrote", len(data), flush=True)
        elif command in ("read", "drain"):
            if command == "read":
                want = int(words[1])
                limit = float(words[2]) if len(words) > 2 else 10.0
            else:
                want = None
                limit = float(words[1])
            got = bytearray()
            deadline = time.monotonic() + limit
            while time.monotonic() < deadline and (want is None or len(got) < want):
                got += port.read(want - len(got) if want is not None else 4096)
            print("read", got.hex(), flush=True)
        elif command == "close":
            port.close()
            print("closed", flush=True)
            return 0
        else:
            print("error unknown command", command, flush=True)
    port.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
