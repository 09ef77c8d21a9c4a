// The settings record as built, and its layout checks.
#include "config/settings.h"

#include <cstddef>

#include "platform/cp437.h"

namespace lirvax {

namespace {

// A CountedString filled at compile time, so that the record is constant
// initialised and lands in the executable's initialised data.
template <size_t N, size_t M>
consteval CountedString<N> Counted(const Cp437Text<M>& text) {
  CountedString<N> out;
  out.length = static_cast<uint8_t>(text.length);
  for (size_t i = 0; i < text.length && i < N; ++i) out.chars[i] = text.bytes[i];
  return out;
}

consteval SettingsRecord BuiltSettings() {
  SettingsRecord s;
  s.ReceiveAsciiSpec = Counted<43>(Cp437("*.LI*"));
  s.ReceiveBinarySpec = Counted<43>(Cp437("*.BIN"));
  // The Marker is spelled only here: the executable must hold its 15 bytes
  // exactly once, in this record, so that the saving finds the right place.
  s.Marker = Counted<14>(Cp437("Zone à cloner "));
  s.MarkerPad = 0;
  s.PortNumber = 3;
  s.ReceiveRate = 7;
  s.SendRate = 7;
  s.ControlSignals = 2;
  s.BinaryTimeout = 8;
  s.SendAsciiSpec = Counted<43>(Cp437("*.*"));
  s.SendBinarySpec = Counted<43>(Cp437("*.*"));
  s.ViewAsciiSpec = Counted<43>(Cp437("*.LIS"));
  s.ViewBinarySpec = Counted<43>(Cp437("*.BIN"));
  s.ExternalProgram = Counted<12>(Cp437("EDIT"));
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

constexpr auto kRateTexts = Cp437(
    "300 Bauds  600 Bauds  1200 Bauds 2400 Bauds 4800 Bauds 9600 Bauds "
    "19200 Bauds28800 Bauds38400 Bauds57600 Bauds");
constexpr size_t kRateTextLength = 11;
static_assert(kRateTexts.length == kRateTextLength * (kLastRateIndex - kFirstRateIndex + 1));

constexpr long kRateBauds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600};

}  // namespace

TextView RateText(int16_t rateIndex) {
  if (rateIndex < kFirstRateIndex || rateIndex > kLastRateIndex) return TextView();
  return TextView(kRateTexts.bytes + (rateIndex - kFirstRateIndex) * kRateTextLength,
                  kRateTextLength);
}

long RateBaud(int16_t rateIndex) {
  if (rateIndex < kFirstRateIndex || rateIndex > kLastRateIndex) return 0;
  return kRateBauds[rateIndex - kFirstRateIndex];
}

namespace {
// Zeroes the whole field, leftovers behind the length included, then stores
// text.
template <size_t N>
void ResetField(CountedString<N>& field, const char* text) {
  field = CountedString<N>();
  field = text;
}
}  // namespace

void SettingsReset() {
  // Field by field: a whole built record would put a second copy of the
  // Marker into the executable. The Marker itself never changes.
  ResetField(Settings.ReceiveAsciiSpec, "*.LI*");
  ResetField(Settings.ReceiveBinarySpec, "*.BIN");
  Settings.MarkerPad = 0;
  Settings.PortNumber = 3;
  Settings.ReceiveRate = 7;
  Settings.SendRate = 7;
  Settings.ControlSignals = 2;
  Settings.BinaryTimeout = 8;
  ResetField(Settings.SendAsciiSpec, "*.*");
  ResetField(Settings.SendBinarySpec, "*.*");
  ResetField(Settings.ViewAsciiSpec, "*.LIS");
  ResetField(Settings.ViewBinarySpec, "*.BIN");
  ResetField(Settings.ExternalProgram, "EDIT");
}

}  // namespace lirvax
