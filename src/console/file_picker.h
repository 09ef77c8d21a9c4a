// The file picker: a framed grid of five columns and eleven rows listing the
// files that match a specification (and an extra one), sorted by extension
// and then by name. In its interactive form the operator moves a highlight,
// types a name, changes the specification with F4 and, for the send
// operations, marks files with Space and F5; Enter returns the chosen name.
// The display-only form lists the files with the free disk space and returns.
//
// Linux names longer than 8.3 exist: the list keeps each place's full name
// beside the 13-character cell text, and PickedName is long enough to hold a
// folder and such a name, so a long name is listed, picked and opened by its
// full name; only its cell shows it cut. A name picked from the list is
// that full name padded with blanks to 13 characters (one blank after a
// longer name), so that what a caller writes after it stays apart.
//
// The list keeps at most 150 places; when more files match, the frame's
// total says how many of them are listed ("150 of 2000").
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace lirvax {

inline constexpr int kPickerPlaces = 150;
inline constexpr int kPickerPageCells = 55;
inline constexpr size_t kPickerCellName = 13;  // a list name padded with blanks
inline constexpr size_t kPickedNameCapacity = 255;
inline constexpr size_t kPickerDirCapacity = 32;
inline constexpr size_t kPickerSpecCapacity = 32;

// What one call of the picker hands back to its caller.
struct PickerResult {
  // Places 1 to PickerCount (indexes 0 to PickerCount - 1): the cell text,
  // the name padded with blanks to 13 characters (a longer name cut), and
  // the name as the file system has it, which is what opens the file.
  CountedString<kPickerCellName> PickerList[kPickerPlaces];
  CountedString<255> PickerFullName[kPickerPlaces];
  uint16_t PickerCount = 0;
  bool PickerMarks[kPickerPlaces] = {};
  // The chosen name; empty when nothing was chosen; "*" when the typed text
  // began with "*".
  CountedString<kPickedNameCapacity> PickedName;
  // Drive and directory part of the specification a name was last picked
  // from in the list, prefix of list names. A call in which no place is
  // picked hands back the one of the last call that picked one (even in an
  // earlier operation), as callers have always found it.
  CountedString<kPickerDirCapacity> PickerDir;
  // The specification in force when the picker returned, in upper case.
  CountedString<kPickerSpecCapacity> PickerSpec;
  // 1, 2 or 3 when the operator left with F1, F2 or F3; otherwise 0.
  uint16_t PickerFKey = 0;
};

// Shows the picker (see the header comment) and returns what was picked.
// The caller prepared the top of the screen: the full screen is the
// remembered window and the cursor stands at the start of the name field.
// multiSelect offers marking (the send operations).
[[nodiscard]] PickerResult FilePicker(TextView spec, TextView extra, bool interactive,
                                      bool multiSelect = false);

// The sort key of a 13-character list name: the three characters after its
// first "." and the name up to and including that dot padded to 9; without
// a dot, three blanks and the first 10 characters. So names without an
// extension come first, then by extension, then by name with the dot taking
// part (A-B.TXT, A.TXT, AB.TXT).
CountedString<13> SortKey(TextView listName);

// Forgets the folder last picked from (tests).
void PickerReset();

}  // namespace lirvax
