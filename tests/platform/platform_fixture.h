// A clean host for each test: manual clock, null renderer, script keys, no
// devices, console and screen at their start (the machine's host part).
#pragma once

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "support/machine.h"

namespace lirvax {

class PlatformTest : public test::MachineTest<test::kHostPart> {
 protected:
  test::MachineOptions Options() const override {
    return {.clockStart = DateTime{1995, 3, 6, 1, 10, 0, 0, 0}};
  }
};

// One screen row as text (characters only).
inline std::string RowText(int row1) {
  std::string s;
  const uint8_t* cells = Screen().cells + (row1 - 1) * kScreenColumns * 2;
  for (int c = 0; c < kScreenColumns; ++c) s.push_back(static_cast<char>(cells[c * 2]));
  return s;
}

inline uint8_t AttrAt(int column1, int row1) {
  return Screen().cells[((row1 - 1) * kScreenColumns + (column1 - 1)) * 2 + 1];
}

}  // namespace lirvax
