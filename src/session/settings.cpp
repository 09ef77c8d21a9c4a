// The settings record as built, and its layout checks.
#include "session/settings.h"

#include <cstddef>

#include "platform/terminal/cp437.h"

namespace lirvax {

namespace {

// Zeroes the whole field, leftovers behind the length included, then stores
// text, cut at the capacity. Usable at compile time, so that the record is
// constant initialised and lands in the executable's initialised data.
template <size_t N, size_t M>
constexpr void PutBuiltIn(CountedString<N>& field, const Cp437Text<M>& text) {
  field = CountedString<N>();
  field.length = static_cast<uint8_t>(text.length < N ? text.length : N);
  for (size_t i = 0; i < field.length; ++i) field.chars[i] = text.bytes[i];
}

// The value as built of every field but the Marker, written once: the record
// is made from it at compile time and SettingsReset puts it back at run
// time. The Marker stays out, so that no second copy of its bytes lands in
// the executable.
constexpr void PutBuiltInValues(SettingsRecord& s) {
  PutBuiltIn(s.ReceiveAsciiSpec, Cp437("*.LI*"));
  PutBuiltIn(s.ReceiveBinarySpec, Cp437("*.BIN"));
  s.MarkerPad = 0;
  s.PortNumber = 3;
  s.ReceiveRate = kRate9600;
  s.SendRate = kRate9600;
  s.ControlSignals = 2;
  s.BinaryTimeout = 8;
  PutBuiltIn(s.SendAsciiSpec, Cp437("*.*"));
  PutBuiltIn(s.SendBinarySpec, Cp437("*.*"));
  PutBuiltIn(s.ViewAsciiSpec, Cp437("*.LIS"));
  PutBuiltIn(s.ViewBinarySpec, Cp437("*.BIN"));
  PutBuiltIn(s.ExternalProgram, Cp437("EDIT"));
}

consteval SettingsRecord BuiltSettings() {
  SettingsRecord s;
  // The Marker is spelled only here: the executable must hold its 15 bytes
  // exactly once, in this record, so that the saving finds the right place.
  PutBuiltIn(s.Marker, Cp437("Zone à cloner "));
  PutBuiltInValues(s);
  return s;
}

}  // namespace

constinit SettingsRecord Settings = BuiltSettings();

// The image layout is what stored executables hold: check every offset.
constexpr size_t kImageBase = offsetof(SettingsRecord, Marker);
static_assert(offsetof(SettingsRecord, ReceiveAsciiSpec) == 0);
static_assert(offsetof(SettingsRecord, ReceiveBinarySpec) == 44);
static_assert(kImageBase == 88, "the reception specifications lie just in front of the Marker");
static_assert(offsetof(SettingsRecord, MarkerPad) - kImageBase == 15);
static_assert(offsetof(SettingsRecord, PortNumber) - kImageBase == 16);
static_assert(offsetof(SettingsRecord, ReceiveRate) - kImageBase == 18);
static_assert(offsetof(SettingsRecord, SendRate) - kImageBase == 20);
static_assert(offsetof(SettingsRecord, ControlSignals) - kImageBase == 22);
static_assert(offsetof(SettingsRecord, BinaryTimeout) - kImageBase == 24);
static_assert(offsetof(SettingsRecord, SendAsciiSpec) - kImageBase == 26);
static_assert(offsetof(SettingsRecord, SendBinarySpec) - kImageBase == 70);
static_assert(offsetof(SettingsRecord, ViewAsciiSpec) - kImageBase == 114);
static_assert(offsetof(SettingsRecord, ViewBinarySpec) - kImageBase == 158);
static_assert(offsetof(SettingsRecord, ExternalProgram) - kImageBase == 202);
static_assert(offsetof(SettingsRecord, ExternalProgram) + sizeof(CountedString<12>) - kImageBase ==
              kSettingsImageBytes);
static_assert(sizeof(CountedString<14>) == kSettingsMarkerBytes);
static_assert(sizeof(CountedString<43>) == 44 && sizeof(CountedString<12>) == 13);

namespace {

// The text of each offered rate: its figure from the driver's scale, then
// " Bauds", filled with blanks to 11 characters ("300 Bauds  ",
// "19200 Bauds").
constexpr size_t kRateTextLength = 11;
constexpr size_t kOfferedRates = kLastRateIndex - kFirstRateIndex + 1;

struct RateTextTable {
  uint8_t texts[kOfferedRates][kRateTextLength] = {};
};

consteval RateTextTable MakeRateTexts() {
  RateTextTable table;
  constexpr char kUnit[] = " Bauds";
  for (size_t row = 0; row < kOfferedRates; ++row) {
    uint8_t* text = table.texts[row];
    char digits[10] = {};
    size_t count = 0;
    for (uint32_t baud = kLineRates[kFirstRateIndex + row].baud; baud != 0; baud /= 10)
      digits[count++] = static_cast<char>('0' + baud % 10);
    size_t at = 0;
    while (count > 0) text[at++] = static_cast<uint8_t>(digits[--count]);
    for (size_t i = 0; kUnit[i] != 0; ++i) text[at++] = static_cast<uint8_t>(kUnit[i]);
    while (at < kRateTextLength) text[at++] = ' ';
  }
  return table;
}

constexpr RateTextTable kRateTexts = MakeRateTexts();

}  // namespace

TextView RateText(int16_t rateIndex) {
  if (rateIndex < kFirstRateIndex || rateIndex > kLastRateIndex) return TextView();
  return TextView(kRateTexts.texts[rateIndex - kFirstRateIndex], kRateTextLength);
}

void SettingsReset() {
  PutBuiltInValues(Settings);
}

}  // namespace lirvax
