// Time for lirvax: date and time of day, the BIOS tick count, and the
// monotonic time that paces the serial model and every wait.
//
// The clock is a seam: the real clock reads CLOCK_MONOTONIC and local time;
// the manual clock (tests) holds a settable time that only moves when a test
// advances it or when the host's idle sleep would wait (it then jumps to the
// wake-up time instead of sleeping), so tests run fast and repeatably.
#pragma once

#include <poll.h>

#include <cstdint>

namespace lirvax {

// Local calendar time as DOS reports it.
struct DateTime {
  int year = 1980;    // full year, e.g. 1995
  int month = 1;      // 1 to 12
  int day = 1;        // 1 to 31
  int dayOfWeek = 2;  // 0 = Sunday
  int hour = 0;       // 0 to 23
  int minute = 0;
  int second = 0;
  int hundredths = 0;  // 0 to 99
};

// The clock seam. Installed with ClockInstall; the real clock is the default.
struct ClockOps {
  // Monotonic nanoseconds (any origin).
  uint64_t (*monotonicNs)();
  // Local date and time of day.
  void (*localTime)(DateTime* out);
  // Waits until deadlineNs (monotonic) or until one of fds is ready. Returns
  // the number of ready fds (poll's result, 0 on time-out). The manual clock
  // polls fds without waiting and, when none is ready, advances its time to
  // deadlineNs.
  int (*sleepUntil)(uint64_t deadlineNs, pollfd* fds, int count);
};

// Installs ops. Everything the clock kept (the tick count's anchor, a
// pending tick read, the manual clock's time, the local time of the last
// second) starts afresh.
void ClockInstall(const ClockOps& ops);
const ClockOps& RealClock();

uint64_t ClockNowNs();
DateTime ClockLocalTime();
// The installed clock's sleepUntil (the host's idle sleep goes through it).
int ClockSleepUntil(uint64_t deadlineNs, pollfd* fds, int count);

// BIOS tick count: 18.2 ticks a second (0 to 0x1800AF), wrapping to 0 after
// a day's worth. It starts at the local time of day when first read after
// ClockInstall (or ManualClockInstall) and then follows monotonic time, so a
// step of the wall clock does not move it: only time that passed does.
uint32_t ClockTickCount();
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

// When the time shown can next change, for the host's idle sleep: the
// monotonic time just after the local time of day next reaches a whole or
// a half second (a clock that shows the seconds' halves, the minute or the
// date changes only there), and just after the tick count next moves.
uint64_t ClockNextHalfSecondNs();
uint64_t ClockNextTickNs();
// Whether the tick count was read since the previous call: a program that
// reads it may be waiting for it to move, so the idle sleep ends at the
// next tick then.
bool ClockTakeTickRead();

// The manual clock for tests. ManualClockInstall installs it at the given
// local time with monotonic time 0; the setters move both together.
void ManualClockInstall(const DateTime& start);
void ManualClockAdvanceNs(uint64_t ns);
void ManualClockSet(const DateTime& now);  // monotonic time moves forward by the difference, or not
                                           // at all if earlier
// A step of the local time alone (daylight saving time, a correction of the
// wall clock): monotonic time does not move.
void ManualClockStepLocal(const DateTime& now);

}  // namespace lirvax
