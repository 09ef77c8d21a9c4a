// The persistent settings of lirvax, kept inside the program's own
// executable file.
//
// `Settings` is one fixed-layout record in the program's initialised data,
// so its bytes stand verbatim in the executable; the program starts with
// whatever values the file holds. The saved part, the 215-byte image, starts
// at the Marker's length byte; the two reception specifications in front of
// it are never saved. Every operation reads and writes the fields directly;
// nothing is validated at start-up.
//
// Numbers are 16-bit signed, little-endian; texts are CountedStrings in
// code page 437, and the bytes behind a text's length belong to the image
// and are saved as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/counted_string.h"
#include "serial/line_rates.h"

namespace lirvax {

inline constexpr size_t kSettingsImageBytes = 215;
inline constexpr size_t kSettingsMarkerBytes = 15;  // length byte included

// Rate indices (the serial driver's scale) the parameter screen offers, and
// their texts.
inline constexpr int16_t kFirstRateIndex = kRate300;
inline constexpr int16_t kLastRateIndex = kRate57600;

struct SettingsRecord {
  // In front of the image, read only, never saved.
  CountedString<43> ReceiveAsciiSpec;   // "*.LI*", shown by the text reception's picker
  CountedString<43> ReceiveBinarySpec;  // "*.BIN", shown by the binary reception's picker

  // The image: offsets below are from the Marker's length byte.
  CountedString<14> Marker;           // 0: identifies the record inside the executable
  uint8_t MarkerPad = 0;              // 15: nothing reads it
  int16_t PortNumber = 0;             // 16: 1 = COM1 ... 4 = COM4
  int16_t ReceiveRate = 0;            // 18: rate index, 2 to 11
  int16_t SendRate = 0;               // 20: rate index, 2 to 11
  int16_t ControlSignals = 0;         // 22: 2 = modem-signal checks on, else off
  int16_t BinaryTimeout = 0;          // 24: seconds of silence ending a binary reception
  CountedString<43> SendAsciiSpec;    // 26
  CountedString<43> SendBinarySpec;   // 70
  CountedString<43> ViewAsciiSpec;    // 114
  CountedString<43> ViewBinarySpec;   // 158
  CountedString<12> ExternalProgram;  // 202: run by menu entry 8

  // Start and length of the saved range (the Marker's length byte, 215).
  uint8_t* ImageStart() { return &Marker.length; }
  const uint8_t* ImageStart() const { return &Marker.length; }
};

extern SettingsRecord Settings;

// The text shown for a rate index, 11 characters ("9600 Bauds "); an empty
// text for an index outside 2 to 11.
TextView RateText(int16_t rateIndex);

// Puts every field back to its value as built (tests).
void SettingsReset();

}  // namespace lirvax
