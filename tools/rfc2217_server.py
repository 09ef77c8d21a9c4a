#!/usr/bin/python3
"""A small RFC 2217 server playing the device side, for tests.

Listens on 127.0.0.1 only (PORT, or a free one with 0) and prints
"listening PORT". It serves one connection at a time: it offers what a
device server offers (WILL SGA, DO SGA, WILL ECHO, DO BINARY, WILL BINARY),
agrees to COM-PORT when the client offers it, acknowledges every setting
with the value in effect, and reports what it receives, one event a line:
  connected | closed
  option VERB N                     negotiation received (DO, DONT, WILL, WONT)
  baud N | datasize N | parity N | stopsize N | control N
  linestate-mask N | modemstate-mask N | purge N
  data HEX                          data bytes, unescaped
Commands on stdin, one a line:
  send HEX          data to the client (IAC doubled)
  modem HEX         NOTIFY-MODEMSTATE with that value
  linestate HEX     NOTIFY-LINESTATE with that value
  suspend [CODE]    FLOWCONTROL-SUSPEND (code 108 unless given, e.g. 8)
  resume [CODE]     FLOWCONTROL-RESUME (109 unless given)
  ackbaud N         answer later rate requests with N (0: the rate asked)
  noackcontrol      do not answer SET-CONTROL (as some servers do on a pty)
  drop              close the connection
"""
import selectors
import socket
import sys

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
COM_PORT = 44
VERBS = {DO: "DO", DONT: "DONT", WILL: "WILL", WONT: "WONT"}
NAMES = {1: "baud", 2: "datasize", 3: "parity", 4: "stopsize", 5: "control",
         10: "linestate-mask", 11: "modemstate-mask", 12: "purge"}


def say(*words):
    print(*words, flush=True)


def escape(data):
    return data.replace(b"\xff", b"\xff\xff")


def subneg(command, value):
    return bytes([IAC, SB, COM_PORT, command]) + escape(value) + bytes([IAC, SE])


class Connection:
    def __init__(self, sock, server):
        self.sock = sock
        self.server = server
        self.state = "data"
        self.verb = 0
        self.sb = bytearray()
        self.data = bytearray()
        self.sock.sendall(bytes([IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DO, 0, IAC, WILL, 0]))

    def feed(self, chunk):
        for c in chunk:
            if self.state == "data":
                if c == IAC:
                    self.state = "iac"
                else:
                    self.data.append(c)
            elif self.state == "iac":
                if c == IAC:
                    self.data.append(IAC)
                    self.state = "data"
                elif c in VERBS:
                    self.verb = c
                    self.state = "verb"
                elif c == SB:
                    self.sb = bytearray()
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "verb":
                self.flush_data()
                say("option", VERBS[self.verb], c)
                if self.verb == WILL and c == COM_PORT:
                    self.sock.sendall(bytes([IAC, DO, COM_PORT]))
                self.state = "data"
            elif self.state == "sb":
                if c == IAC:
                    self.state = "sbiac"
                else:
                    self.sb.append(c)
            elif self.state == "sbiac":
                if c == IAC:
                    self.sb.append(IAC)
                    self.state = "sb"
                else:
                    self.flush_data()
                    self.subnegotiation(bytes(self.sb))
                    self.state = "data"
        self.flush_data()

    def flush_data(self):
        if self.data:
            say("data", self.data.hex())
            self.data = bytearray()

    def subnegotiation(self, sb):
        if len(sb) < 2 or sb[0] != COM_PORT:
            return
        command, value = sb[1], sb[2:]
        name = NAMES.get(command, "command%d" % command)
        if command == 1:
            asked = int.from_bytes(value[:4], "big")
            say(name, asked)
            answer = self.server.ackbaud or asked
            self.sock.sendall(subneg(101, answer.to_bytes(4, "big")))
            return
        say(name, value[0] if value else -1)
        if command == 5 and self.server.noackcontrol:
            return
        self.sock.sendall(subneg(command + 100, value))


class Server:
    def __init__(self, port):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(1)
        self.ackbaud = 0
        self.noackcontrol = False
        self.connection = None
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.listener, selectors.EVENT_READ, "accept")
        self.selector.register(sys.stdin, selectors.EVENT_READ, "command")
        say("listening", self.listener.getsockname()[1])

    def drop(self):
        if self.connection:
            self.selector.unregister(self.connection.sock)
            self.connection.sock.close()
            self.connection = None
            say("closed")

    def command(self, line):
        words = line.split()
        if not words:
            return True
        c = self.connection
        if words[0] == "ackbaud":
            self.ackbaud = int(words[1])
        elif words[0] == "noackcontrol":
            self.noackcontrol = True
        elif words[0] == "drop":
            self.drop()
        elif c is None:
            say("error no connection")
        elif words[0] == "send":
            c.sock.sendall(escape(bytes.fromhex(words[1])))
        elif words[0] == "modem":
            c.sock.sendall(subneg(107, bytes.fromhex(words[1])))
        elif words[0] == "linestate":
            c.sock.sendall(subneg(106, bytes.fromhex(words[1])))
        elif words[0] == "suspend":
            c.sock.sendall(subneg(int(words[1]) if len(words) > 1 else 108, b""))
        elif words[0] == "resume":
            c.sock.sendall(subneg(int(words[1]) if len(words) > 1 else 109, b""))
        else:
            say("error unknown command", words[0])
        say("ok", words[0])
        return True

    def run(self):
        while True:
            for key, _ in self.selector.select():
                if key.data == "accept":
                    sock, _ = self.listener.accept()
                    if self.connection:
                        sock.close()
                        continue
                    self.connection = Connection(sock, self)
                    self.selector.register(sock, selectors.EVENT_READ, "peer")
                    say("connected")
                elif key.data == "command":
                    line = sys.stdin.readline()
                    if not line:
                        return
                    self.command(line)
                elif self.connection:
                    try:
                        chunk = self.connection.sock.recv(4096)
                    except ConnectionError:
                        chunk = b""
                    if not chunk:
                        self.drop()
                    else:
                        self.connection.feed(chunk)


if __name__ == "__main__":
    Server(int(sys.argv[1]) if len(sys.argv) > 1 else 0).run()
