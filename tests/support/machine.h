// One bring-up of the machine for in-process tests, in the order of the
// program's start-up (platform/machine.h, then the shell's own steps) and
// stopped in reverse. A test takes it whole or only the parts it needs:
//
//   kHostPart       the clock (manual, from MachineOptions::clockStart, or
//                   the real one), the host and the DOS services reset, the
//                   host started without a terminal, the null renderer, an
//                   empty key script, the key buffer, screen and console at
//                   their start
//   kProcessorPart  the processor (flag, vectors, real-mode memory) and the
//                   8259 at their power-on state
//   kUartsPart      the four UARTs on the I/O bus; the COM ports named in
//                   MachineOptions::peerPorts have their line on an
//                   in-process peer (Peer(n)), the others keep LIRVAX_COMn
//   kBiosPart       the host's BIOS on 0x10, 0x11, 0x14, 0x15 and its data
//                   area
//   kDriverPart     the serial driver on interrupt 0x14 over whatever holds
//                   it (the BIOS, or MachineOptions::serialServiceBefore),
//                   its engine, request and status at their start
//   kToolkitPart    the console toolkit
//   kMessagesPart   the settings as built, the session record at its start
//                   and the message catalogue as the start-up leaves it
//                   without a message file (defaults, then the finishing
//                   steps)
//
// Keys with timing (support/timed_keys.h) replace the key script once the
// host is up: TimedKeySourceInstall(...). Screens are read as text with
// support/screen_dump.h.
//
// The parts are a template argument so that a test binary links only the
// layers its parts need: a platform test that takes the host and the UARTs
// does not need the driver or the app. A fixture:
//
//   class SendTest : public test::MachineTest<test::kWholeMachine> {
//    protected:
//     test::MachineOptions Options() const override {
//       return {.peerPorts = test::kAllComPorts};
//     }
//   };
//   TEST_F(SendTest, ...) {
//     test::TimedKeySourceInstall({{Chr('1'), 20}});
//     ... machine.Peer(1).sent ... ScreenDumpText() ...
//   }
//
// Left out on purpose: the driver's exit hook. The driver chains it once per
// process (SerialDriverStart) while each test's host forgets it at its
// reset, so a bring-up that chained it would hold it in the first test only;
// a test of the exit hook calls SerialDriverStart itself. Stopping the
// driver closes the ports a test left open (waiting for their last
// characters, as a close does) and gives its interrupts back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "console/toolkit.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/pic.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/uart/line_peer.h"
#include "platform/uart/uart8250.h"
#include "serial/driver_service.h"
#include "serial/port_engine.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/screen_dump.h"
#include "support/timed_keys.h"

namespace lirvax::test {

enum MachinePart : unsigned {
  kHostPart = 1u << 0,
  kProcessorPart = 1u << 1,
  kUartsPart = 1u << 2,
  kBiosPart = 1u << 3,
  kDriverPart = 1u << 4,
  kToolkitPart = 1u << 5,
  kMessagesPart = 1u << 6,
};
using MachineParts = unsigned;

// What main() brings up before the shell's start-up (MachineStart).
inline constexpr MachineParts kPlatformMachine =
    kHostPart | kProcessorPart | kUartsPart | kBiosPart;
inline constexpr MachineParts kWholeMachine =
    kPlatformMachine | kDriverPart | kToolkitPart | kMessagesPart;

// peerPorts bits: bit n-1 for COMn.
inline constexpr uint8_t kPeerCom1 = 0x01;
inline constexpr uint8_t kPeerCom2 = 0x02;
inline constexpr uint8_t kPeerCom3 = 0x04;
inline constexpr uint8_t kPeerCom4 = 0x08;
inline constexpr uint8_t kAllComPorts = 0x0F;

// A Monday, 6 March 1995, 14:05:30.20.
inline DateTime SampleTime() {
  return DateTime{1995, 3, 6, 1, 14, 5, 30, 20};
}

struct MachineOptions {
  // The manual clock from this moment; false: the real clock.
  bool manualClock = true;
  DateTime clockStart = SampleTime();
  // The COM ports whose line is an in-process peer.
  uint8_t peerPorts = kAllComPorts;
  // With the driver part: installed on interrupt 0x14 before the driver
  // takes it (a test's recording holder); nullptr leaves what is there (the
  // BIOS's service with the BIOS part).
  InterruptVector serialServiceBefore = nullptr;
};

template <MachineParts Parts>
class Machine {
  static_assert((Parts & (kUartsPart | kBiosPart | kDriverPart)) == 0 ||
                    (Parts & (kHostPart | kProcessorPart)) == (kHostPart | kProcessorPart),
                "the UARTs, the BIOS and the driver run on the host and the processor");
  static_assert((Parts & kMessagesPart) == 0 || (Parts & kToolkitPart) != 0,
                "the messages' finishing steps fill the toolkit's texts");

 public:
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine() { Stop(); }

  // Brings the parts up in the start-up's order. A failure (the host does
  // not start) fails the test; what came up is still stopped by Stop.
  void Start(const MachineOptions& options = MachineOptions{}) {
    options_ = options;
    if constexpr ((Parts & kHostPart) != 0) {
      if (options.manualClock) ManualClockInstall(options.clockStart);
      HostReset();
      DosReset();
      RendererInstall(NullRenderer());
      ScriptKeySourceInstall({});
      KeyBufferClear();
      ScreenReset();
      ConsoleReset();
      started_ |= kHostPart;
      ASSERT_TRUE(HostStart(HostConfig{.useTerminal = false}));
    }
    if constexpr ((Parts & kProcessorPart) != 0) {
      CpuReset();
      PicReset();
      started_ |= kProcessorPart;
    }
    if constexpr ((Parts & kUartsPart) != 0) {
      UartInstallAll();
      for (int com = 1; com <= kComPorts; ++com) {
        if ((options.peerPorts & (1u << (com - 1))) == 0) continue;
        peers_[com - 1] = LinePeer{};
        UartSetBackend(com, CreatePeerBackend(&peers_[com - 1]));
      }
      started_ |= kUartsPart;
    }
    if constexpr ((Parts & kBiosPart) != 0) {
      BiosInstall();
      started_ |= kBiosPart;
    }
    if constexpr ((Parts & kDriverPart) != 0) {
      SerialEngineReset();
      if (options.serialServiceBefore != nullptr)
        SetVector(kSerialServiceInterrupt, options.serialServiceBefore);
      ServiceNumber = kSerialServiceInterrupt;
      SecondaryInterrupt = 0;
      DriverRequest = Registers{};
      DriverStatus = 0;
      SerialInstall();
      started_ |= kDriverPart;
    }
    if constexpr ((Parts & kToolkitPart) != 0) {
      ToolkitStart();
      started_ |= kToolkitPart;
    }
    if constexpr ((Parts & kMessagesPart) != 0) {
      SettingsReset();
      SessionReset();
      MessagesReset();
      FinishMessages();
      started_ |= kMessagesPart;
    }
  }

  // Stops what Start brought up, in reverse. Safe to call twice.
  void Stop() {
    if constexpr ((Parts & kMessagesPart) != 0) {
      if (started_ & kMessagesPart) {
        MessagesReset();
        SessionReset();
        SettingsReset();
      }
    }
    if constexpr ((Parts & kDriverPart) != 0) {
      if (started_ & kDriverPart) {
        for (PortState& port : SerialEngine().ports) {
          if (!port.IsOpen()) continue;
          Registers close{};
          ClosePort(close, port);
        }
        SerialRemove();
      }
    }
    if constexpr ((Parts & kUartsPart) != 0) {
      // Every backend is closed and destroyed; the peers outlive them.
      if (started_ & kUartsPart) UartRemoveAll();
    }
    if constexpr ((Parts & kProcessorPart) != 0) {
      // The BIOS's vectors and data area go with the processor's reset.
      if (started_ & kProcessorPart) {
        CpuReset();
        PicReset();
      }
    }
    if constexpr ((Parts & kHostPart) != 0) {
      if (started_ & kHostPart) {
        HostStop();
        HostReset();
        KeySourceInstall(NoKeySource());
        if (options_.manualClock) ClockInstall(RealClock());
      }
    }
    started_ = 0;
  }

  // The in-process peer on COMn's line (1 to 4; meaningful for the ports
  // in peerPorts).
  LinePeer& Peer(int com) { return peers_[com - 1]; }
  const MachineOptions& options() const { return options_; }

 private:
  MachineOptions options_;
  LinePeer peers_[kComPorts];
  MachineParts started_ = 0;
};

// A gtest fixture over the machine: Start in SetUp with Options(), Stop in
// TearDown. A fixture with steps of its own calls these first or last.
template <MachineParts Parts>
class MachineTest : public ::testing::Test {
 protected:
  virtual MachineOptions Options() const { return MachineOptions{}; }
  void SetUp() override { machine.Start(Options()); }
  void TearDown() override { machine.Stop(); }

  Machine<Parts> machine;
};

// Gives the host turns (model time moves on the manual clock) until done()
// or maxMs of model time have passed; returns done().
inline bool RunUntil(const std::function<bool()>& done, uint64_t maxMs = 2000) {
  const uint64_t deadline = ClockNowNs() + maxMs * 1000000ull;
  while (!done()) {
    if (ClockNowNs() >= deadline) return false;
    HostPoll();
  }
  return true;
}
// Gives the host turns for ms of model time.
inline void RunFor(uint64_t ms) {
  const uint64_t deadline = ClockNowNs() + ms * 1000000ull;
  while (ClockNowNs() < deadline) HostPoll();
}

}  // namespace lirvax::test
