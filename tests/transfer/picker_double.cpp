// Test double: the file picker as a script of replies (see picker_double.h).
#include "picker_double.h"

#include "console/file_picker.h"

namespace lirvax {

PickerState Picker;

// Also drops the scripted replies, their position and the recorded calls, so a test scripts its
// replies after this.
void PickerReset() {
  Picker = PickerState{};
  test::ScriptedPicker() = test::PickerScript{};
}

void FilePicker(TextView spec, TextView extra, bool interactive) {
  test::PickerScript& script = test::ScriptedPicker();
  // MultiSelect is no argument but shared state, so its value at the call is recorded too.
  script.calls.push_back({std::string(spec.AsStringView()), std::string(extra.AsStringView()),
                          interactive, Picker.MultiSelect});
  // Keeps its defaults once the replies are used up: no name and an empty list.
  test::PickerReply reply;
  if (script.next < script.replies.size()) reply = script.replies[script.next++];
  Picker.PickedName = TextView(reply.pickedName);
  Picker.PickerFKey = reply.fkey;
  Picker.PickerDir = TextView(reply.dir);
  Picker.PickerSpec = TextView(reply.spec);
  // Places from this count on keep what an earlier call put there.
  Picker.PickerCount = static_cast<uint16_t>(reply.listed.size());
  for (size_t i = 0; i < reply.listed.size(); ++i) {
    std::string cell = reply.listed[i];
    // Pads or cuts the name to the width of a list cell.
    cell.resize(kPickerCellName, ' ');
    Picker.PickerList[i] = TextView(cell);
    Picker.PickerFullName[i] = TextView(reply.listed[i]);
    // marked may be shorter than listed; places past its end are unmarked.
    Picker.PickerMarks[i] = i < reply.marked.size() && reply.marked[i];
  }
}

}  // namespace lirvax

namespace lirvax::test {

PickerScript& ScriptedPicker() {
  static PickerScript script;
  return script;
}

}  // namespace lirvax::test
