// The transfer commands' arguments: what each command takes, and every
// refusal with its sentence.
#include "commands/transfer_command_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/transfer_command_progress.h"

namespace lirvax {
namespace {

using Words = std::vector<std::string>;

TEST(TransferCommandArgs, WhatEachCommandTakes) {
  TransferCommandOptions o;
  std::string error;
  ASSERT_TRUE(ParseTransferCommand(
      {"send", "--port", "COM2", "--line", "tcp:host:4001", "--rate", "9600", "--signals", "off",
       "--wait", "0", "--journal", "j", "--quiet", "A.NC", "B.NC"},
      o, error))
      << error;
  EXPECT_EQ(o.kind, TransferCommandKind::kSend);
  EXPECT_EQ(o.port, 2);
  EXPECT_EQ(o.line, "tcp:host:4001");
  EXPECT_EQ(o.rateIndex, 7);
  EXPECT_EQ(o.signals, 0);
  EXPECT_EQ(o.waitSeconds, 0);
  EXPECT_EQ(o.journal, "j");
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.files, (Words{"A.NC", "B.NC"}));

  ASSERT_TRUE(ParseTransferCommand({"receive", "--dir=/srv/nc", "--count", "3", "--rate=57600",
                                    "--signals=on", "--port", "com4"},
                                   o, error))
      << error;
  EXPECT_EQ(o.kind, TransferCommandKind::kReceive);
  EXPECT_EQ(o.dir, "/srv/nc");
  EXPECT_EQ(o.count, 3);
  EXPECT_EQ(o.rateIndex, 11);
  EXPECT_EQ(o.signals, 1);
  EXPECT_EQ(o.port, 4);
  EXPECT_EQ(o.waitSeconds, kDefaultWaitSeconds);

  ASSERT_TRUE(ParseTransferCommand({"receive-binary", "--timeout", "5"}, o, error)) << error;
  EXPECT_EQ(o.kind, TransferCommandKind::kReceiveBinary);
  EXPECT_EQ(o.timeoutSeconds, 5);

  // After "--" a name that starts with '-' is a file; "-" alone is one too.
  ASSERT_TRUE(ParseTransferCommand({"send-binary", "--", "--quiet", "-"}, o, error)) << error;
  EXPECT_EQ(o.kind, TransferCommandKind::kSendBinary);
  EXPECT_FALSE(o.quiet);
  EXPECT_EQ(o.files, (Words{"--quiet", "-"}));

  // Every address form of a line.
  for (const char* line : {"/dev/ttyUSB0", "rfc2217:10.0.0.5:4001", "tcp:[::1]:23", "pty:/tmp/l",
                           "machine:/tmp/m", "loopback"}) {
    EXPECT_TRUE(ParseTransferCommand({"receive", "--line", line}, o, error))
        << line << ": " << error;
    EXPECT_EQ(o.line, line);
  }
  EXPECT_TRUE(ParseTransferCommand({"send", "--help"}, o, error));
  EXPECT_TRUE(o.help);

  // A restart, and the requests of a reception.
  ASSERT_TRUE(ParseTransferCommand({"send", "--from-line", "19", "--dry-run", "P.NC"}, o, error))
      << error;
  EXPECT_EQ(o.fromLine, 19);
  EXPECT_EQ(o.fromBlock, -1);
  EXPECT_TRUE(o.dryRun);
  EXPECT_FALSE(o.force);
  ASSERT_TRUE(ParseTransferCommand({"send", "--from-block=0", "--force", "P.NC"}, o, error))
      << error;
  EXPECT_EQ(o.fromLine, 0);
  EXPECT_EQ(o.fromBlock, 0);
  EXPECT_TRUE(o.force);
  ASSERT_TRUE(ParseTransferCommand({"receive", "--requests", "/srv/nc"}, o, error)) << error;
  EXPECT_EQ(o.requests, "/srv/nc");
  EXPECT_EQ(o.requestNumber, 9999);
  EXPECT_EQ(o.requestDelaySeconds, 5);
  ASSERT_TRUE(ParseTransferCommand(
      {"receive", "--request-number", "8000", "--request-delay=0", "--requests=R"}, o, error))
      << error;
  EXPECT_EQ(o.requestNumber, 8000);
  EXPECT_EQ(o.requestDelaySeconds, 0);
}

TEST(TransferCommandArgs, Refusals) {
  struct Case {
    Words args;
    const char* error;
  };
  const Case cases[] = {
      {{"send"}, "send needs at least one file"},
      {{"send-binary", "--quiet"}, "send-binary needs at least one file"},
      {{"receive", "X.NC"}, "receive takes no file (\"X.NC\")"},
      {{"send", "--bogus", "A"}, "unknown option --bogus"},
      {{"send", "A", "--port"}, "--port needs a value"},
      {{"send", "--port", "COM5", "A"}, "--port takes COM1, COM2, COM3 or COM4, not \"COM5\""},
      {{"send", "--port", "3", "A"}, "--port takes COM1, COM2, COM3 or COM4, not \"3\""},
      {{"send", "--rate", "115200", "A"},
       "--rate takes 300, 600, 1200, 2400, 4800, 9600, 19200, 28800, 38400 or 57600, not "
       "\"115200\""},
      {{"send", "--rate", "110", "A"},
       "--rate takes 300, 600, 1200, 2400, 4800, 9600, 19200, 28800, 38400 or 57600, not \"110\""},
      {{"send", "--rate", "9600x", "A"},
       "--rate takes 300, 600, 1200, 2400, 4800, 9600, 19200, 28800, 38400 or 57600, not "
       "\"9600x\""},
      {{"send", "--signals", "yes", "A"}, "--signals takes on or off, not \"yes\""},
      {{"send", "--wait", "-1", "A"}, "--wait takes seconds from 0 to 86400, not \"-1\""},
      {{"send", "--wait", "86401", "A"}, "--wait takes seconds from 0 to 86400, not \"86401\""},
      {{"send", "--dir", "x", "A"}, "--dir is not an option of send"},
      {{"send-binary", "--count", "1", "A"}, "--count is not an option of send-binary"},
      {{"receive", "--timeout", "5"}, "--timeout is not an option of receive"},
      {{"receive", "--count", "0"}, "--count takes a number from 1 on, not \"0\""},
      {{"receive-binary", "--timeout", "0"}, "--timeout takes seconds from 1 to 3600, not \"0\""},
      {{"receive", "--dir="}, "--dir needs a folder"},
      {{"receive", "--journal", ""}, "--journal needs a file"},
      {{"receive", "--quiet=yes"}, "--quiet takes no value"},
      {{"receive", "--line", ""}, nullptr},
      {{"receive", "--line", "tcp:host"}, nullptr},
      {{"receive", "--line", "tcp:host:70000"}, nullptr},
      {{"preview", "A"}, "no such command"},
      {{"send", "--from-line", "0", "A"}, "--from-line takes a line number from 1 on, not \"0\""},
      {{"send", "--from-block", "-3", "A"},
       "--from-block takes a block number (the N word's digits), not \"-3\""},
      {{"send", "--from-line", "2", "--from-block", "3", "A"},
       "--from-line and --from-block: one or the other"},
      {{"send", "--from-line", "2", "A", "B"}, "a restart takes one file"},
      {{"send", "--dry-run", "A"}, "--dry-run goes with --from-line or --from-block"},
      {{"send", "--force", "A"}, "--force goes with --from-line or --from-block"},
      {{"send-binary", "--from-line", "2", "A"}, "--from-line is not an option of send-binary"},
      {{"receive", "--dry-run"}, "--dry-run is not an option of receive"},
      {{"receive-binary", "--requests", "R"}, "--requests is not an option of receive-binary"},
      {{"receive", "--requests", ""}, "--requests needs a folder"},
      {{"receive", "--request-delay", "5"}, "--request-delay goes with --requests"},
      {{"receive", "--requests", "R", "--request-delay", "3601"},
       "--request-delay takes seconds from 0 to 3600, not \"3601\""},
      {{"receive", "--requests", "R", "--request-number", "100000000"},
       "--request-number takes a program number from 0 to 99999999, not \"100000000\""},
  };
  for (const Case& c : cases) {
    TransferCommandOptions o;
    std::string error;
    std::string shown;
    for (const std::string& w : c.args) shown += w + " ";
    EXPECT_FALSE(ParseTransferCommand(c.args, o, error)) << shown;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << shown;
    } else {
      // A line that names no line: the address parser's own reason.
      EXPECT_EQ(error.rfind("--line \"", 0), 0u) << shown << ": " << error;
      EXPECT_GT(error.size(), c.args[2].size() + 12) << shown << ": " << error;
    }
  }
}

TEST(TransferCommandProgress, Texts) {
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
  EXPECT_EQ(DurationText(5), "0:05");
  EXPECT_EQ(DurationText(723), "12:03");
  EXPECT_EQ(DurationText(3723), "1:02:03");

  ProgressFigures f;
  f.file = "P.NC";
  f.bytesDone = 5760;
  f.bytesTotal = 23040;
  f.linesDone = 100;
  f.linesTotal = 400;
  f.elapsedNs = 1'000'000'000;
  EXPECT_EQ(ProgressBarText(f, 200),
            "[#####...............] 25% P.NC  5,760/23,040 bytes (17,280 left)  100/400 lines "
            "(300 left)  5,760 B/s  0:03 left");
  EXPECT_EQ(ProgressPlainText(f),
            "P.NC: 5760 of 23040 bytes, 100 of 400 lines, 5760 B/s, 0:03 left");
  // Narrower: the figures left go first, then the end is cut.
  EXPECT_EQ(ProgressBarText(f, 100),
            "[#####...............] 25% P.NC  5,760/23,040 bytes  100/400 lines  5,760 B/s  0:03 "
            "left");
  EXPECT_EQ(ProgressBarText(f, 40).size(), 39u) << "the bar keeps to the terminal's width";

  // A drip feed's size in an 80-column terminal: the cells, then the bytes
  // by the byte give way, so that the rate and the time left still show.
  ProgressFigures big;
  big.file = "BIG.NC";
  big.bytesTotal = 200'000'024;
  big.bytesDone = 24'192'000;
  big.linesTotal = 6'112'979;
  big.linesDone = 744'000;
  big.elapsedNs = 4'200'000'000'000;
  EXPECT_EQ(ProgressBarText(big, 80),
            "12% BIG.NC  24.2/200.0 MB  744,000/6,112,979 lines  5,760 B/s  8:28:42 left");
  EXPECT_EQ(ProgressBarText(big, 60), "12% BIG.NC  24.2/200.0 MB  5,760 B/s  8:28:42 left");

  // A reception: its size so far and its rate only.
  ProgressFigures r;
  r.file = "RECORD.LIS";
  r.bytesDone = 1200;
  r.elapsedNs = 2'000'000'000;
  EXPECT_EQ(ProgressBarText(r, 200), "RECORD.LIS  1,200 bytes  600 B/s");
  EXPECT_EQ(ProgressPlainText(r), "RECORD.LIS: 1200 bytes, 600 B/s");
}

}  // namespace
}  // namespace lirvax
