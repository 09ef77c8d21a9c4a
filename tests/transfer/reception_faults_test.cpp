// What each fault does to a reception in progress, as one table for both
// receptions: the fault comes while a program is being recorded, next to
// earlier versions of it (1234.LIS and 1234.LI1, and DATA.BIN for the
// binary reception) with known contents. Each row prints what the operator
// saw, what is on disk afterwards, and two figures that must be 0: programs
// lost (a recording neither saved with what came nor reported in a box) and
// versions damaged (an earlier file missing, changed or not where it
// belongs).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "transfer/receive_ascii.h"
#include "transfer/receive_binary.h"
#include "transfer/receive_fixture.h"

namespace lirvax::test {
namespace {

constexpr KeyStroke kEsc = Chr(kKeyEsc);
constexpr KeyStroke kSpace = Chr(' ');

enum class Fault { Parity, UartOverrun, RingOverflow, Break, Unplugged, DiskFull, Esc };

struct FaultRow {
  const char* name;
  Fault fault;
  const char* box;  // the box the operator must see, or "" when none
};

const FaultRow kRows[] = {
    {"parity error", Fault::Parity, "Parity Error"},
    {"UART overrun", Fault::UartOverrun, "Overrun Error"},
    {"ring overflow", Fault::RingOverflow, "Receive Buffer Overflow"},
    {"break", Fault::Break, "BREAK detected"},
    {"line unplugged", Fault::Unplugged, kLineLostText},
    {"disk full", Fault::DiskFull, "#72|"},
    {"Esc", Fault::Esc, ""},
};

const std::string kDc3(1, '\x13');
const std::string kRecorded = "%1234\nN10 G0 X1\nN20 G1 Y2\n";  // what came before the fault

struct Outcome {
  std::string seen;
  std::string onDisk;
  int lost = 0;
  int damaged = 0;
  bool skipped = false;
};

class ReceptionFaults : public ReceiveTest {
 protected:
  // The folder of the row: the test's folder, or a small tmpfs mounted in
  // it for the full disk (root only).
  std::filesystem::path rowFolder;
  bool mounted = false;

  void TearDown() override {
    std::filesystem::current_path(folder);
    if (mounted) umount(rowFolder.c_str());
    ReceiveTest::TearDown();
  }

  std::string At(const std::string& name) { return ReadBytes(rowFolder / name); }
  bool Has(const std::string& name) { return std::filesystem::exists(rowFolder / name); }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream out(rowFolder / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> RowNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(rowFolder))
      if (entry.path().filename() != "disk") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Empties the folder (the tmpfs unmounted) and makes the row's folder.
  bool PrepareFolder(Fault fault) {
    std::filesystem::current_path(folder);
    if (mounted) {
      umount(rowFolder.c_str());
      mounted = false;
    }
    ClearFolder();
    rowFolder = folder;
    if (fault != Fault::DiskFull) return true;
    if (geteuid() != 0) return false;
    rowFolder = folder / "disk";
    std::filesystem::create_directory(rowFolder);
    if (mount("tmpfs", rowFolder.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    mounted = true;
    std::filesystem::current_path(rowFolder);
    return true;
  }

  // The fault, once the recording holds kRecorded.
  void Inject(Fault fault) {
    switch (fault) {
      case Fault::Parity:
        peer1.Send('X', kLineParity);
        break;
      case Fault::UartOverrun:
        peer1.Send('X', kLineOverrun);
        break;
      case Fault::Break:
        peer1.Send(0, kLineBreak);
        break;
      case Fault::Unplugged:
        peer1.vanish = true;
        break;
      case Fault::DiskFull:
      case Fault::RingOverflow: {
        // A machine that ignores DTR and RTS: more than the ring holds.
        std::string burst;
        for (size_t i = 0; i < 20000; ++i) burst.push_back(i % 40 == 39 ? '\n' : 'A' + i % 26);
        peer1.Send(burst);
        break;
      }
      case Fault::Esc:
        KeyBufferPush(kEsc);
        break;
    }
  }

  Outcome RunRow(const FaultRow& row, bool binary) {
    Outcome out;
    if (!PrepareFolder(row.fault)) {
      out.skipped = true;
      out.seen = "skipped: a small tmpfs needs root";
      return out;
    }
    PickerReset();
    peer1 = LinePeer{};
    Session.MenuChoice = binary ? 3 : 2;
    // The earlier versions; on the small disk most of the room is taken.
    std::map<std::string, std::string> earlier = {{"1234.LIS", "version 0\r\n"},
                                                  {"1234.LI1", "version 1\r\n"}};
    if (binary) earlier["DATA.BIN"] = "earlier data";
    for (const auto& [name, content] : earlier) Put(name, content);
    if (row.fault == Fault::DiskFull) Put("FILLER", std::string(40 * 1024, 'x'));

    const std::string recording = binary ? "\x01\x02" + kRecorded : kRecorded;
    std::vector<ScenarioStep> steps = {
        SendWhenOpen(peer1, recording),
        When(
            // The recording is under way; for Esc every byte was taken
            // (the count shows them all, or the loop took the last LF).
            [this, binary, esc = row.fault == Fault::Esc,
             count = "#40|" + std::to_string(recording.size())] {
              if (!peer1.toUart.empty() || Port(0).rxCount != 0) return false;
              if (!esc) return ScreenHas(binary ? "#39|" : "N20 G1 Y2");
              return binary ? ScreenHas(count)
                            : ScreenHas("N20 G1 Y2") && Transfer.CurrentChar == '\n';
            },
            [&] { Inject(row.fault); }),
    };
    if (row.fault == Fault::RingOverflow) {
      // The program stalls while the burst arrives: the ring overflows.
      steps.push_back(When([] { return true; }, [] { ManualClockAdvanceNs(2'000'000'000ull); }));
    }
    if (row.box[0] != '\0') {
      // The key that closes the box (the handler drops keys typed before
      // it waits); after a line error the operation waits again.
      steps.push_back(OnScreen(row.box, [] {}));
      steps.push_back(KeyAfter(kSpace, 100));
      if (row.fault != Fault::DiskFull) steps.push_back(KeyAfter(kEsc, 300));
    } else if (binary) {
      // Esc ended the recording: an existing name is refused unconfirmed,
      // then another is given.
      TypeLine(steps, "DATA", "#37|");
      TypeLine(steps, "NEW", "#15|");
    } else {
      steps.push_back(KeyAfter(kEsc, 500));  // saved: leave the waiting
    }
    ScenarioInstall(std::move(steps));
    if (binary) {
      ReceiveBinaryFile();
    } else {
      ReceiveAsciiFile();
    }
    EXPECT_TRUE(ScenarioDone()) << row.name << " binary " << binary << "\n" << ScreenDumpText();
    EXPECT_FALSE(Port(0).IsOpen()) << row.name;

    // What the operator saw.
    const bool boxShown =
        row.box[0] != '\0' && ScreensWith(row.box) >= 1 && ScreensWith("#12|") >= 1;
    if (row.box[0] != '\0') {
      out.seen = boxShown ? std::string("box \"") + row.box + "\" over #12|, a key" : "no box";
    }

    // Where the earlier versions must be: moved up one by a saved text
    // program, else where they were.
    const bool savedText = !binary && row.fault == Fault::Esc;
    const bool savedBinary = binary && row.fault == Fault::Esc;
    std::map<std::string, std::string> expected = earlier;
    if (savedText) {
      expected = {{"1234.LI1", earlier["1234.LIS"]}, {"1234.LI2", earlier["1234.LI1"]}};
    }
    for (const auto& [name, content] : expected)
      if (!Has(name) || At(name) != content) ++out.damaged;

    // The recording: saved with what came, or reported.
    if (savedText) {
      const bool ok = Has("1234.LIS") && At("1234.LIS") == kRecorded;
      out.lost = ok ? 0 : 1;
      out.seen =
          ok ? "saved as 1234.LIS, versions moved up" : "not saved: " + Visible(At("1234.LIS"));
    } else if (savedBinary) {
      const bool ok = Has("NEW.BIN") && At("NEW.BIN") == recording && ScreensWith("#15|") >= 1;
      out.lost = ok ? 0 : 1;
      out.seen = ok ? "#15| for DATA, saved as NEW.BIN" : "not saved: " + Visible(At("NEW.BIN"));
    } else {
      out.lost = boxShown ? 0 : 1;
    }
    for (const std::string& n : RowNames()) out.onDisk += (out.onDisk.empty() ? "" : " ") + n;
    std::vector<std::string> want;
    for (const auto& [name, content] : expected) want.push_back(name);
    if (savedText) want.push_back("1234.LIS");
    if (savedBinary) want.push_back("NEW.BIN");
    if (row.fault == Fault::DiskFull) want.push_back("FILLER");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(RowNames(), want) << row.name << " binary " << binary;
    return out;
  }
};

TEST_F(ReceptionFaults, NoProgramIsLostAndNoVersionDamagedWhateverEndsTheReception) {
  std::printf("%-7s %-16s %-48s %-4s %-7s %s\n", "recv", "fault", "the operator sees", "lost",
              "damaged", "on disk afterwards");
  int lost = 0, damaged = 0, rows = 0;
  for (bool binary : {false, true}) {
    for (const FaultRow& row : kRows) {
      const Outcome o = RunRow(row, binary);
      std::printf("%-7s %-16s %-48s %-4s %-7s %s\n", binary ? "binary" : "text", row.name,
                  o.seen.c_str(), o.skipped ? "-" : std::to_string(o.lost).c_str(),
                  o.skipped ? "-" : std::to_string(o.damaged).c_str(), o.onDisk.c_str());
      if (o.skipped) continue;
      ++rows;
      lost += o.lost;
      damaged += o.damaged;
      EXPECT_EQ(o.lost, 0) << row.name << " binary " << binary << ": " << o.seen;
      EXPECT_EQ(o.damaged, 0) << row.name << " binary " << binary << ": " << o.onDisk;
    }
  }
  std::printf("%d rows: %d programs lost (goal 0), %d versions damaged (goal 0)\n", rows, lost,
              damaged);
  std::fflush(stdout);
}

}  // namespace
}  // namespace lirvax::test
