// The real and the manual clock, and the BIOS tick count.
//
// The tick count starts from the local time of day the first time it is
// read after a clock is installed and then advances with monotonic time,
// as the BIOS count advanced with the timer interrupt: a step of the wall
// clock (daylight saving time, a time server's correction, an operator
// setting the date) neither closes a wait early nor stretches it. It still
// wraps to 0 after a day's worth of ticks, as the programs waiting on it
// expect at midnight.
#include "platform/host/clock.h"

#include <cerrno>
#include <ctime>

namespace lirvax {
namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kMsPerDay = 86'400'000;

uint64_t RealMonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

const tm& LocalPartsOf(time_t seconds);

void RealLocalTime(DateTime* out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const tm& parts = LocalPartsOf(ts.tv_sec);
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day = parts.tm_mday;
  out->dayOfWeek = parts.tm_wday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
  out->hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
}

// ppoll() with the time left until deadlineNs, to the nanosecond: at 57600
// baud a frame lasts 174 us, and a sleep rounded to whole milliseconds would
// let the transmitter run dry for most of every wait.
int RealSleepUntil(uint64_t deadlineNs, pollfd* fds, int count) {
  uint64_t now = RealMonotonicNs();
  timespec timeout{};
  timespec* wait = nullptr;
  if (deadlineNs != UINT64_MAX) {
    uint64_t left = deadlineNs > now ? deadlineNs - now : 0;
    timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000u);
    timeout.tv_nsec = static_cast<long>(left % 1'000'000'000u);
    wait = &timeout;
  }
  int ready = ppoll(fds, static_cast<nfds_t>(count), wait, nullptr);
  if (ready >= 0) return ready;
  // A signal (resize, termination) interrupted the wait: report it as a
  // wake-up so the caller looks at what the signal left behind.
  if (errno == EINTR) return 0;
  return ready;
}

const ClockOps kRealClock = {RealMonotonicNs, RealLocalTime, RealSleepUntil};

// The manual clock: a local time of day and a monotonic time that move
// together. The local time is kept as the calendar date plus nanoseconds
// since its midnight.
struct ManualClockState {
  uint64_t monotonicNs = 0;
  DateTime date;  // calendar part; time fields unused
  uint64_t nsSinceMidnight = 0;
};

// Where the tick count stands against monotonic time: the local time of day
// and the monotonic time of its first reading.
struct TickAnchor {
  bool set = false;
  uint64_t monotonicNs = 0;
  uint64_t nsOfDay = 0;
};

// Everything the clock keeps, started afresh by every ClockInstall.
struct ClockModule {
  ClockOps current = kRealClock;
  bool tickRead = false;
  TickAnchor tickAnchor;
  ManualClockState manual;
  // LocalPartsOf's last second and its local time.
  time_t cachedSeconds = -1;
  tm cachedParts{};
};
ClockModule theClock;

// The local time of a second of the real-time clock, worked out once per
// second: the tick count and the clock panel ask for it thousands of times
// a second while a transfer runs, and the conversion is costly. Zone
// changes (daylight saving time) fall on whole seconds.
const tm& LocalPartsOf(time_t seconds) {
  if (seconds != theClock.cachedSeconds) {
    localtime_r(&seconds, &theClock.cachedParts);
    theClock.cachedSeconds = seconds;
  }
  return theClock.cachedParts;
}

// Wake-ups for a change of the shown time come this long after it, so that
// the local time read then is past it for sure.
constexpr uint64_t kChangeMarginNs = 1'000'000;
constexpr uint64_t kHalfSecondNs = 500'000'000;

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

void NextDay(DateTime& d) {
  d.dayOfWeek = (d.dayOfWeek + 1) % 7;
  if (++d.day > DaysInMonth(d.year, d.month)) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
}

constexpr uint64_t kNsPerDay = kMsPerDay * kNsPerMs;

uint64_t NsOfDay(const DateTime& t) {
  uint64_t ms = ((static_cast<uint64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 +
                static_cast<uint64_t>(t.hundredths) * 10;
  return ms * kNsPerMs;
}

// Days from 1 January 1 of the proleptic Gregorian calendar, for comparing
// two manual dates.
int64_t DayNumber(const DateTime& d) {
  int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  int64_t m = d.month <= 2 ? d.month + 12 : d.month;
  return 365 * y + y / 4 - y / 100 + y / 400 + (153 * (m - 3) + 2) / 5 + d.day;
}

uint64_t ManualMonotonicNs() {
  return theClock.manual.monotonicNs;
}

void ManualLocalTime(DateTime* out) {
  *out = theClock.manual.date;
  uint64_t ms = theClock.manual.nsSinceMidnight / kNsPerMs;
  out->hundredths = static_cast<int>((ms % 1000) / 10);
  uint64_t s = ms / 1000;
  out->second = static_cast<int>(s % 60);
  out->minute = static_cast<int>((s / 60) % 60);
  out->hour = static_cast<int>(s / 3600);
}

int ManualSleepUntil(uint64_t deadlineNs, pollfd* fds, int count) {
  int ready = count > 0 ? poll(fds, static_cast<nfds_t>(count), 0) : 0;
  if (ready > 0) return ready;
  if (deadlineNs != UINT64_MAX && deadlineNs > theClock.manual.monotonicNs)
    ManualClockAdvanceNs(deadlineNs - theClock.manual.monotonicNs);
  return 0;
}

}  // namespace

void ClockInstall(const ClockOps& ops) {
  theClock = ClockModule{};
  theClock.current = ops;
}
const ClockOps& RealClock() {
  return kRealClock;
}

uint64_t ClockNowNs() {
  return theClock.current.monotonicNs();
}

DateTime ClockLocalTime() {
  DateTime t;
  theClock.current.localTime(&t);
  return t;
}

int ClockSleepUntil(uint64_t deadlineNs, pollfd* fds, int count) {
  return theClock.current.sleepUntil(deadlineNs, fds, count);
}

// Nanoseconds since local midnight: to the nanosecond from the real and the
// manual clock, to the hundredth from any other one.
uint64_t LocalNsOfDay() {
  if (theClock.current.localTime == RealLocalTime) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const tm& parts = LocalPartsOf(ts.tv_sec);
    uint64_t s =
        (static_cast<uint64_t>(parts.tm_hour) * 60 + static_cast<uint64_t>(parts.tm_min)) * 60 +
        static_cast<uint64_t>(parts.tm_sec);
    return s * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
  }
  if (theClock.current.localTime == ManualLocalTime) return theClock.manual.nsSinceMidnight;
  return NsOfDay(ClockLocalTime());
}

uint64_t ClockNextHalfSecondNs() {
  uint64_t now = ClockNowNs();
  uint64_t ns = LocalNsOfDay();
  return now + (kHalfSecondNs - ns % kHalfSecondNs) + kChangeMarginNs;
}

// Nanoseconds of the tick count's day: the local time of day at the
// anchor plus the monotonic time since, wrapped at a day.
uint64_t TickNsOfDay() {
  const uint64_t now = ClockNowNs();
  if (!theClock.tickAnchor.set) {
    theClock.tickAnchor.set = true;
    theClock.tickAnchor.monotonicNs = now;
    theClock.tickAnchor.nsOfDay = LocalNsOfDay() % kNsPerDay;
  }
  return (theClock.tickAnchor.nsOfDay + (now - theClock.tickAnchor.monotonicNs) % kNsPerDay) %
         kNsPerDay;
}

uint64_t ClockNextTickNs() {
  uint64_t now = ClockNowNs();
  uint64_t ns = TickNsOfDay();
  uint64_t ms = ns / kNsPerMs;
  uint64_t tick = ms * kTicksPerDay / kMsPerDay;
  // The first whole millisecond whose tick is the next one.
  uint64_t nextMs = ((tick + 1) * kMsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  return now + (nextMs * kNsPerMs - ns) + kChangeMarginNs;
}

bool ClockTakeTickRead() {
  bool was = theClock.tickRead;
  theClock.tickRead = false;
  return was;
}

uint32_t ClockTickCount() {
  theClock.tickRead = true;
  const uint64_t ms = TickNsOfDay() / kNsPerMs;
  return static_cast<uint32_t>(ms * kTicksPerDay / kMsPerDay);
}

void ManualClockInstall(const DateTime& start) {
  ClockInstall(ClockOps{ManualMonotonicNs, ManualLocalTime, ManualSleepUntil});
  theClock.manual.date = start;
  theClock.manual.nsSinceMidnight = NsOfDay(start) % kNsPerDay;
}

void ManualClockAdvanceNs(uint64_t ns) {
  theClock.manual.monotonicNs += ns;
  theClock.manual.nsSinceMidnight += ns;
  while (theClock.manual.nsSinceMidnight >= kNsPerDay) {
    theClock.manual.nsSinceMidnight -= kNsPerDay;
    NextDay(theClock.manual.date);
  }
}

void ManualClockStepLocal(const DateTime& now) {
  theClock.manual.date = now;
  theClock.manual.nsSinceMidnight = NsOfDay(now) % kNsPerDay;
}

void ManualClockSet(const DateTime& now) {
  int64_t days = DayNumber(now) - DayNumber(theClock.manual.date);
  int64_t deltaNs = days * static_cast<int64_t>(kNsPerDay) + static_cast<int64_t>(NsOfDay(now)) -
                    static_cast<int64_t>(theClock.manual.nsSinceMidnight);
  if (deltaNs > 0) theClock.manual.monotonicNs += static_cast<uint64_t>(deltaNs);
  theClock.manual.date = now;
  theClock.manual.nsSinceMidnight = NsOfDay(now) % kNsPerDay;
}

}  // namespace lirvax
