// The date and time panel of the main screen. The menu redraws it on every
// pass, so the colon of the time blinks once a second.
#include <string>

#include "console/toolkit.h"
#include "platform/host/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/cp437.h"

namespace lirvax {

namespace {

constexpr size_t kDayListMinimum = 27;  // seven names of 3 and six separators

constexpr auto kClockDateLead = Cp437("║ ");
constexpr auto kClockTimeLead = Cp437("║     ");
constexpr auto kClockBottom = Cp437("╚════════════════");
static_assert(kClockBottom.length == 17);

void AppendTwoDigits(CountedString<12>& text, int value) {
  text.Append(static_cast<uint8_t>('0' + (value / 10) % 10));
  text.Append(static_cast<uint8_t>('0' + value % 10));
}

}  // namespace

void SetDayNames(TextView list) {
  if (list.length < kDayListMinimum) return;
  for (int i = 0; i < kDayNameCount; ++i) Toolkit.DayNames[i] = TextView(list.data + 4 * i, 3);
}

void UpdateDate() {
  const DateTime now = ClockLocalTime();
  CountedString<12> text;
  const int dow = (now.dayOfWeek >= 0 && now.dayOfWeek < kDayNameCount) ? now.dayOfWeek : 0;
  text.Append(Toolkit.DayNames[dow].View());
  text.Append(' ');
  AppendTwoDigits(text, now.day);
  text.Append('/');
  AppendTwoDigits(text, now.month);
  text.Append('/');
  // The third and fourth characters of the year in decimal.
  const std::string year = std::to_string(now.year);
  if (year.size() >= 3) text.Append(static_cast<uint8_t>(year[2]));
  if (year.size() >= 4) text.Append(static_cast<uint8_t>(year[3]));
  Toolkit.DateText = text;
}

void UpdateTime() {
  const DateTime now = ClockLocalTime();
  CountedString<12> text;
  AppendTwoDigits(text, now.hour);
  text.Append(now.hundredths < 50 ? ':' : ' ');
  AppendTwoDigits(text, now.minute);
  Toolkit.TimeText = text;
  if (now.hour == 0 && now.minute == 0 && now.second == 0) UpdateDate();
}

void DrawClock() {
  SaveCursor();
  ConsoleGotoXY(64, 1);
  UpdateDate();
  ConsoleWrite(kClockDateLead);
  ConsoleWrite(Toolkit.DateText);
  ConsoleClearEol();
  ConsoleGotoXY(64, 2);
  UpdateTime();
  ConsoleWrite(kClockTimeLead);
  ConsoleWrite(Toolkit.TimeText);
  ConsoleClearEol();
  ConsoleGotoXY(64, 3);
  ConsoleWrite(kClockBottom);
  RestoreCursor();
}

}  // namespace lirvax
