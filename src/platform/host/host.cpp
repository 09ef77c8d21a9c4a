// The host core: start and stop, signals, the cooperative catch-up, the idle
// sleep, delays, the exit-hook chain and the DOS busy flag.
//
// Idle detection: a poll counts as idle when, since the previous poll, no
// device reported activity, no key arrived or was read, no interrupt was
// delivered, nothing called HostNoteActivity, and screen memory, cursor
// position and cursor shape are the same as they were then. The screen is
// compared with a copy rather than through its change counter, so a loop
// that rewrites the same text (and moves the cursor through the same places
// on its way) is idle; the copy is looked at only when the counter moved
// (every writer bumps it), so a poll that finds nothing written costs no
// comparison.
#include "platform/host/host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/host_internal.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace lirvax {

namespace {

// A catch-up of a program that does not sleep looks at the fds (poll()
// without waiting) at most this often: often enough that input and a
// device's readiness are taken in well within a frame time at the rates the
// lines run, seldom enough that a busy loop makes few system calls.
constexpr uint64_t kLookIntervalNs = 1'000'000;
// A device whose passed frame ends lie at most this far behind the present
// is stepped one frame end a catch-up; one later than that is stepped
// through at once, at most kMaxSteps frame ends, and then catches up at the
// present in one go. Beyond the longest batch a device lets the sleep pass
// over (8 ms) and a late wake-up, so that the program still takes its turn
// between the frame ends of a batch.
constexpr uint64_t kMaxStepLagNs = 20'000'000;
constexpr int kMaxSteps = 64;
// Room for the fds of every device plus the key source and the wake pipe.
constexpr int kMaxPollFds = kMaxHostDevices * 4 + 2;

struct DeviceSlot {
  bool active = false;
  HostDevice device;
};

struct HostModule {
  DeviceSlot devices[kMaxHostDevices];
  int deviceSlotsUsed = 0;  // one past the highest active slot: loops stop there
  bool (*deliver)() = nullptr;
  bool activity = false;
  bool polledOnce = false;
  uint8_t lastCells[kScreenBytes] = {};
  uint32_t lastGeneration = 0;  // the screen's change counter at the last comparison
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
  std::string startFailure;  // why the last HostStart failed
  // What the last look at the fds found, and when the next one is due.
  bool keyReady = true;
  uint64_t wakeByNs = UINT64_MAX;  // HostWakeBy: the next idle sleep ends by then
  bool wakeReady = true;
  uint64_t nextLookNs = 0;
  // The time of the last step while the catch-ups step through passed frame
  // ends (stepping), for HostDeviceNowNs and the stepped devices' service.
  bool stepping = false;
  uint64_t stepNs = 0;
  // Set while a poll's own catch-ups run (the program's loop came round).
  bool polling = false;
};
HostModule host;

// The fds of one look: the key source, the wake pipe and (outside an
// interrupt handler) every device's, with the range each device gave.
struct LookSet {
  pollfd fds[kMaxPollFds];
  int count = 0;
  int keyIndex = -1;
  int wakeIndex = -1;
  int deviceFirst[kMaxHostDevices] = {};
  int deviceCount[kMaxHostDevices] = {};
};

// Signal state, written by handlers.
volatile sig_atomic_t pendingTermination = 0;
int wakePipe[2] = {-1, -1};

// Every signal whose default action ends the process, in three groups.
// Termination requests the program can outlive: noted by the handler and
// acted on at the next catch-up, where the exit hooks (which may wait
// through the host) and the terminal restore run as on Alt-X; then the
// signal ends the program with its own status. The real-time signals join
// them at start (their numbers are known only at run time).
constexpr int kTerminationSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,  SIGUSR2,
                                       SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,  SIGVTALRM,
                                       SIGPROF, SIGPWR,  SIGIO,   SIGSTKFLT};
// Faults, after which the program's own flow cannot go on: the terminal is
// given back in the handler itself (async-signal-safe), the exit hooks run
// there, and the signal is raised again with its default action. Sent by
// another process (kill -SEGV), they are termination requests.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Stops: the terminal is given back, the program stops with the signal's
// own default action, and SIGCONT takes the terminal again.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct sigaction savedActions[NSIG];
bool savedValid[NSIG] = {};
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

void OnCrash(int sig, siginfo_t* info, void*) {
  if (info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE) &&
      info->si_pid != getpid()) {
    OnTermination(sig);
    return;
  }
  // The default action first, so that a fault in what follows ends the
  // program at once; then the terminal, which must come back even if an
  // exit hook faults again.
  signal(sig, SIG_DFL);
  TerminalEmergencyRestore();
  HostRunExitHooks();
  raise(sig);  // delivered with the default action once this handler returns
}

// Takes sig with its default action now, from inside its own handler too
// (where it is blocked).
void RaiseWithDefaultAction(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

void OnStop(int sig) {
  int savedErrno = errno;
  TerminalReleaseForStop();
  // Stop with the signal's own default action (the shell reports it as
  // such); the handler is back once SIGCONT resumes the program.
  struct sigaction ours {};
  sigaction(sig, nullptr, &ours);
  RaiseWithDefaultAction(sig);
  sigaction(sig, &ours, nullptr);
  // SIGCONT asks for the terminal again too; an orphaned process group
  // does not stop at all, and then this does.
  TerminalNoteContinue();
  HostSignalWake();
  errno = savedErrno;
}

void OnContinue(int) {
  TerminalNoteContinue();
  HostSignalWake();
}

// SIGINT, SIGQUIT and SIGPIPE while a child program holds the terminal:
// Ctrl-C is meant for the child, and a write to a vanished peer fails with
// EPIPE where it happens.
void OnSignalForChild(int) {}

void OnWinch(int) {
  TerminalNoteResize();
  HostSignalWake();
}

void Install(int sig, const struct sigaction& action) {
  if (sig <= 0 || sig >= NSIG) return;
  savedValid[sig] = sigaction(sig, &action, &savedActions[sig]) == 0;
}

void InstallSignalHandlers() {
  if (handlersInstalled) return;
  stack_t alt{};
  alt.ss_sp = crashStack;
  alt.ss_size = sizeof(crashStack);
  sigaltstack(&alt, nullptr);

  // Each handler blocks the other termination and stop signals while it
  // runs, so that they do not interleave.
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : kTerminationSignals) sigaddset(&mask, sig);
  for (int sig : kStopSignals) sigaddset(&mask, sig);

  struct sigaction termination {};
  termination.sa_mask = mask;
  termination.sa_handler = OnTermination;
  termination.sa_flags = SA_RESTART;
  for (int sig : kTerminationSignals) Install(sig, termination);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Install(sig, termination);

  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_sigaction = OnCrash;
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kCrashSignals) Install(sig, crash);

  // Installed before the terminal library starts, which then leaves its
  // own stop handler out.
  struct sigaction stop {};
  stop.sa_mask = mask;
  stop.sa_handler = OnStop;
  stop.sa_flags = SA_RESTART;
  for (int sig : kStopSignals) Install(sig, stop);

  struct sigaction resume {};
  sigemptyset(&resume.sa_mask);
  resume.sa_handler = OnContinue;
  resume.sa_flags = SA_RESTART;
  Install(SIGCONT, resume);

  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = OnWinch;
  winch.sa_flags = SA_RESTART;
  Install(SIGWINCH, winch);

  // A peer that goes away while the program writes to it must not end the
  // program: write errors are handled where they happen.
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  Install(SIGPIPE, ignore);
  handlersInstalled = true;
}

void RestoreSignalHandlers() {
  if (!handlersInstalled) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!savedValid[sig]) continue;
    sigaction(sig, &savedActions[sig], nullptr);
    savedValid[sig] = false;
  }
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
  RaiseWithDefaultAction(sig);
  _exit(128 + sig);
}

bool ScreenChangedSincePoll() {
  const ScreenState& s = Screen();
  if (host.polledOnce && s.generation == host.lastGeneration) return false;
  host.lastGeneration = s.generation;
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

bool Ready(const pollfd& fd) {
  return fd.revents != 0;
}

void GatherLook(LookSet& set, bool withDevices) {
  set.count = 0;
  set.keyIndex = set.wakeIndex = -1;
  int keyFd = KeySourceFd();
  if (keyFd >= 0) {
    set.keyIndex = set.count;
    set.fds[set.count++] = pollfd{keyFd, POLLIN, 0};
  }
  if (wakePipe[0] >= 0) {
    set.wakeIndex = set.count;
    set.fds[set.count++] = pollfd{wakePipe[0], POLLIN, 0};
  }
  for (int i = 0; i < host.deviceSlotsUsed; ++i) {
    const DeviceSlot& slot = host.devices[i];
    set.deviceFirst[i] = set.count;
    set.deviceCount[i] = 0;
    if (!withDevices || !slot.active || !slot.device.pollFds || set.count >= kMaxPollFds) continue;
    int n = std::max(
        0, slot.device.pollFds(slot.device.context, set.fds + set.count, kMaxPollFds - set.count));
    set.deviceCount[i] = n;
    set.count += n;
  }
}

// Hands what a look found to the key source's and the wake pipe's flags
// and to every device. A failed poll reports everything ready, so that
// nothing waits on a look that did not happen.
void DispatchLook(LookSet& set, int result, bool withDevices) {
  if (result < 0)
    for (int i = 0; i < set.count; ++i) set.fds[i].revents = POLLIN;
  if (set.keyIndex >= 0 && Ready(set.fds[set.keyIndex])) host.keyReady = true;
  if (set.wakeIndex >= 0 && Ready(set.fds[set.wakeIndex])) host.wakeReady = true;
  if (!withDevices) return;
  // By index: a device told may unregister a device.
  for (int i = 0; i < host.deviceSlotsUsed; ++i) {
    DeviceSlot& slot = host.devices[i];
    if (slot.active && slot.device.fdsPolled && set.deviceCount[i] > 0)
      slot.device.fdsPolled(slot.device.context, set.fds + set.deviceFirst[i], set.deviceCount[i]);
  }
}

// The look of a busy catch-up: one poll() that does not wait.
void LookWithoutWaiting(uint64_t now) {
  host.nextLookNs = now + kLookIntervalNs;
  LookSet set;
  GatherLook(set, true);
  if (set.count == 0) return;
  int result = poll(set.fds, static_cast<nfds_t>(set.count), 0);
  if (result == 0) return;
  DispatchLook(set, result, true);
}

// The idle sleep: the screen is drawn first when a frame is due (else the
// sleep ends when it is), then one poll() over the key
// source, the wake pipe and every device until input, the earliest
// deadline (a device's, the key source's, limitNs, the next change of the
// clock's shown text, the next BIOS tick when the program reads the tick
// count). Inside an interrupt handler the devices are not served, so their
// fds and deadlines would only wake the sleep for nothing: only the
// keyboard is watched there.
void IdleSleep(uint64_t limitNs) {
  bool nested = host.catchUpDepth > 0;
  uint64_t now = ClockNowNs();
  uint64_t deadline = std::min(limitNs, KeySourceDeadlineNs());
  deadline = std::min(deadline, ScreenPresentBeforeSleep(now));
  deadline = std::min(deadline, host.wakeByNs);
  host.wakeByNs = UINT64_MAX;
  deadline = std::min(deadline, ClockNextHalfSecondNs());
  if (ClockTakeTickRead()) deadline = std::min(deadline, ClockNextTickNs());
  if (!nested) {
    // By index: a device may unregister a device.
    for (int i = 0; i < host.deviceSlotsUsed; ++i) {
      DeviceSlot& slot = host.devices[i];
      if (slot.active && slot.device.beforeSleep) slot.device.beforeSleep(slot.device.context);
    }
  }
  LookSet set;
  GatherLook(set, !nested);
  if (!nested) {
    for (int i = 0; i < host.deviceSlotsUsed; ++i) {
      const DeviceSlot& slot = host.devices[i];
      if (slot.active && slot.device.nextDeadlineNs)
        deadline = std::min(deadline, slot.device.nextDeadlineNs(slot.device.context));
    }
  }
  if (deadline <= now && set.count == 0) return;
  int result = ClockSleepUntil(deadline, set.fds, set.count);
  host.nextLookNs = ClockNowNs() + kLookIntervalNs;
  DispatchLook(set, result, !nested);
}

// The frame end that passed before now and comes first among the devices
// that asked to be stepped through, or -1.
int EarliestPassedStep(uint64_t now, uint64_t& at) {
  at = UINT64_MAX;
  int which = -1;
  for (int i = 0; i < host.deviceSlotsUsed; ++i) {
    const DeviceSlot& slot = host.devices[i];
    if (!slot.active || !slot.device.stepDueNs || !slot.device.stepTo) continue;
    uint64_t due = slot.device.stepDueNs(slot.device.context);
    if (due < at) {
      at = due;
      which = i;
    }
  }
  return at < now ? which : -1;
}

void TakeStep(int which, uint64_t at) {
  host.stepping = true;
  host.stepNs = at;
  host.devices[which].device.stepTo(host.devices[which].device.context, at);
  if (host.deliver) host.deliver();
  host.activity = true;
}

// Frame ends that passed while the host slept are served in time order,
// with interrupts delivered at each. Close behind the present, one at a
// time, and during a run of them the next only when the program polls
// again: the program takes its turn between two frame ends (its loop comes
// round to its poll), as it did on the machine the line was made for, so a
// sender that loads a character only when the previous one has gone still
// feeds every frame. Meanwhile the stepped devices stay at the time of the
// last step (HostDeviceNowNs). Further behind (a host that woke late, a
// program that does not poll), they are stepped through at once.
void StepThroughPassedFrameEnds(uint64_t now) {
  uint64_t at = 0;
  int which = EarliestPassedStep(now, at);
  if (which < 0) {
    host.stepping = false;
    return;
  }
  if (now - at <= kMaxStepLagNs) {
    if (host.stepping && !host.polling) return;  // the program's turn goes on
    TakeStep(which, at);
    // The last one that passed: the services see the present again.
    if (EarliestPassedStep(now, at) < 0) host.stepping = false;
    return;
  }
  for (int step = 0; step < kMaxSteps && which >= 0; ++step) {
    TakeStep(which, at);
    which = EarliestPassedStep(now, at);
  }
  host.stepping = false;
}

// Reads the key source when it can have something: its fd was found
// ready, its escape deadline came, or it has no fd to look at (a script).
void PumpKeys(uint64_t now) {
  if (KeySourceFd() >= 0 && !host.keyReady && now < KeySourceDeadlineNs()) return;
  host.keyReady = false;
  if (KeySourcePump()) {
    host.activity = true;
    ScreenNoteKey();
  }
}

// A catch-up of the program's poll: the one that may take the next step of
// a run through passed frame ends.
void PollCatchUp() {
  host.polling = true;
  HostCatchUp();
  host.polling = false;
}

void PollUntil(uint64_t limitNs) {
  PollCatchUp();
  bool changed = ScreenChangedSincePoll();
  bool idle = host.polledOnce && !host.activity && !changed;
  host.polledOnce = true;
  host.activity = false;
  if (!idle) return;
  IdleSleep(limitNs);
  // Take in what woke the sleep at once, so that a key is seen by this very
  // poll; what it brings counts for the next one.
  PollCatchUp();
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
  host.startFailure.clear();
  if (config.useTerminal) {
    // A terminal the program cannot use is refused before anything is
    // written to it or a handler changes.
    if (!TerminalUsable(host.startFailure)) return false;
    // Handlers first: SIGWINCH and the stop signals must be ours before the
    // terminal library looks for handlers of its own, and a crash while
    // taking over must still restore.
    InstallSignalHandlers();
    RendererInstall(TerminalRenderer());
    if (!TerminalRenderer().start()) {
      host.startFailure = "the terminal could not be set up";
      RestoreSignalHandlers();
      RendererInstall(NullRenderer());
      return false;
    }
    KeySourceInstall(TerminalKeySource());
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
      atExitRegistered = std::atexit([] { HostStop(); }) == 0;
    }
  }
  host.usesTerminal = config.useTerminal;
  host.started = true;
  return true;
}

const char* HostStartFailure() {
  return host.startFailure.c_str();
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
      host.deviceSlotsUsed = std::max(host.deviceSlotsUsed, i + 1);
      host.activity = true;
      return i;
    }
  }
  return -1;
}

void HostUnregisterDevice(int handle) {
  if (handle < 0 || handle >= kMaxHostDevices) return;
  host.devices[handle] = DeviceSlot{};
  while (host.deviceSlotsUsed > 0 && !host.devices[host.deviceSlotsUsed - 1].active)
    --host.deviceSlotsUsed;
  host.activity = true;
}

void HostSetInterruptDelivery(bool (*deliver)()) {
  host.deliver = deliver;
}

void HostCatchUp() {
  if (pendingTermination != 0) HandlePendingTermination();
  uint64_t now = ClockNowNs();
  if (host.catchUpDepth == 0) {
    ++host.catchUpDepth;
    if (now >= host.nextLookNs) LookWithoutWaiting(now);
    if (host.wakeReady) {
      host.wakeReady = false;
      DrainWakePipe();
    }
    StepThroughPassedFrameEnds(now);
    // By index: a service may unregister a device (its own or another).
    for (int i = 0; i < host.deviceSlotsUsed; ++i) {
      DeviceSlot& slot = host.devices[i];
      if (!slot.active || !slot.device.service) continue;
      uint64_t at = host.stepping && slot.device.stepTo ? host.stepNs : now;
      if (slot.device.service(slot.device.context, at)) host.activity = true;
    }
    PumpKeys(now);
    if (host.deliver && host.deliver()) host.activity = true;
    --host.catchUpDepth;
  } else {
    // Called from inside an interrupt handler: the devices are in the
    // middle of being served, so only keys and interrupts are taken in (a
    // handler that waits for a key must see it).
    PumpKeys(now);
    if (host.deliver && host.deliver()) host.activity = true;
  }
  ScreenPresentIfDue(now);
}

uint64_t HostDeviceNowNs() {
  if (host.stepping) return host.stepNs;
  return ClockNowNs();
}

bool HostDeviceStepping() {
  return host.stepping;
}

void HostPoll() {
  PollUntil(UINT64_MAX);
}

void HostPollUntil(uint64_t deadlineNs) {
  PollUntil(deadlineNs);
}

void HostNoteActivity() {
  host.activity = true;
}

void HostWakeBy(uint64_t deadlineNs) {
  host.wakeByNs = std::min(host.wakeByNs, deadlineNs);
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
  // One assignment: whatever the module record holds starts afresh. The
  // signal state stays apart, outside the record: the handlers write it
  // asynchronously, and the handlers installed, the wake pipe and the exit
  // registration belong to the process, not to one run of the host.
  host = HostModule{};
}

}  // namespace lirvax
