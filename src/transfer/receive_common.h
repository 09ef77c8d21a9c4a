// What the two receptions share: the port opened for receiving, the
// directory listing, the report of a disk error, and the prompt that names
// a recorded file.
//
// A recording is never lost and never replaces a file unasked: the prompt
// repeats until the reception file has been renamed to a name the operator
// gave, and a rename never replaces an existing file; only the same name
// given twice in a row (the confirmation message 16 asks for) deletes the
// file of that name first. A name that is the reception file itself is
// refused as incorrect (renaming it onto itself, or deleting "the existing
// file" of that name, would lose the recording). The confirmation deletes
// only after a refusal because a file of that name exists; a name on
// another file system is reached by a copy that never replaces a file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_string.h"
#include "platform/dos/dos.h"

namespace lirvax {

// Opens Settings.PortNumber for receiving: 8 data bits, no parity, 1 stop
// bit at Settings.ReceiveRate, all 8192 bytes of both transfer buffers;
// DTR and RTS rise. A port that does not open is reported (false).
[[nodiscard]] bool OpenReceivePort();

// Flow control of a reception from the number of characters waiting: held
// (the sender told to stop) at the high mark, released at the low one. A
// text reception drops DTR and RTS, a binary one RTS only (dtrToo false).
// held is the reception's own state, changed with the lines.
void ApplyReceiveFlowControl(bool& held, uint16_t waiting, bool dtrToo);

// The listing of the files of spec (display-only picker), shown again while
// the picker returns with a function key. The full screen is the window
// afterwards.
void ShowReceiveListing(TextView spec);

// After a failed create or write of a reception file: a box naming the
// error over message 12 (message 72 for a full disk, 73 for a
// write-protected one, "IO Error # n" otherwise), the port closed, a key
// awaited, the box closed.
void ReportDiskError(DosError error);

// How the prompt of each reception looks.
struct NamePromptLayout {
  int16_t row = 6;             // the prompt's row (full screen)
  bool bellEachPrompt = true;  // a bell with every prompt, else one before the first
  TextView defaultExtension;   // ".LIS" or ".BIN"
};

// Asks for names until receptionFile has been renamed to one (see the
// header comment); returns the name it was saved under. Unattended, it
// asks nothing: SaveUnderStampedName.
CountedString<32> NameReceivedFile(TextView receptionFile, const NamePromptLayout& layout);

// At the start of a reception: a reception file that holds data was left
// by an earlier run (ended while its recording waited for a name) and the
// next recording would empty it. It is renamed to the reception file's
// name with the date and time ("RECORD-20261225-153000.LIS", then "-1",
// "-2", ... while such a file exists), never replacing one, and a box
// names it until a key. False (after a box with the error) when it cannot
// be moved aside: the reception must not start.
[[nodiscard]] bool KeepLeftoverReceptionFile(TextView receptionFile);

// The reception file's name with the date and time, "RECORD.LIS" becoming
// "RECORD-20261225-153000.LIS" (then "-1", "-2", ... while such a file
// exists): receptionFile is renamed to it, never replacing a file, and
// kept holds it. The rename's error otherwise.
[[nodiscard]] DosError MoveToStampedName(TextView receptionFile, std::string& kept);
// Unattended (a command, console/toolkit.h), where the operator would be
// asked: receptionFile saved under its stamped name, which it returns; a
// name that cannot be given is reported as a disk failure (and the name
// returned is empty).
CountedString<32> SaveUnderStampedName(TextView receptionFile);

// True when name and receptionFile are the same file on disk.
bool SameFileAs(TextView name, TextView receptionFile);

}  // namespace lirvax
