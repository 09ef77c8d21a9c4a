// Pieces the line backends share: the monotonic time they pace reopening by,
// the modem-line tracker that turns level changes into the pulses the UART
// needs, the vanish-and-reopen state, and the per-kind constructors the
// factory calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line/line_backend.h"

namespace lirvax {

// CLOCK_MONOTONIC in nanoseconds. Backends pace their reopen attempts by real
// time, whatever clock the model runs on: a device comes back in real time.
uint64_t LineMonotonicNs();

// How long a vanished line waits between two attempts to open it again.
inline constexpr uint64_t kLineReopenIntervalNs = 1000000000ull;

// Lines a backend without modem lines shows while its other side is there.
inline constexpr uint8_t kLinePresentLines = kLineCts | kLineDsr | kLineDcd;

// Keeps the modem lines a backend reports and the lines that changed and
// changed back between two reports, so that a short pulse still sets the
// UART's delta bit although both reports show the same level.
struct ModemTracker {
  uint8_t lines = 0;
  uint8_t changedOnce = 0;
  uint8_t changedTwice = 0;

  void Set(uint8_t newLines) {
    uint8_t changed = static_cast<uint8_t>(lines ^ newLines);
    changedTwice |= changedOnce & changed;
    changedOnce |= changed;
    lines = newLines;
  }
  // A change the source reported while the level ended where it was.
  void AddPulse(uint8_t mask) {
    changedOnce |= mask;
    changedTwice |= mask;
  }
  LineModemState Take() {
    LineModemState state{lines, changedTwice};
    changedOnce = 0;
    changedTwice = 0;
    return state;
  }
  void Reset(uint8_t newLines) {
    lines = newLines;
    changedOnce = 0;
    changedTwice = 0;
  }
};

// The vanish state every reopening backend keeps: read returns -1 once when
// the line goes, then 0 while it is gone, trying to open it again about once
// a second.
struct VanishState {
  bool vanished = false;
  bool reported = false;
  uint64_t nextAttemptNs = 0;

  void Vanish() {
    if (vanished) return;
    vanished = true;
    reported = false;
    nextAttemptNs = LineMonotonicNs() + kLineReopenIntervalNs;
  }
  // True once per vanish: the read that must return -1.
  bool TakeReport() {
    if (!vanished || reported) return false;
    reported = true;
    return true;
  }
  // True when an attempt to reopen is due now (and schedules the next one).
  bool AttemptDue() {
    uint64_t now = LineMonotonicNs();
    if (now < nextAttemptNs) return false;
    nextAttemptNs = now + kLineReopenIntervalNs;
    return true;
  }
  void Clear() {
    vanished = false;
    reported = false;
  }
};

// "<what>: <strerror(error)>".
std::string LineErrorText(const std::string& what, int error);

// The backends, not opened yet. Each returns a record the factory hands out.
LineBackend* CreateTermiosBackend(const std::string& path);
LineBackend* CreateRfc2217Backend(const std::string& host, uint16_t port);
LineBackend* CreateTcpBackend(const std::string& host, uint16_t port);
LineBackend* CreatePtyBackend(const std::string& link);
LineBackend* CreateLoopbackBackend();

}  // namespace lirvax
