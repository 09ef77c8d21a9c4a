// The file picker's decisions as pure functions over plain data: the key
// table of a key wait, the movement of the highlight and its normalisation,
// the completion of a typed name, the folder prefix of list names, the new
// specification read after F4, and the order of the list. file_picker.cpp
// draws, waits and opens files around them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/file_picker.h"
#include "platform/counted_string.h"
#include "platform/terminal/keyboard.h"

namespace lirvax {

// Longest text the operator can type into the name field.
inline constexpr size_t kPickerTypedLimit = 32;
// Longest specification line read after F4 (32 or more is refused).
inline constexpr size_t kPickerSpecLineLimit = 32;

// Where the highlight stands: highlight 0 = none, else the cell 1 to 55 of
// the page; pageStart = the number of list places before the first cell.
struct PickerPage {
  int highlight = 0;
  int pageStart = 0;
  bool operator==(const PickerPage&) const = default;
};

// h below 1 becomes 1; s below 1 becomes 0; s at least n becomes n - 1;
// when s + h exceeds n, h = n - s; when n is 0 both are 0.
PickerPage PickerNormalise(PickerPage page, int count);

// True for the scan codes that move the highlight (Home, Up, PgUp, Left,
// Right, End, Down, PgDn).
bool PickerIsMoveKey(uint8_t scan);

// Applies a movement key (or, with any other scan code, nothing) and then
// normalises, as after every movement key and F5.
PickerPage PickerMove(PickerPage page, uint8_t scan, int count);

// Upper case for a to z only, as the key wait and the specification use.
uint8_t PickerUpper(uint8_t c);

// Whether a key character (already upper-cased) joins a typed text of the
// given length: "*" only as the first character; A to Z, 0 to 9, codes
// 0x21 to 0x29 and \ . - _ : / while fewer than 32 are typed.
bool PickerAcceptsCharacter(uint8_t c, size_t typedLength);

// The name Enter makes of a non-empty typed text: when it holds no "." and
// the specification does, the specification's extension (from its first ".",
// at most 4 characters) is appended unless it holds a wildcard; a typed text
// beginning with "*" gives "*".
CountedString<255> PickerCompleteTyped(TextView typed, TextView spec);

// The drive and folder part of a specification, prefix of its list names:
// the specification cut to 32 characters and shortened from its end until
// it ends with a folder separator ("\" or "/"); when nothing is left and the
// second character is ":", the drive ("A:").
CountedString<kPickerDirCapacity> PickerDirOf(TextView spec);

// The pattern the list is built from: the specification with ".*" appended
// when it holds no ".".
CountedString<255> PickerPatternOf(TextView spec);

// The specification in upper case (a to z only).
CountedString<255> PickerUpperText(TextView text);

// The line read after F4, turned into what happens next.
struct PickerSpecLine {
  enum class Kind {
    Folder,   // ended with ":" or "\": the line followed by "*.*"
    Pattern,  // fewer than 32 characters: the line itself; the name is emptied
    TooLong,  // 32 characters: refused, the specification stays
  };
  Kind kind = Kind::Pattern;
  CountedString<255> spec;
};
PickerSpecLine PickerSpecFromLine(TextView line);

// Ordering of two list places (cell text and full name): by SortKey of the
// full name padded to 13 characters (the cell text for 8.3 names), then by
// the full name, so that duplicates end up side by side.
bool PickerPlaceBefore(TextView fullA, TextView fullB);

// The total written on the frame's bottom row from column 63: " Total n "
// when every matching name is listed; when the list was cut at its 150
// places, " n of found " (found: the distinct names that match), or
// " n/found " where that would run into the frame's corner at column 77.
// Never more than 14 characters.
CountedString<14> PickerTotalText(int listed, int64_t found);

// The name Enter returns for a list place: the folder and the place's full
// name, padded with blanks to 13 characters after the folder as list names
// are, and with at least one blank after a longer name, so that the text a
// caller writes after it stays apart from it.
CountedString<kPickedNameCapacity> PickerPlaceName(TextView folder, TextView fullName);

// One key wait's own state.
struct PickerWait {
  CountedString<kPickerTypedLimit> typed;
  PickerPage page;
  bool ended = false;    // the key wait has ended
  bool leave = true;     // the picker returns at the end of this key wait
  bool rebuild = false;  // the list must be built again (F4)
};

// What the caller of the key table must know to apply a key.
struct PickerKeyContext {
  int count = 0;  // list places
  bool multiSelect = false;
  bool pickedEmpty = true;  // PickedName is empty
  TextView spec;            // the specification, for the completion of Enter
};

// How PickedName changes after a key.
enum class PickedChange {
  Keep,
  Clear,
  Set,        // to PickerKeyEffect::picked (Enter on a typed text)
  FromPlace,  // to the name of the place under the highlight (empty if none)
};

// The side effects of one key, for the caller to carry out.
struct PickerKeyEffect {
  PickedChange picked = PickedChange::Keep;
  CountedString<255> pickedText;
  uint16_t fkey = 0;          // F1 to F3
  bool toggleMark = false;    // Space: the highlighted place
  bool invertMarks = false;   // F5 with marking: all 150 marks
  bool readNewSpec = false;   // F4
  bool clearInfoRow = false;  // the typed text has exactly one character now
};

// Applies one key of the key wait (an upper-cased character, or an extended
// key) to the wait's state, and says what else must change.
PickerKeyEffect PickerApplyKey(PickerWait& wait, KeyStroke key, const PickerKeyContext& context);

}  // namespace lirvax
