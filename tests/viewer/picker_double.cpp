// The scripted picker of the viewer tests (see picker_double.h).
#include "picker_double.h"

#include <gtest/gtest.h>

#include "console/file_picker.h"

namespace lirvax {

PickerState Picker;

void FilePicker(TextView spec, TextView extra, bool interactive) {
  test::PickerDoubleState& s = test::PickerDouble();
  EXPECT_TRUE(interactive) << "the viewers use the interactive picker";
  s.specsGiven.emplace_back(spec.AsStringView());
  s.extrasGiven.emplace_back(extra.AsStringView());
  test::PickerAnswer answer;  // past the script: leave without a file
  if (s.next < s.answers.size()) answer = s.answers[s.next++];
  Picker.PickedName = TextView(answer.pickedName);
  Picker.PickerFKey = answer.fKey;
  Picker.PickerSpec = answer.finalSpec.empty() ? spec : TextView(answer.finalSpec);
}

namespace test {

PickerDoubleState& PickerDouble() {
  static PickerDoubleState state;
  return state;
}

void PickerDoubleScript(std::vector<PickerAnswer> answers) {
  PickerDouble() = PickerDoubleState{std::move(answers), 0, {}, {}};
}

}  // namespace test
}  // namespace lirvax
