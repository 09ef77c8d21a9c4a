// A clean host for each test: manual clock, null renderer, script keys, no
// devices, console and screen at their start.
#pragma once

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace lirvax {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostReset();
    ManualClockInstall(DateTime{1995, 3, 6, 1, 10, 0, 0, 0});
    RendererInstall(NullRenderer());
    ScriptKeySourceInstall({});
    KeyBufferClear();
    ScreenReset();
    ConsoleReset();
    ASSERT_TRUE(HostStart(HostConfig{false}));
  }
  void TearDown() override {
    HostStop();
    HostReset();
    ClockInstall(RealClock());
    KeySourceInstall(NoKeySource());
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
