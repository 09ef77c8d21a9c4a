// A scripted stand-in for the file picker in the viewer tests: each call
// takes the next scripted answer (the name picked and the function key it
// came back with) and records the specification it was given. The picker's
// own tests cover the picker; the viewers only need its results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lirvax::test {

struct PickerAnswer {
  std::string pickedName;  // empty: the operator left without a file
  uint16_t fKey = 0;
  std::string finalSpec;  // the specification in force at return; empty: the one given
};

struct PickerDoubleState {
  std::vector<PickerAnswer> answers;
  size_t next = 0;
  std::vector<std::string> specsGiven;
  std::vector<std::string> extrasGiven;
};

PickerDoubleState& PickerDouble();
// Forgets every answer and call; the next calls answer from answers.
void PickerDoubleScript(std::vector<PickerAnswer> answers);

}  // namespace lirvax::test
