// The host core: start and stop, signals, the cooperative catch-up, the idle
// sleep, delays, the exit-hook chain and the DOS busy flag.
//
// Idle detection: a poll counts as idle when, since the previous poll, no
// device reported activity, no key arrived or was read, no interrupt was
// delivered, nothing called HostNoteActivity, and screen memory, cursor
// position and cursor shape are the same as they were then. The screen is
// compared with a copy rather than through its change counter, so a loop
// that rewrites the same text (and moves the cursor through the same places
// on its way) is idle.
#include "platform/host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/host_internal.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace lirvax {

namespace {

// The idle sleep never lasts longer than this, so a loop that waits for
// something the host cannot see (a flag set elsewhere) still runs 100 times
// a second.
constexpr uint64_t kIdleSliceNs = 10'000'000;
// Room for the fds of every device plus the key source and the wake pipe.
constexpr int kMaxPollFds = kMaxHostDevices * 4 + 2;

struct DeviceSlot {
  bool active = false;
  HostDevice device;
};

struct HostModule {
  DeviceSlot devices[kMaxHostDevices];
  bool (*deliver)() = nullptr;
  bool activity = false;
  bool polledOnce = false;
  uint8_t lastCells[kScreenBytes] = {};
  int lastCursorColumn = 0;
  int lastCursorRow = 0;
  uint16_t lastCursorShape = 0;
  int catchUpDepth = 0;
  ExitHook exitHook = nullptr;
  bool exitHooksRan = false;
  uint8_t dosBusy = 0;
  bool started = false;
  bool usesTerminal = false;
  bool suspended = false;
};
HostModule host;

// Signal state, written by handlers.
volatile sig_atomic_t pendingTermination = 0;
int wakePipe[2] = {-1, -1};

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction savedTermination[std::size(kTerminationSignals)];
struct sigaction savedCrash[std::size(kCrashSignals)];
struct sigaction savedWinch;
struct sigaction savedPipe;
struct sigaction savedInt;
struct sigaction savedQuit;
struct sigaction savedPipeForChild;
bool handlersInstalled = false;
alignas(16) uint8_t crashStack[64 * 1024];

void OnTermination(int sig) {
  if (pendingTermination != 0) {
    // A second request while the first waits for the program to come by a
    // catch-up (it may be blocked in a child): give the terminal back and
    // end now.
    TerminalEmergencyRestore();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  pendingTermination = sig;
  HostSignalWake();
}

void OnCrash(int sig) {
  // The terminal first: it must come back even if an exit hook faults again
  // (the handler is reset to the default action on entry).
  TerminalEmergencyRestore();
  HostRunExitHooks();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once this handler returns
}

// SIGINT, SIGQUIT and SIGPIPE while a child program holds the terminal:
// Ctrl-C is meant for the child, and a write to a vanished peer fails with
// EPIPE where it happens.
void OnSignalForChild(int) {}

void OnWinch(int) {
  TerminalNoteResize();
  HostSignalWake();
}

void InstallSignalHandlers() {
  if (handlersInstalled) return;
  stack_t alt{};
  alt.ss_sp = crashStack;
  alt.ss_size = sizeof(crashStack);
  sigaltstack(&alt, nullptr);

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnTermination;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i)
    sigaction(kTerminationSignals[i], &sa, &savedTermination[i]);

  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &crash, &savedCrash[i]);

  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = OnWinch;
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &savedWinch);

  // A peer that goes away while the program writes to it must not end the
  // program: write errors are handled where they happen.
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  handlersInstalled = true;
}

void RestoreSignalHandlers() {
  if (!handlersInstalled) return;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i)
    sigaction(kTerminationSignals[i], &savedTermination[i], nullptr);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &savedCrash[i], nullptr);
  sigaction(SIGWINCH, &savedWinch, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  handlersInstalled = false;
}

void OpenWakePipe() {
  if (wakePipe[0] >= 0) return;
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
}

void DrainWakePipe() {
  if (wakePipe[0] < 0) return;
  uint8_t sink[64];
  while (read(wakePipe[0], sink, sizeof(sink)) > 0) {
  }
}

// A termination signal is acted on here, in the program's own flow, so
// the exit hooks and the terminal restore run as on Alt-X.
void HandlePendingTermination() {
  int sig = pendingTermination;
  if (sig == 0) return;
  // The exit hooks may wait through the host themselves (a port drained
  // before it is closed): those catch-ups must let them finish. The request
  // stays pending, so a second signal still ends the program at once.
  static bool stopping = false;
  if (stopping) return;
  stopping = true;
  HostStop();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

bool ScreenChangedSincePoll() {
  const ScreenState& s = Screen();
  bool changed = !host.polledOnce || s.cursorColumn != host.lastCursorColumn ||
                 s.cursorRow != host.lastCursorRow || s.cursorShape != host.lastCursorShape ||
                 std::memcmp(s.cells, host.lastCells, kScreenBytes) != 0;
  if (changed) {
    std::memcpy(host.lastCells, s.cells, kScreenBytes);
    host.lastCursorColumn = s.cursorColumn;
    host.lastCursorRow = s.cursorRow;
    host.lastCursorShape = s.cursorShape;
  }
  return changed;
}

// The idle sleep: the screen is drawn first, then one poll() over the key
// source, the wake pipe and every device until input, the earliest deadline,
// limitNs or the idle slice. Inside an interrupt handler the devices are not
// served, so their fds and deadlines would only wake the sleep for nothing:
// only the keyboard is watched there.
void IdleSleep(uint64_t limitNs) {
  ScreenPresent(true);
  bool nested = host.catchUpDepth > 0;
  uint64_t now = ClockNowNs();
  uint64_t deadline = std::min(now + kIdleSliceNs, limitNs);
  deadline = std::min(deadline, KeySourceDeadlineNs());
  pollfd fds[kMaxPollFds];
  int count = 0;
  int keyFd = KeySourceFd();
  if (keyFd >= 0) fds[count++] = pollfd{keyFd, POLLIN, 0};
  if (wakePipe[0] >= 0) fds[count++] = pollfd{wakePipe[0], POLLIN, 0};
  if (!nested) {
    for (const DeviceSlot& slot : host.devices) {
      if (!slot.active) continue;
      if (slot.device.nextDeadlineNs)
        deadline = std::min(deadline, slot.device.nextDeadlineNs(slot.device.context));
      if (slot.device.pollFds && count < kMaxPollFds)
        count +=
            std::max(0, slot.device.pollFds(slot.device.context, fds + count, kMaxPollFds - count));
    }
  }
  if (deadline <= now && count == 0) return;
  ClockSleepUntil(deadline, fds, count);
}

void PollUntil(uint64_t limitNs) {
  HostCatchUp();
  bool changed = ScreenChangedSincePoll();
  bool idle = host.polledOnce && !host.activity && !changed;
  host.polledOnce = true;
  host.activity = false;
  if (!idle) return;
  IdleSleep(limitNs);
  // Take in what woke the sleep at once, so that a key is seen by this very
  // poll; what it brings counts for the next one.
  HostCatchUp();
}

}  // namespace

void HostSignalWake() {
  if (wakePipe[1] >= 0) {
    int saved = errno;
    uint8_t one = 1;
    ssize_t ignored = write(wakePipe[1], &one, 1);
    (void)ignored;
    errno = saved;
  }
}

int HostWakeFd() {
  return wakePipe[0];
}

bool HostStart(const HostConfig& config) {
  OpenWakePipe();
  host.exitHooksRan = false;
  host.polledOnce = false;
  host.suspended = false;
  if (config.useTerminal) {
    // Handlers first: SIGWINCH must be ours before the terminal library
    // looks for one, and a crash while taking over must still restore.
    InstallSignalHandlers();
    RendererInstall(TerminalRenderer());
    if (!TerminalRenderer().start()) {
      RestoreSignalHandlers();
      RendererInstall(NullRenderer());
      return false;
    }
    KeySourceInstall(TerminalKeySource());
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
      std::atexit([] { HostStop(); });
      atExitRegistered = true;
    }
  }
  host.usesTerminal = config.useTerminal;
  host.started = true;
  return true;
}

void HostStop() {
  HostRunExitHooks();
  if (!host.started) return;
  host.started = false;
  if (host.usesTerminal) {
    if (host.suspended) HostResumeTerminal();
    TerminalRenderer().stop();
    RendererInstall(NullRenderer());
    KeySourceInstall(NoKeySource());
    RestoreSignalHandlers();
    host.usesTerminal = false;
  }
}

void HostExit(int code) {
  HostStop();
  std::exit(code);
}

int HostRegisterDevice(const HostDevice& device) {
  for (int i = 0; i < kMaxHostDevices; ++i) {
    if (!host.devices[i].active) {
      host.devices[i].active = true;
      host.devices[i].device = device;
      host.activity = true;
      return i;
    }
  }
  return -1;
}

void HostUnregisterDevice(int handle) {
  if (handle < 0 || handle >= kMaxHostDevices) return;
  host.devices[handle] = DeviceSlot{};
  host.activity = true;
}

void HostSetInterruptDelivery(bool (*deliver)()) {
  host.deliver = deliver;
}

void HostCatchUp() {
  if (pendingTermination != 0) HandlePendingTermination();
  DrainWakePipe();
  if (host.catchUpDepth == 0) {
    ++host.catchUpDepth;
    uint64_t now = ClockNowNs();
    // By index: a service may unregister a device (its own or another).
    for (int i = 0; i < kMaxHostDevices; ++i) {
      DeviceSlot& slot = host.devices[i];
      if (slot.active && slot.device.service && slot.device.service(slot.device.context, now))
        host.activity = true;
    }
    if (KeySourcePump()) host.activity = true;
    if (host.deliver && host.deliver()) host.activity = true;
    --host.catchUpDepth;
  } else {
    // Called from inside an interrupt handler: the devices are in the
    // middle of being served, so only keys and interrupts are taken in (a
    // handler that waits for a key must see it).
    if (KeySourcePump()) host.activity = true;
    if (host.deliver && host.deliver()) host.activity = true;
  }
  ScreenPresent(false);
}

void HostPoll() {
  PollUntil(UINT64_MAX);
}

void HostNoteActivity() {
  host.activity = true;
}

void HostDelayMs(uint32_t ms) {
  HostWaitUntilNs(ClockNowNs() + static_cast<uint64_t>(ms) * 1'000'000u);
}

void HostWaitUntilNs(uint64_t deadlineNs) {
  while (ClockNowNs() < deadlineNs) PollUntil(deadlineNs);
}

ExitHook HostSwapExitHook(ExitHook hook) {
  ExitHook previous = host.exitHook;
  host.exitHook = hook;
  return previous;
}

void HostRunExitHooks() {
  if (host.exitHooksRan) return;
  host.exitHooksRan = true;
  ExitHook hook = host.exitHook;
  host.exitHook = nullptr;
  if (hook) hook();
}

uint8_t* HostDosBusyFlag() {
  return &host.dosBusy;
}

void HostSuspendTerminal() {
  if (host.suspended) return;
  host.suspended = true;
  // A handler that does nothing, not SIG_IGN: an ignored signal stays
  // ignored across exec, so a child started now could not be stopped with
  // Ctrl-C, while a caught one is back at its default action in the child.
  // SA_RESTART keeps the wait for the child going.
  struct sigaction pass {};
  sigemptyset(&pass.sa_mask);
  pass.sa_handler = OnSignalForChild;
  pass.sa_flags = SA_RESTART;
  sigaction(SIGINT, &pass, &savedInt);
  sigaction(SIGQUIT, &pass, &savedQuit);
  sigaction(SIGPIPE, &pass, &savedPipeForChild);
  if (host.usesTerminal) TerminalKeySourceSuspend(true);
  ScreenSuspend();
}

void HostResumeTerminal() {
  if (!host.suspended) return;
  host.suspended = false;
  ScreenResume();
  if (host.usesTerminal) TerminalKeySourceSuspend(false);
  sigaction(SIGPIPE, &savedPipeForChild, nullptr);
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  host.activity = true;
}

bool HostTerminalSuspended() {
  return host.suspended;
}

void HostReset() {
  for (DeviceSlot& slot : host.devices) slot = DeviceSlot{};
  host.deliver = nullptr;
  host.activity = false;
  host.polledOnce = false;
  host.catchUpDepth = 0;
  host.exitHook = nullptr;
  host.exitHooksRan = false;
  host.dosBusy = 0;
}

}  // namespace lirvax
