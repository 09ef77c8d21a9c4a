// The rules of the receptions as pure functions over plain data: how a
// received character is translated, which name a recorded text program
// takes from its first line, how the nine earlier versions of a program
// move up, when the machine is held and released, how the binary sender
// tells a machine that stopped reading at a filler tail, and when a binary
// reception has been silent long enough. The operations (receive_ascii.h,
// binary_transfer.h) do the reading, drawing and waiting around them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/counted_string.h"

namespace lirvax {

inline constexpr uint8_t kProgramStart = '%';
inline constexpr uint8_t kProgramEnd = 0x13;  // DC3

// --- text reception: characters ---

// What one received byte becomes. The machine often sends 7 data bits with
// a parity bit that an 8-bit receiver sees as bit 7: '%' with its parity
// bit (0xA5) is still the program start, DC3 with it (0x93) the end, and
// every other byte from 0x80 loses bit 7 (0x80 becomes NUL, which is never
// stored).
struct ReceivedChar {
  uint8_t ch = 0;
  bool startsProgram = false;  // '%': recording starts here if it has not
  bool endsProgram = false;    // DC3: the program is complete
};
ReceivedChar TranslateReceived(uint8_t byte);

// --- text reception: the name of a recorded program ---

inline constexpr size_t kFirstLineCapacity = 80;
inline constexpr size_t kProgramNameLength = 9;

// The first line of a recorded file as the naming reads it back: its bytes
// up to the first CR, at most 80.
CountedString<kFirstLineCapacity> FirstLineOf(const uint8_t* data, size_t size);

// True for the characters a derived name may hold as they are.
bool IsProgramNameCharacter(uint8_t c);

// The program's name from the first line: the at most 9 characters after
// the first '%', cut before the first LF, without leading and trailing
// blanks, every character that may not stand in a name (the blank and '.'
// included) turned into '_'. Empty when the line has no '%', when nothing
// but blanks follows it, or when the name is that of the reception file
// itself ("RECORD"), which could not be renamed onto itself: the operator
// is asked for a name instead.
CountedString<kProgramNameLength> ProgramNameOf(TextView firstLine);

// --- text reception: versions ---

inline constexpr int kVersionsKept = 9;

// One step of moving the versions of a program up one place: delete `from`
// (to empty) or rename `from` to `to`. Renames never replace a file, so a
// missing version simply is not moved and a step that cannot be done
// leaves both files alone.
struct VersionStep {
  CountedString<32> from;
  CountedString<32> to;  // empty: delete from
};
// For the name N: delete N.LI9; rename N.LI8 to N.LI9, ... N.LI1 to N.LI2;
// N.LIS to N.LI1; then the reception file to N.LIS (the last step, whose
// result alone says whether the program was saved).
std::array<VersionStep, kVersionsKept + 2> VersionSteps(TextView name, TextView receptionFile);

// --- the name prompt ---

// One answer of the name prompt, as the prompt acts on it.
struct PromptAnswer {
  bool askAgain = false;      // nothing usable was typed
  CountedString<32> name;     // the name to rename the reception file to
  bool replaceFirst = false;  // the same name twice in a row: the operator
                              // confirmed that the existing file goes
};
// entered: what the line editor holds; previous: the name tried just
// before (with its extension); defaultExtension: ".LIS" or ".BIN",
// appended when the name holds no '.'.
PromptAnswer ReadPromptAnswer(TextView entered, TextView previous, TextView defaultExtension);

// True when name names the reception file (letters compared without regard
// to case, as the file system resolves names): renaming the recording onto
// itself, or deleting "the existing file" of that name, would lose it.
bool NamesReceptionFile(TextView name, TextView receptionFile);

// The box a failed rename of the prompt shows: message 14 (path not
// found), message 15 over 16 (a file of that name exists), or the text
// "IO Error # n   " (messageFirst 0).
struct RenameFailureBox {
  int messageFirst = 0;
  int messageSecond = 0;
  CountedString<30> text;
};
RenameFailureBox RenameFailure(int dosError);

// --- flow control of both receptions ---

inline constexpr uint16_t kReceiveRingBytes = 8192;
// 60 % and 20 % of the receive ring: held from 4916 waiting characters,
// released at 1638 or fewer.
inline constexpr uint16_t kHoldAtWaiting = 4916;
inline constexpr uint16_t kReleaseAtWaiting = 1638;

enum class FlowChange { None, Hold, Release };
FlowChange FlowControl(bool held, uint16_t waiting);

// --- binary sending: end of data ---

// A time-out with at most this many bytes left (the one being offered
// included) may mean that the machine stopped reading at a filler tail.
inline constexpr int32_t kEndOfDataWindow = 402;

// True when every byte of data[0, size) is NUL or LF.
bool OnlyFiller(const uint8_t* data, size_t size);

// How many bytes of the next block belong to the file after the current
// byte: bytesLeft counts the current byte; unsentInBlock is the number of
// bytes of the current block after it.
int32_t LookAheadBytes(int32_t bytesLeft, int32_t unsentInBlock);

// --- binary reception: the silence time-out ---

// 18 ticks per second of the setting; the silence must exceed it.
int32_t BinaryTimeoutTicks(int16_t seconds);
bool SilenceEnds(int32_t silentTicks, int32_t timeoutTicks);

}  // namespace lirvax
