// The RFC 2217 backend against tools/rfc2217_server.py (modem lines, acks,
// flow control, which a pty cannot carry) and against ser2net serving one
// end of a socat pty pair, pyserial on the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "line_test_support.h"
#include "platform/line/line_termios.h"

namespace lirvax {
namespace {

// Runs the Python server as a child and talks to it over its input and output lines, while the
// backend under test reaches it over TCP. SetUp creates the backend but does not open it, so a
// test can prepare the server with commands before the connection is made.
class Rfc2217Server : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start({"/usr/bin/python3", test::ToolsDir() + "/rfc2217_server.py", "0"},
                              true, dir_.File("server.log")));
    std::string line;
    ASSERT_TRUE(server_.WaitForLine("listening ", line));
    // The server was started with 0 for the port and reports the real one here; "listening " is
    // ten characters long, hence substr(10).
    port_ = std::stoi(line.substr(10));
    line_ = test::MakeBackend("rfc2217:127.0.0.1:" + std::to_string(port_));
  }
  void TearDown() override {
    // gtest runs TearDown even after a failed ASSERT in SetUp, and then line_ can still be null.
    if (line_) DestroyLineBackend(line_);
    server_.Stop();
  }

  void Open() {
    std::string reason;
    ASSERT_TRUE(line_->open(line_->context, reason)) << reason;
  }
  // Reads the server's report until the event comes, keeping the data it
  // received; the backend is pumped meanwhile.
  bool Event(const std::string& wanted) {
    std::string line;
    auto deadline = LineMonotonicNsForTest() + 10000000000ull;
    while (LineMonotonicNsForTest() < deadline) {
      // The backend works inside its read calls, so it must get a turn in each round while the
      // server is being waited for.
      Pump();
      if (!server_.ReadLine(line, 20)) continue;
      // Data lines are kept whatever event is wanted. Other lines that do not match are dropped
      // for good, so events have to be awaited in the order in which the server reports them.
      if (line.rfind("data ", 0) == 0) {
        auto bytes = test::FromHex(line.substr(5));
        received_.insert(received_.end(), bytes.begin(), bytes.end());
      }
      if (line == wanted) return true;
    }
    ADD_FAILURE() << "no \"" << wanted << "\" from the server";
    return false;
  }
  bool Command(const std::string& command) {
    // The answer repeats only the first word: "send 41" waits for "ok send". For a command without
    // a space find gives npos and substr keeps it whole, so "drop" waits for "ok drop".
    return server_.SendLine(command) && Event("ok " + command.substr(0, command.find(' ')));
  }
  void Pump() {
    LineInput buffer[64];
    int n;
    // Reads until the backend has nothing more. A negative result ends the loop too and is
    // counted, which lets a test check that a lost connection was reported exactly once.
    while ((n = line_->read(line_->context, buffer, 64)) > 0)
      inputs_.insert(inputs_.end(), buffer, buffer + n);
    if (n < 0) vanished_++;
  }
  static uint64_t LineMonotonicNsForTest() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  }
  bool LinesBecome(uint8_t lines, LineModemState* state = nullptr) {
    LineModemState last{};
    bool ok = test::WaitUntil([&] {
      Pump();
      LineModemState now = line_->modemState(line_->context);
      // Pulses are gathered over all polls, since one may show up in an earlier poll than the one
      // where the levels match; lines keeps just the latest levels.
      last.pulses |= now.pulses;
      last.lines = now.lines;
      return now.lines == lines;
    });
    if (state) *state = last;
    return ok;
  }

  test::TempFolder dir_{"lirvax-line-"};
  test::Child server_;
  int port_ = 0;
  LineBackend* line_ = nullptr;
  std::vector<uint8_t> received_;
  std::vector<LineInput> inputs_;
  int vanished_ = 0;
};

TEST_F(Rfc2217Server, SettingsGoOutInOrderWithIacDoubled) {
  Open();
  // These go out on opening, before the test asks for any setting. Control 9 and 12 are DTR and
  // RTS off. Mask 30 is 16 + 8 + 4 + 2: break, framing, parity and overrun.
  for (const char* e : {"option WILL 44", "baud 9600", "datasize 8", "parity 1", "stopsize 1",
                        "control 9", "control 12", "modemstate-mask 255", "linestate-mask 30"})
    ASSERT_TRUE(Event(e));
  // 65535 is 00 00 FF FF on the wire, both FF doubled inside the command.
  EXPECT_TRUE(line_->setFormat(line_->context, LineFormat{65535, 7, 'E', 2}));
  // Parity is 1 for none and 3 for even, so 'E' goes out as 3.
  for (const char* e : {"baud 65535", "datasize 7", "parity 3", "stopsize 2"})
    ASSERT_TRUE(Event(e));
  // Control 8 is DTR on and 11 is RTS on; 5 and 6 further down start and end a break.
  line_->setModemControl(line_->context, true, false);
  ASSERT_TRUE(Event("control 8"));
  line_->setModemControl(line_->context, true, true);
  ASSERT_TRUE(Event("control 11"));
  line_->setBreak(line_->context, true);
  ASSERT_TRUE(Event("control 5"));
  line_->setBreak(line_->context, false);
  ASSERT_TRUE(Event("control 6"));
}

TEST_F(Rfc2217Server, AllByteValuesBothWays) {
  Open();
  auto all = test::AllByteValues();
  ASSERT_TRUE(test::WriteAll(line_, all));
  ASSERT_TRUE(test::WaitUntil([&] {
    std::string line;
    // The server may report the bytes in several data lines, so they are collected until the count
    // is reached and compared only then.
    if (server_.ReadLine(line, 20) && line.rfind("data ", 0) == 0) {
      auto bytes = test::FromHex(line.substr(5));
      received_.insert(received_.end(), bytes.begin(), bytes.end());
    }
    return received_.size() >= all.size();
  }));
  EXPECT_EQ(received_, all);
  ASSERT_TRUE(Command("send " + test::Hex(all)));
  // Command already pumps while it waits for its "ok", so some or all of the bytes may be in
  // inputs_ before this loop starts.
  ASSERT_TRUE(test::WaitUntil([&] {
    Pump();
    return inputs_.size() >= all.size();
  }));
  EXPECT_EQ(test::Values(inputs_), all);
}

TEST_F(Rfc2217Server, ModemLinesInAsLevelsAndPulses) {
  Open();
  // The high half of the byte holds the levels: 80 DCD, 40 RI, 20 DSR, 10 CTS. So b0 is 80 + 20 +
  // 10, and f0 adds RI.
  ASSERT_TRUE(Command("modem b0"));
  EXPECT_TRUE(LinesBecome(kLineDcd | kLineDsr | kLineCts));
  ASSERT_TRUE(Command("modem f0"));
  EXPECT_TRUE(LinesBecome(kLineDcd | kLineRi | kLineDsr | kLineCts));
  ASSERT_TRUE(Command("modem 00"));
  EXPECT_TRUE(LinesBecome(0));
  // DSR went up and down again between two reports: the delta bit with
  // the level unchanged must still reach the model.
  ASSERT_TRUE(Command("modem 02"));
  LineModemState state{};
  ASSERT_TRUE(test::WaitUntil([&] {
    Pump();
    // The checks below use the very answer that ended the wait, because lines and pulses must be
    // right together.
    state = line_->modemState(line_->context);
    return state.pulses != 0;
  }));
  EXPECT_EQ(state.lines, 0);
  EXPECT_EQ(state.pulses, kLineDsr);
}

TEST_F(Rfc2217Server, LineStateMarksTheNextByteAndBreaks) {
  Open();
  // 08 is a framing error. It carries no data itself, so it is held and goes on the 41 that
  // follows.
  ASSERT_TRUE(Command("linestate 08"));
  ASSERT_TRUE(Command("send 41"));
  // 10 is a break, which becomes an entry of its own: one data byte gives two inputs.
  ASSERT_TRUE(Command("linestate 10"));
  ASSERT_TRUE(test::WaitUntil([&] {
    Pump();
    return inputs_.size() >= 2;
  }));
  EXPECT_EQ(inputs_[0].value, 0x41);
  EXPECT_EQ(inputs_[0].errors, kLineFraming);
  EXPECT_EQ(inputs_[1].errors, kLineBreak);
}

TEST_F(Rfc2217Server, AckThatDiffersAndUnansweredControlDoNotStall) {
  // Both commands go to the server before Open, so they are already in force when the first
  // settings arrive.
  ASSERT_TRUE(Command("noackcontrol"));
  ASSERT_TRUE(Command("ackbaud 9600"));
  Open();
  // True here although the server will answer 9600: the answer has not arrived yet, and the call
  // does not wait for it. The same call at the end returns false because of it.
  EXPECT_TRUE(line_->setFormat(line_->context, LineFormat{38400, 8, 'N', 1}));
  ASSERT_TRUE(Event("baud 38400"));
  line_->setModemControl(line_->context, true, true);
  ASSERT_TRUE(Event("control 11"));
  ASSERT_TRUE(test::WriteAll(line_, {0x31}));
  ASSERT_TRUE(Event("data 31"));
  Pump();  // takes the 9600 answer
  EXPECT_FALSE(line_->setFormat(line_->context, LineFormat{38400, 8, 'N', 1}));
}

TEST_F(Rfc2217Server, FlowSuspendHoldsWrites) {
  Open();
  // 108 is the suspend code with the server's offset of 100, 8 the same code without it. Both must
  // hold the line.
  for (const char* code : {"108", "8"}) {
    ASSERT_TRUE(Command(std::string("suspend ") + code));
    ASSERT_TRUE(test::WaitUntil([&] {
      Pump();
      const uint8_t b = 0x55;
      // Bytes may still be accepted until the suspend has been read, so the first refusal shows
      // that it has taken effect.
      return line_->write(line_->context, &b, 1) == 0;
    }));
    // code[1] is '0' in "108" but the terminating zero in "8", so each suspend is paired with the
    // resume of its own coding.
    ASSERT_TRUE(Command(std::string("resume ") + (code[1] ? "109" : "9")));
    ASSERT_TRUE(test::WaitUntil([&] {
      Pump();
      // A value other than 55, so that the byte accepted after the resume can be told from any
      // sent while waiting for the suspend.
      const uint8_t b = 0x56;
      return line_->write(line_->context, &b, 1) == 1;
    }));
    ASSERT_TRUE(Event("data 56"));
  }
}

TEST_F(Rfc2217Server, SuspendedWriteDoesNotKeepTheIdleSleepAwake) {
  Open();
  ASSERT_TRUE(Command("suspend"));
  ASSERT_TRUE(test::WaitUntil([&] {
    Pump();
    const uint8_t b = 0x55;
    return line_->write(line_->context, &b, 1) == 0;
  }));
  // The held byte waits for the server's resume, which comes as input; a
  // writable socket must not end the sleep at once while it waits.
  pollfd fds[2];
  int count = line_->pollFds(line_->context, fds, 2);
  // The socket must still be offered, without POLLOUT, or the resume could not end the sleep.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(fds[0].events & POLLOUT, 0);
  // With a timeout of zero, poll returns 0 only if nothing is ready at this moment.
  EXPECT_EQ(poll(fds, count, 0), 0);
  ASSERT_TRUE(Command("resume"));
  ASSERT_TRUE(test::WaitUntil([&] {
    Pump();
    const uint8_t b = 0x56;
    return line_->write(line_->context, &b, 1) == 1;
  }));
  ASSERT_TRUE(Event("data 56"));
}

TEST_F(Rfc2217Server, DroppedConnectionReportsOnceAndReconnectsWithSettings) {
  Open();
  EXPECT_TRUE(line_->setFormat(line_->context, LineFormat{2400, 8, 'N', 1}));
  ASSERT_TRUE(Event("baud 2400"));
  ASSERT_TRUE(Command("modem b0"));
  ASSERT_TRUE(LinesBecome(kLineDcd | kLineDsr | kLineCts));
  ASSERT_TRUE(Command("drop"));
  ASSERT_TRUE(test::WaitUntil([&] {
    Pump();
    // Command may have met the hangup already while pumping for its "ok", so the counter is
    // tested, not the result of one read.
    return vanished_ > 0;
  }));
  // The server's last report had three lines high; losing the connection must clear them without a
  // new report.
  EXPECT_EQ(line_->modemState(line_->context).lines, 0);
  ASSERT_TRUE(Event("connected"));
  // No setFormat was called since the drop, so the backend itself must send the remembered rate
  // again.
  ASSERT_TRUE(Event("baud 2400"));
  EXPECT_EQ(vanished_, 1);
  ASSERT_TRUE(test::WriteAll(line_, {0x42}));
  ASSERT_TRUE(Event("data 42"));
}

// Joins a whole chain: the backend speaks RFC 2217 to ser2net, which drives pty a; socat ties that
// to pty b, where pyserial sits. Each child needs the one before it, so SetUp starts them in that
// order and TearDown stops them from the other end.
class Ser2net : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ToolExists("ser2net")) GTEST_SKIP() << "ser2net is not installed";
    if (!test::ToolExists("socat")) GTEST_SKIP() << "socat is not installed";
    if (!test::PythonHasSerial()) GTEST_SKIP() << "python3-serial is not installed";
    a_ = dir_.File("a");
    b_ = dir_.File("b");
    ASSERT_TRUE(test::StartSocatPair(socat_, a_, b_, dir_.File("socat.log")));
    port_ = test::FreeTcpPort();
    std::string config = dir_.File("ser2net.yaml");
    FILE* f = fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The port begins at 9600, so a 19200 seen on it later can only come from the backend's
    // request.
    fprintf(f,
            "connection: &line\n"
            "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
            "  connector: serialdev,%s,9600n81,local\n",
            port_, a_.c_str());
    fclose(f);
    // -u: no UUCP lock in the system's folder; -P: its pid file stays here.
    ASSERT_TRUE(
        ser2net_.Start({"ser2net", "-n", "-u", "-c", config, "-P", dir_.File("ser2net.pid")}, false,
                       dir_.File("ser2net.log")));
    line_ = test::MakeBackend("rfc2217:127.0.0.1:" + std::to_string(port_));
    std::string reason;
    // ser2net needs a moment before it listens; open is retried until then, and reason holds the
    // last refusal for the failure message.
    ASSERT_TRUE(test::WaitUntil([&] { return line_->open(line_->context, reason); })) << reason;
    ASSERT_TRUE(test::StartSerialPeer(peer_, b_, dir_.File("peer.log")));
  }
  void TearDown() override {
    peer_.Stop();
    // A skipped SetUp still leads here, with line_ null.
    if (line_) DestroyLineBackend(line_);
    ser2net_.Stop();
    socat_.Stop();
  }
  uint32_t TtyRate() {
    // Reads the rate from the pty itself. O_NOCTTY keeps it from becoming the controlling
    // terminal. A failed open gives 0, which never equals the awaited rate, so the caller keeps
    // trying.
    int fd = ::open(a_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    uint32_t baud = 0;
    if (fd >= 0) {
      LineReadBaud(fd, baud);
      ::close(fd);
    }
    return baud;
  }

  test::TempFolder dir_{"lirvax-line-"};
  std::string a_, b_;
  int port_ = 0;
  test::Child socat_, ser2net_, peer_;
  LineBackend* line_ = nullptr;
};

TEST_F(Ser2net, AllByteValuesBothWaysAndTheRateReachesTheTty) {
  EXPECT_TRUE(line_->setFormat(line_->context, LineFormat{19200, 8, 'N', 1}));
  // The server on a pty never answers DTR or RTS; nothing may wait for it.
  line_->setModemControl(line_->context, true, true);
  ASSERT_TRUE(test::WaitUntil([&] {
    test::ReadInputs(line_, 0, 0);
    return TtyRate() == 19200;
  }));

  auto all = test::AllByteValues();
  ASSERT_TRUE(test::WriteAll(line_, all));
  std::string reply;
  ASSERT_TRUE(peer_.SendLine("read 256"));
  ASSERT_TRUE(peer_.WaitForLine("read", reply));
  EXPECT_EQ(reply, "read " + test::Hex(all));

  ASSERT_TRUE(peer_.SendLine("write " + test::Hex(all)));
  auto got = test::ReadInputs(line_, 256);
  EXPECT_EQ(test::Values(got), all);
  for (const auto& in : got) EXPECT_EQ(in.errors, 0);
  // Asking for the same format again collects the verdict on the earlier answers: true means that
  // none of them differed from the request.
  EXPECT_TRUE(line_->setFormat(line_->context, LineFormat{19200, 8, 'N', 1}));
}

}  // namespace
}  // namespace lirvax
