// The bring-up of the transfer tests: the machine (host on the manual
// clock, processor, UARTs with line peers on COM1 to COM4, BIOS, driver,
// toolkit), then the settings, the session, the message table with texts
// that name their number, the transfer state, the event handler registered,
// the file picker at its start, and a temporary folder for files that is
// the current directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"
#include "platform/uart/line_peer.h"
#include "serial/driver_service.h"
#include "serial/port_engine.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/machine.h"
#include "support/screen_dump.h"
#include "support/temp_folder.h"
#include "support/timed_keys.h"
#include "transfer/transfer_support.h"

namespace lirvax::test {

// The message table as the tests see it: message k reads "#k|", so a
// screen shows which message stands where.
inline std::string TestMessageText(int k) {
  return "#" + std::to_string(k) + "|";
}
inline void UseTestMessages() {
  for (int k = 1; k <= kMessageCount; ++k) Message(k) = TextView(TestMessageText(k));
}

class TransferTest : public MachineTest<kHostPart | kProcessorPart | kUartsPart | kBiosPart |
                                        kDriverPart | kToolkitPart> {
 protected:
  LinePeer& peer1 = machine.Peer(1);  // COM1 0x3F8 IRQ 4
  LinePeer& peer2 = machine.Peer(2);  // COM2 0x2F8 IRQ 3
  LinePeer& peer3 = machine.Peer(3);  // COM3 0x3E8 IRQ 4
  TempFolder tempFolder{"lirvax-tr-"};
  std::filesystem::path folder = tempFolder.path();

  MachineOptions Options() const override { return {.peerPorts = kAllComPorts}; }

  void SetUp() override {
    MachineTest::SetUp();
    SettingsReset();
    Settings.PortNumber = 1;
    Settings.SendRate = kRate57600;
    Settings.ControlSignals = 1;
    Settings.SendAsciiSpec = "*.*";
    PickerReset();
    SessionReset();
    Session.MenuChoice = 4;
    UseTestMessages();
    TransferStart();
    SerialSetEventHandler(FarCodeRegister(SerialEventHandler), &Transfer);
    ASSERT_EQ(DriverStatus, 0);
    ASSERT_TRUE(tempFolder.Made());
    ASSERT_TRUE(tempFolder.Enter());
  }

  void TearDown() override {
    MachineTest::TearDown();
    MessagesReset();
    SessionReset();
    DosSetOpenMode(OpenMode::ReadWrite);
    tempFolder.Leave();
  }

  PortState& Port(uint8_t index) { return SerialEngine().ports[index]; }
  // The header the operation drew: message k's text on row 2.
  static std::string HeaderShown() { return ScreenRowText(2); }

  static bool RunUntil(const std::function<bool()>& done, uint64_t maxMs = 2000) {
    return test::RunUntil(done, maxMs);
  }
  static void RunFor(uint64_t ms) { test::RunFor(ms); }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder / name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // Removes every file of the folder.
  void ClearFolder() { tempFolder.Empty(); }

  // The wire of peer1 with each byte checked for even parity in bit 7
  // (7 data bits, even parity) and the parity bit taken off.
  static std::string Wire7E1(const LinePeer& peer) {
    std::string out;
    for (size_t i = 0; i < peer.sent.size(); ++i) {
      const uint8_t b = peer.sent[i];
      EXPECT_EQ(std::popcount(b) % 2, 0)
          << "byte " << i << " (0x" << std::hex << int(b) << ") does not carry even parity";
      out.push_back(static_cast<char>(b & 0x7F));
    }
    return out;
  }
};

// Runs an action once, when model time reaches a moment: a file removed,
// cut short or made unreadable, or a line that vanishes, while the program
// runs.
class AtModelTime {
 public:
  AtModelTime(uint64_t atNs, std::function<void()> action)
      : atNs_(atNs), action_(std::move(action)) {
    HostDevice device;
    device.context = this;
    device.service = [](void* context, uint64_t nowNs) {
      auto* self = static_cast<AtModelTime*>(context);
      if (self->done_ || nowNs < self->atNs_) return false;
      self->done_ = true;
      self->action_();
      return true;
    };
    device.nextDeadlineNs = [](void* context) {
      auto* self = static_cast<AtModelTime*>(context);
      return self->done_ ? UINT64_MAX : self->atNs_;
    };
    device.pollFds = [](void*, pollfd*, int) { return 0; };
    handle_ = HostRegisterDevice(device);
  }
  ~AtModelTime() { HostUnregisterDevice(handle_); }
  AtModelTime(const AtModelTime&) = delete;
  AtModelTime& operator=(const AtModelTime&) = delete;
  bool Done() const { return done_; }

 private:
  uint64_t atNs_;
  std::function<void()> action_;
  bool done_ = false;
  int handle_ = -1;
};

// Printable form of wire bytes for failure messages.
inline std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "<LF>\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace lirvax::test
