// A host for in-process tests of the console and the shell: the machine's
// host part (no terminal, the null renderer, a manual clock at a Monday
// afternoon, script keys) and the toolkit, started in order and stopped in
// reverse. Keys with timing and screen dumps come with it.
#pragma once

#include "support/machine.h"
#include "support/screen_dump.h"
#include "support/timed_keys.h"

namespace lirvax::test {

class HostFixture : public MachineTest<kHostPart | kToolkitPart> {};

}  // namespace lirvax::test
