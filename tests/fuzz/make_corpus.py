#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into tests/fuzz/corpus/NAME/.

Each seed comes from a file of tests/ (or messages/) or from a case of the
unit tables, as corpus/SOURCES.md lists; this script is how they were made
and how to make them again. Files of tests/*/data are cut to their first
8 KiB, so that each input stays quick to run.
"""
import os
import struct
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")
CUT = 8192


def put(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def read(path, cut=CUT):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()[:cut]


def data_files(folder):
    out = []
    for name in sorted(os.listdir(os.path.join(ROOT, folder))):
        if name != "SOURCES.md":
            out.append((name, os.path.join(folder, name)))
    return out


def line_address():
    cases = [
        "/dev/ttyS0", "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "ttyUSB0",
        "TCP:host:80", "loopback ", "rfc2217:portserver:2217", "rfc2217:[::1]:2217",
        "tcp:127.0.0.1:4000", "tcp:::1:4000", "tcp:host:1", "tcp:host:65535", "tcp:host:00080",
        "pty:/tmp/lirvax-com1", "loopback", "machine:demo/machine", "machine:/srv/mill 1", "",
        "rfc2217:", "rfc2217::2217", "tcp:host", "tcp:host:", "tcp:[]:80", "tcp:[::1]",
        "tcp:[::1]80", "tcp:[::1:80", "tcp:host:0", "tcp:host:65536",
        "tcp:host:99999999999999999999999", "tcp:host:80x", "tcp:host:-1", "tcp:host: 80",
        "pty:", "machine:", "/dev/tty\0S0",
    ]
    for i, text in enumerate(cases):
        put("line_address", "table-%02d" % i, text)
    put("line_address", "long-path", "machine:" + "d" * 4096)
    put("line_address", "long-host", "tcp:" + "h" * 254 + ":80")


def parmrk():
    # Flags (parity), the three counts, the number of cut bytes, the cuts,
    # then the wire bytes: the cases of the unit table.
    cases = {
        "plain": b"\x41\x00\x13",
        "real-ff": b"\xff\xff\x42",
        "break": b"\x41\xff\x00\x00\x42",
        "error": b"\xff\x00\x43",
        "ff-ff-break": b"\xff\xff\xff\x00\x00",
        "stray-ff": b"\xff\x41",
        "counted": b"\xff\x00\x00\xff\x00\x55",
        "mark-at-end": b"\x41\xff\x00",
    }
    for name, wire in cases.items():
        put("parmrk", name, b"\x00\x00\x00\x00\x03\x01\x02\x01" + wire)
        put("parmrk", name + "-parity-counts", b"\x01\x01\x01\x01\x02\x01\x01" + wire)


def telnet():
    IAC, DO, DONT, WILL, WONT, SB, SE = 255, 253, 254, 251, 252, 250, 240

    def feed(data):
        data = bytes(data)
        out = b""
        while data:
            piece, data = data[:64], data[64:]
            out += bytes([0, len(piece) - 1]) + piece
        return out

    agree = [IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3]
    acks = [IAC, SB, 44, 101, 0, 0, 37, 128, IAC, SE, IAC, SB, 44, 102, 8, IAC, SE,
            IAC, SB, 44, 103, 1, IAC, SE, IAC, SB, 44, 104, 1, IAC, SE]
    notify = [IAC, SB, 44, 106, 0x1E, IAC, SE, IAC, SB, 44, 107, 0xB3, IAC, SE,
              IAC, SB, 44, 108, IAC, SE, IAC, SB, 44, 109, IAC, SE]
    data = list(b"%1\r\nG0 X1\r\n") + [IAC, IAC, 13, 0, 0x13]
    fmt = bytes([3, 0x80, 0x25, 0, 3, 1, 1])  # 9600, 7 bits, even, 1 stop
    put("telnet", "agree-and-acks", feed(agree) + fmt + feed(acks) + feed(data))
    put("telnet", "notifications", feed(agree) + feed(notify) + bytes([4, 3, 5, 1, 5, 0]))
    put("telnet", "refusals", feed([IAC, DONT, 44, IAC, WONT, 0, IAC, DO, 1, IAC, WILL, 1,
                                    IAC, DO, 24]) + feed(data))
    put("telnet", "send-before-binary", bytes([2, 6]) + b"\r\xff\r\n\x00A" + feed(agree) +
        bytes([2, 4]) + b"\r\xff\r\n")
    put("telnet", "cut-subnegotiation", feed([IAC, SB, 44, 101, 0, IAC, WILL, 0] + [65] * 20 +
                                              [IAC, SB, IAC, IAC, 65]))
    put("telnet", "long-subnegotiation", feed([IAC, SB, 44, 101] + [IAC, IAC] * 20 + [IAC, SE]))
    put("telnet", "break", feed([IAC, 243, 65, IAC, 241, 66]))


def terminal_input():
    def raw(reads):
        out = b""
        for gap, data in reads:
            out += bytes([gap, len(data) - 1]) + data
        return out

    samples = {
        "arrows": [(1, b"\x1b[A\x1b[B"), (1, b"\x1bOC\x1bOD")],
        "split-sequence": [(1, b"\x1b"), (2, b"["), (2, b"1;5A")],
        "lone-esc": [(1, b"\x1b"), (0x81, b"x")],
        "alt-x": [(1, b"\x1bx\x1bX")],
        "function-keys": [(1, b"\x1bOP\x1b[15~\x1b[21~\x1b[[A\x1b[[E")],
        "editing": [(1, b"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~")],
        "enter-forms": [(1, b"a\r\nb\n\rc\r")],
        "utf8": [(1, b"\xc3\xa9\xe2\x96\x88\xc2"), (1, b"\xa3\xf0\x9f\x94\xa7")],
        "unknown-sequences": [(1, b"\x1b[?25h\x1b[200~\x1bO\x7f\x1b[" + b"9" * 40 + b"~")],
        "keypad": [(1, b"\x1bOp\x1bOy\x1bOM\x1bOj")],
    }
    for name, reads in samples.items():
        r = raw(reads)
        # Delay, the raw part's length, the raw reads, then typed keys.
        put("terminal_input", name, bytes([49]) + struct.pack("<H", len(r)) + r +
            bytes([12, 0, 0, 10, 1, 28, 0, 21, 1, 25, 0, 27, 0, 5, 3, 2, 1, 7, 0]))


def message_file():
    for name in ("english.MSG", "german.MSG"):
        text = read(os.path.join("messages", name))
        put("message_file", name, text)
        put("message_file", "utf8-" + name, text.decode("cp437").encode("utf-8"))
        put("message_file", "lf-" + name, text.replace(b"\r\n", b"\n"))
        put("message_file", "bom-lf-utf8-" + name,
            b"\xef\xbb\xbf" + text.decode("cp437").encode("utf-8").replace(b"\r\n", b"\n"))
    put("message_file", "default_messages.MSG", read("tests/app/default_messages.MSG"))
    put("message_file", "long-lines", b"x" * 75 + b"\r\n" + b"y" * 70 + b"\rz\r\r\n\n" + b"\x1a" +
        b"after")
    put("message_file", "85-lines", b"".join(b"line %d\r\n" % i for i in range(1, 86)))
    put("message_file", "utf8-unmapped", "€ ☺ ♪ \u0007 é\r\n".encode("utf-8"))


def send_rules():
    for name, path in data_files("tests/transfer/data"):
        put("send_rules", name, read(path))
    cases = {
        "comments": "N10 G01 X5 ; approach\n; only a comment\nG0\tX1 \t ;c\n(:tool change)T2\n"
                    "G0 (:rapid X1\nG0 /* rapid */ X1\nA/*1*/B/*2*/C\nG0\n/* start\nX1\n\n"
                    "Y2 */ G1\nA */ B /* C\nD */E\n(:a;b)C ; d\n",
        "bytes": "A\r\r\nB\x1aX\x85Y\n\x80|\xff|\n\x01\x02\x1b\x7f\nA\x00B\n\n\nA",
        "eot": "A\nB\x04C\n",
        "dc3": "A\x13B\nC\n",
        "long": "A\n" + "x" * 256 + "\nB\n" + "y" * 300,
        "long-crlf": "x" * 255 + "\r\nB",
    }
    for name, text in cases.items():
        put("send_rules", name, text)
    put("send_rules", "utf8", "%56\n(\u00c9 \u00e9 \u00c9)G1 X10 Y20 Z5\n\u00e7\u00e5\u00f8\u0141"
        "\u00c6\u00d7\u20ac|\ne\u0301\ufeff\U0001F527X\nM30\n".encode("utf-8"))
    put("send_rules", "utf8-broken", b"A\xc3Z\nA\x89\nA\xe2\x82\nB\n")


def receive_naming():
    programs = {
        "plain": b"%1234 (PART)\r\nG0 X1\r\nM30\r\n\x13",
        "parity": bytes([0xA5]) + b"56\r\n" + bytes([0xC7, 0x30]) + b"\r\n" + bytes([0x93]),
        "blanks": b"  %  AB CD.EF  \r\nX\r\n\x13",
        "long-name": b"%ABCDEFGHIJKLMN\r\n\x13",
        "record": b"%record\r\n\x13",
        "lf-in-name": b"%AB\nCD\r\n\x13",
        "no-percent": b"G0 X1\r\n\x13",
        "special": b"%!#$&'()-@^_`{}~\r\n\x13",
        "noise-first": b"\x00\x80\xff\x11%7\r\n\x13",
    }
    for name, text in programs.items():
        for versions, tag in ((0x0000, "none"), (0x03FF, "all"), (0x0155, "gaps"),
                              (0x4000 | (9 << 10) | 0x03FF, "li9-folder"),
                              (0x4000 | (3 << 10) | 0x000F, "li3-folder")):
            put("receive_naming", "%s-%s" % (name, tag), struct.pack("<H", versions) + text)


def settings_image():
    # The 200 bytes behind the Marker as built: pad, COM3, 9600 and 9600,
    # signals on, 8 s, the four specifications and EDIT.
    def spec(text, size=43):
        return bytes([len(text)]) + text.encode("latin-1") + bytes(size - len(text))

    def image(port=3, rx=7, tx=7, signals=2, timeout=8, specs=("*.*", "*.*", "*.LIS", "*.BIN"),
              program="EDIT", lengths=None):
        out = bytes([0]) + struct.pack("<hhhhh", port, rx, tx, signals, timeout)
        for s in specs:
            out += spec(s)
        out += spec(program, 12)
        if lengths:
            out = bytearray(out)
            for at, value in lengths:
                out[at] = value
            out = bytes(out)
        return out

    put("settings_image", "as-built", image())
    put("settings_image", "out-of-range", image(port=-1, rx=12, tx=-32768, signals=7,
                                                timeout=-5))
    put("settings_image", "extremes", image(port=32767, rx=0, tx=1, signals=-2, timeout=32767))
    put("settings_image", "folders", image(specs=("C:\\NC\\*.NC", "A:", "SUB/PART", "..\\*.*")))
    put("settings_image", "lengths-beyond", image(lengths=[(11, 255), (55, 200), (187, 13)]))
    put("settings_image", "standin-marker", image() + b"MZ\x90\x00" + b"\x0eZone \x85 cloner "
        + b"tail")
    # Keys for the parameter screen after the image: their count, then
    # + and - on the port and the rates, arrows, a name typed, a folder.
    put("settings_image", "screen-keys", image(port=4, rx=11, tx=2) + bytes(
        [16, ord("+"), 13, ord("-"), 0x00, 13, 0x04, 0x08, 13, 13, ord("v"), ord("i"), 8, 13,
         ord("."), 13]))
    put("settings_image", "screen-keys-out-of-range", image(port=-3, rx=40, tx=-1, signals=9,
                                                            timeout=-7) + bytes([3, 13, 13, 27]))
    put("settings_image", "spec-drive-colon", image(specs=("X:*.NC", "::", "C:NC\\", "*")))


def gcode():
    for name, path in data_files("tests/gcode/data"):
        put("gcode", name, read(path))
    put("gcode", "arcs", "G17 G21 G90\nG0 X0 Y0\nG2 X10 Y0 I5 J0\nG3 X0 Y0 R-5\n"
        "G2 I1 P3\nG18 G3 X1 Z1 K1\nG19 G2 Y2 Z0 J1\nG91.1 G90 G2 X0 Y0 I-1 J0 Z-1\n")
    put("gcode", "modes", "G20 G91 G93 G1 X1 F2\nG95 S1000 G1 Y1 F0.1\nG94 G7 G1 X2 F100\n"
        "G96 S50 G1 X3\nG92 X0 Y0\nG28 X1\nG81 X1 Y1 Z-1 R1\nG76\nM98 P1\n#1=2\nG1 X#1\n"
        "/G1 X9\nO1234\n:1234\nN10 G1 X1 X2\nG1 G0 X1\nG2 X1\nG99 G1 X1e10\n")
    # Lines of exactly the reader's limit and one byte past it, each between
    # short lines, so that a cut may fall anywhere in them.
    at_limit = "G1 X1 (" + "c" * (1024 - 8) + ")"
    put("gcode", "lines-at-limit", "G0 X0\n" + at_limit + "\nG0 Y1\n" + at_limit + "c\nG0 Y2\n"
        + at_limit + "\n" + at_limit)


def main():
    for fill in (line_address, parmrk, telnet, terminal_input, message_file, send_rules,
                 receive_naming, settings_image, gcode):
        fill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
