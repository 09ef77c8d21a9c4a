// A test double of the file picker for the transfer tests (the picker has
// its own tests): each call plays the next scripted reply, filling the
// results the send operations read; with the script used up it returns
// with no name, as Esc does.
#pragma once

#include <string>
#include <vector>

namespace lirvax::test {

struct PickerReply {
  std::string pickedName;           // what PickedName holds ("" = Esc)
  std::vector<std::string> listed;  // places of PickerList / PickerFullName
  std::vector<bool> marked;         // PickerMarks, beside listed
  uint16_t fkey = 0;                // PickerFKey
  std::string dir;                  // PickerDir
  std::string spec = "*.NC";        // PickerSpec
};

struct PickerCall {
  std::string spec;
  std::string extra;
  bool interactive = false;
  bool multiSelect = false;
};

struct PickerScript {
  std::vector<PickerReply> replies;
  size_t next = 0;
  std::vector<PickerCall> calls;
};

PickerScript& ScriptedPicker();

}  // namespace lirvax::test
