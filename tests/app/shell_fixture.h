// The machine as main() brings it up (host, processor, UARTs with in-process
// peers on every port, BIOS) with the toolkit: what the shell's start-up
// builds on. The shell's start-up installs the driver itself, so the driver
// gives its interrupts back before the machine stops.
#pragma once

#include "serial/driver_service.h"
#include "support/machine.h"
#include "support/screen_dump.h"
#include "support/timed_keys.h"

namespace lirvax::test {

class ShellFixture : public MachineTest<kPlatformMachine | kToolkitPart> {
 protected:
  void TearDown() override {
    SerialRemove();
    MachineTest::TearDown();
  }
};

}  // namespace lirvax::test
