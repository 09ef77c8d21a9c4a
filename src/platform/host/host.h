// The host: start and stop of the terminal, the cooperative "catch up" that
// lets devices and interrupts run, the idle sleep, delays, exit hooks and the
// DOS busy flag.
//
// One thread. Whenever the program polls or reads the keyboard, reads the
// tick count, waits, or re-enables the interrupt flag, the host lets every
// registered device catch up with its backend and, while the interrupt flag
// is set, calls the vector of each pending, unmasked IRQ (HostCatchUp). When
// a poll finds that nothing at all has happened since the previous one (no
// key, no device activity, no screen change), it sleeps in one poll() on the
// terminal and every device's fds until input, the earliest device deadline
// or the next moment the time the program shows can change: the clock's
// half-second, and the next BIOS tick when the program reads the tick count
// (HostPoll). A loop that waits for another time says so (HostPollUntil).
//
// A catch-up makes no system call when nothing can have happened: the fds
// of the key source, the wake pipe and the devices are looked at by the
// idle sleep's poll, and in a busy program (one that never sleeps) by one
// poll() without waiting at most once a millisecond; the key source is read
// only when that look found its fd ready (or its escape deadline came), and
// each device is told what its fds reported (HostDevice::fdsPolled).
#pragma once

#include <poll.h>

#include <cstdint>

namespace lirvax {

// Which real pieces to use; tests install their own seams before HostStart
// and pass a config with useTerminal false.
struct HostConfig {
  bool useTerminal = true;  // install the terminal renderer and key source
};

// Takes over the terminal (when configured) and draws the first frame on
// the first present. Every signal whose default action ends the process
// gives the terminal back (modes, main screen, visible cursor) and runs the
// exit hooks before it ends the program with its own status; SIGTSTP,
// SIGTTIN and SIGTTOU give it back before the program stops, and SIGCONT
// takes it again with a full redraw. Returns false, touching nothing, when
// the terminal cannot be used (HostStartFailure says why).
bool HostStart(const HostConfig& config);
// Why the last HostStart failed, a sentence for the user ("standard output
// is not a terminal: ..."); empty after a successful start.
const char* HostStartFailure();
// Runs the exit hooks, gives the terminal back. Safe to call twice.
void HostStop();
// HostStop, then exit(code).
[[noreturn]] void HostExit(int code);

// A device the host lets catch up (the 8250 models register themselves).
struct HostDevice {
  void* context = nullptr;
  // Advances the device to nowNs; returns true if anything happened.
  bool (*service)(void* context, uint64_t nowNs) = nullptr;
  // The next monotonic time at which the device needs service, or UINT64_MAX.
  uint64_t (*nextDeadlineNs)(void* context) = nullptr;
  // Writes up to max pollfds to wait on; returns how many.
  int (*pollFds)(void* context, pollfd* out, int max) = nullptr;
  // Told what the fds that pollFds gave reported (their revents) each time
  // the host looked at them: after the idle sleep and in the bounded look
  // of a busy catch-up. Optional.
  void (*fdsPolled)(void* context, const pollfd* fds, int count) = nullptr;
  // Stepping (optional, both or neither). A device whose next event is a
  // frame end may let the idle sleep pass over several of them (its
  // nextDeadlineNs then lies beyond the first); the catch-ups afterwards
  // step through every frame end that passed, in time order: stepDueNs
  // gives the next one (or UINT64_MAX), stepTo brings the device to it, and
  // the host delivers interrupts at each step with HostDeviceNowNs() at the
  // step's time, so that what a handler does then happens at that moment
  // of the line. Until the last passed one is stepped, the device's
  // service is called with the time of the last step, not the present.
  uint64_t (*stepDueNs)(void* context) = nullptr;
  void (*stepTo)(void* context, uint64_t atNs) = nullptr;
  // Called when the host is about to sleep (optional): a device hands over
  // what it held back to send in one batch.
  void (*beforeSleep)(void* context) = nullptr;
};
// Returns a handle for HostUnregisterDevice.
int HostRegisterDevice(const HostDevice& device);
void HostUnregisterDevice(int handle);

// The processor's interrupt delivery (cpu/cpu.h CpuDeliverInterrupts),
// registered by the processor module so that the host core does not depend
// on it; HostCatchUp calls it after the devices caught up.
void HostSetInterruptDelivery(bool (*deliver)());

// Lets devices catch up, pumps the key source, delivers pending interrupts
// when the flag is set, and presents the screen if due. Never sleeps.
// Re-entrant calls (from inside an interrupt handler) serve interrupts only.
void HostCatchUp();
// The time device registers work at: ClockNowNs(), or the time of the last
// step while the catch-ups step through frame ends that passed (one a
// catch-up while they lie close behind the present, so the program runs
// between two of them).
uint64_t HostDeviceNowNs();
// Whether the catch-ups are stepping through passed frame ends now.
bool HostDeviceStepping();

// HostCatchUp, then the idle sleep if nothing happened since the previous
// HostPoll.
void HostPoll();
// HostPoll whose idle sleep ends by deadlineNs at the latest: for a loop
// that waits for a time the host cannot see otherwise (a time-out).
void HostPollUntil(uint64_t deadlineNs);
// Marks that something happened (keeps the next HostPoll from sleeping).
void HostNoteActivity();
// The next idle sleep, whoever polls, ends by deadlineNs at the latest: for
// a loop that polls through KeyPressed and has something to do at a time
// the host cannot see (a write held back for a quiet moment). Once used, it
// is forgotten.
void HostWakeBy(uint64_t deadlineNs);

// Waits ms milliseconds, keeping the screen drawn and interrupts served.
void HostDelayMs(uint32_t ms);
// Waits until ClockNowNs() >= deadlineNs, the same way.
void HostWaitUntilNs(uint64_t deadlineNs);

// Exit hooks, the way DOS programs chain them: HostSwapExitHook installs
// hook and returns the previous one, which the hook calls when it is done.
// The chain runs once, on every way out (HostStop, a fatal signal).
using ExitHook = void (*)();
ExitHook HostSwapExitHook(ExitHook hook);
void HostRunExitHooks();

// The DOS busy flag ("in DOS"): non-zero while a host file or console
// service runs. Its address is stable.
uint8_t* HostDosBusyFlag();

// Marks the DOS busy flag for as long as it lives (a file or console
// service in progress).
class HostBusyScope {
 public:
  HostBusyScope() { ++*HostDosBusyFlag(); }
  ~HostBusyScope() { --*HostDosBusyFlag(); }
  HostBusyScope(const HostBusyScope&) = delete;
  HostBusyScope& operator=(const HostBusyScope&) = delete;
};

// Hands the terminal to a child program and takes it back: the screen is
// drawn, the terminal given back without clearing, keys are no longer read,
// and SIGINT, SIGQUIT and SIGPIPE are caught by a handler that does nothing
// (Ctrl-C in the child must not end the program), so that a child started
// meanwhile gets them at their default actions; the resume undoes all of it
// and redraws the whole screen.
void HostSuspendTerminal();
void HostResumeTerminal();
bool HostTerminalSuspended();

// At most this many devices are registered at once (HostRegisterDevice
// returns -1 beyond).
inline constexpr int kMaxHostDevices = 16;

// Forgets devices, the interrupt delivery, exit hooks, activity, the busy
// flag and the last look at the screen and the fds: the host record starts
// afresh (tests; only while the host is stopped).
void HostReset();

}  // namespace lirvax
