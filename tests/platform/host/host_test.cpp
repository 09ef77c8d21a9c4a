// Catch-up, the idle sleep under the manual clock, waits, exit hooks and
// the key reads.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform_fixture.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace lirvax {
namespace {

using HostTest = PlatformTest;

constexpr uint64_t kMs = 1'000'000;

// A device with a settable deadline and activity, counting its services.
struct FakeDevice {
  uint64_t deadline = UINT64_MAX;
  bool busy = false;
  int services = 0;
  int fd = -1;
  static bool Service(void* c, uint64_t) {
    auto* d = static_cast<FakeDevice*>(c);
    ++d->services;
    return d->busy;
  }
  static uint64_t Deadline(void* c) { return static_cast<FakeDevice*>(c)->deadline; }
  static int Fds(void* c, pollfd* out, int max) {
    auto* d = static_cast<FakeDevice*>(c);
    if (d->fd < 0 || max < 1) return 0;
    out[0] = pollfd{d->fd, POLLIN, 0};
    return 1;
  }
  int Register() { return HostRegisterDevice(HostDevice{this, Service, Deadline, Fds}); }
};

// The fixture's clock starts on a whole second at monotonic time 0: the
// shown time can next change at the next half second (the idle sleep wakes
// a millisecond after it).
uint64_t NextClockChange(uint64_t now) {
  return (now / (500 * kMs) + 1) * 500 * kMs + kMs;
}

TEST_F(HostTest, IdlePollSleepsUntilTheShownTimeCanChangeUnlessSomethingHappened) {
  HostPoll();  // the first poll never sleeps: there is no previous one
  uint64_t t0 = ClockNowNs();
  HostPoll();
  EXPECT_EQ(ClockNowNs(), NextClockChange(t0)) << "no fixed slice: up to the half second";

  // Activity noted since the previous poll: no sleep.
  t0 = ClockNowNs();
  HostNoteActivity();
  HostPoll();
  EXPECT_EQ(ClockNowNs(), t0);

  // A screen change: no sleep; the same text written again: sleep.
  ConsoleWrite("menu");
  HostPoll();
  EXPECT_EQ(ClockNowNs(), t0);
  ConsoleGotoXY(1, 1);
  ConsoleWrite("menu");
  HostPoll();
  EXPECT_EQ(ClockNowNs(), NextClockChange(t0));

  // A cursor that ends elsewhere is a change too.
  t0 = ClockNowNs();
  ConsoleGotoXY(5, 5);
  HostPoll();
  EXPECT_EQ(ClockNowNs(), t0);
}

// A renderer that keeps what each present showed and when.
struct Frames {
  std::vector<uint64_t> at;
  std::string lastRow1;
  size_t bytesEach = 0;  // what each present reports it sent
};
Frames* g_frames = nullptr;
size_t CountingPresent(const ScreenState& s, bool) {
  g_frames->at.push_back(ClockNowNs());
  g_frames->lastRow1.clear();
  for (int column = 0; column < kScreenColumns; ++column)
    g_frames->lastRow1 += static_cast<char>(s.cells[column * 2]);
  return g_frames->bytesEach;
}
bool FramesStart() {
  return true;
}
void FramesNothing() {}
const RendererOps kCountingRenderer = {FramesStart,   CountingPresent, FramesNothing,
                                       FramesNothing, FramesNothing,   FramesNothing};

// Output that changes every millisecond is presented at most 60 times a
// second; the last state of a burst within a frame's time; a key's echo at
// the first wait after it.
TEST_F(HostTest, FramesArePacedAndTheLastStateAndEveryKeyShowAtOnce) {
  Frames frames;
  g_frames = &frames;
  RendererInstall(kCountingRenderer);
  HostPoll();
  const uint64_t t0 = ClockNowNs();
  frames.at.clear();
  for (int i = 0; i < 1000; ++i) {
    ConsoleGotoXY(1, 1);
    ConsoleWriteNumber(i);
    HostDelayMs(1);
  }
  const uint64_t burstEnd = ClockNowNs();
  EXPECT_GE(burstEnd, t0 + 1000 * kMs);
  EXPECT_LE(frames.at.size(), 61u) << "frames in one second of output";
  EXPECT_GE(frames.at.size(), 50u) << "the output was not shown while it ran";
  for (size_t i = 1; i < frames.at.size(); ++i)
    EXPECT_GE(frames.at[i] - frames.at[i - 1], 16 * kMs) << "frame " << i;

  // The last state: the next waits present it within one frame's time.
  ConsoleGotoXY(1, 1);
  ConsoleWrite("LAST");
  const uint64_t written = ClockNowNs();
  for (int i = 0; i < 3; ++i) HostPoll();
  ASSERT_FALSE(frames.at.empty());
  EXPECT_EQ(frames.lastRow1.substr(0, 4), "LAST");
  EXPECT_LE(frames.at.back() - written, 17 * kMs);

  // After a quiet while, a change is shown at the first wait, not a
  // frame's time later.
  HostDelayMs(100);
  ConsoleGotoXY(2, 1);
  ConsoleWrite("A");
  const uint64_t changed = ClockNowNs();
  HostPoll();
  EXPECT_EQ(frames.lastRow1.substr(0, 4), "LAST");
  EXPECT_EQ(frames.at.back(), changed) << "a change after a quiet while waited for the pacing";

  // A key: what it changed shows in the frame of the first wait after it,
  // though the previous frame was a moment ago.
  ScriptKeySourceInstall({Chr('k')});
  size_t before = frames.at.size();
  while (!KeyPressed()) HostPoll();
  const uint64_t keyAt = ClockNowNs();
  ConsoleGotoXY(1, 1);
  ConsoleWrite(ReadKey());
  HostPoll();
  HostPoll();
  ASSERT_GT(frames.at.size(), before);
  EXPECT_EQ(frames.lastRow1.substr(0, 4), "kAST");
  EXPECT_EQ(frames.at.back(), keyAt) << "the key's frame waited for the pacing";
  RendererInstall(NullRenderer());
  g_frames = nullptr;
}

// A frame of B bytes spaces the next one not caused by a key by
// B / kFrameBytesPerSecond, between 1/60 s and 100 ms: the terminal gets at
// most about that many bytes a second however fast the output changes, the
// last state still shows within the gap, and a key's frame comes at once.
TEST_F(HostTest, LargeFramesAreSpacedByTheirBytes) {
  struct Case {
    size_t bytes;
    uint64_t gapNs;
  };
  const Case cases[] = {
      {100, kMinFrameGapNs},
      {600, 40 * kMs},
      {1500, 100 * kMs},
      {5000, 100 * kMs},  // at most 100 ms: a huge frame does not freeze the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Frames frames;
    frames.bytesEach = c.bytes;
    g_frames = &frames;
    RendererInstall(kCountingRenderer);
    HostPoll();
    frames.at.clear();
    const uint64_t t0 = ClockNowNs();
    for (int i = 0; i < 1000; ++i) {
      ConsoleGotoXY(1, 1);
      ConsoleWriteNumber(i);
      HostDelayMs(1);
    }
    const uint64_t seconds = (ClockNowNs() - t0) / kMs;
    ASSERT_GE(frames.at.size(), 2u);
    for (size_t i = 1; i < frames.at.size(); ++i) {
      uint64_t gap = frames.at[i] - frames.at[i - 1];
      EXPECT_GE(gap, c.gapNs) << "frame " << i;
      EXPECT_LE(gap, c.gapNs + 2 * kMs) << "frame " << i << " came later than its gap";
    }
    const uint64_t perSecond = frames.at.size() * c.bytes * 1000 / seconds;
    EXPECT_LE(perSecond, std::max<uint64_t>(c.bytes * 61, kFrameBytesPerSecond * 11 / 10));

    // The last state, within the gap.
    ConsoleGotoXY(1, 1);
    ConsoleWrite("LAST");
    const uint64_t written = ClockNowNs();
    while (frames.lastRow1.substr(0, 4) != "LAST" && ClockNowNs() - written < 200 * kMs) HostPoll();
    EXPECT_EQ(frames.lastRow1.substr(0, 4), "LAST");
    EXPECT_LE(frames.at.back() - written, c.gapNs + kMs);

    // A key's frame at once, however large the last one was.
    ScriptKeySourceInstall({Chr('k')});
    while (!KeyPressed()) HostPoll();
    const uint64_t keyAt = ClockNowNs();
    ConsoleGotoXY(1, 1);
    ConsoleWrite(ReadKey());
    HostPoll();  // the change is activity: this one does not wait yet
    HostPoll();
    EXPECT_EQ(frames.lastRow1.substr(0, 4), "kAST");
    EXPECT_EQ(frames.at.back(), keyAt) << "the key's frame waited for the pacing";
    RendererInstall(NullRenderer());
    g_frames = nullptr;
  }
}

TEST_F(HostTest, SleepEndsAtTheNextTickWhenTheTickCountWasReadAndAtAPollsOwnDeadline) {
  HostPoll();
  HostPoll();
  uint32_t tick = ClockTickCount();
  HostPoll();
  EXPECT_EQ(ClockTickCount(), tick + 1) << "woken as the tick moved";
  EXPECT_LT(ClockNowNs() % (500 * kMs), 60 * kMs) << "well before the half second";

  uint64_t t0 = ClockNowNs();
  HostPollUntil(t0 + 7 * kMs);
  EXPECT_EQ(ClockNowNs(), t0 + 7 * kMs);
}

// A key source on a pipe, as the terminal's is on stdin: its pump reads only
// what the pipe holds, and counts how often it was called.
struct PipeKeys {
  int fds[2] = {-1, -1};
  int pumps = 0;
};
PipeKeys* g_pipeKeys = nullptr;
bool PipePump() {
  ++g_pipeKeys->pumps;
  uint8_t c = 0;
  pollfd p{g_pipeKeys->fds[0], POLLIN, 0};
  bool any = false;
  while (poll(&p, 1, 0) > 0 && read(g_pipeKeys->fds[0], &c, 1) == 1) {
    KeyBufferPush(Chr(c));
    any = true;
  }
  return any;
}
int PipeFd() {
  return g_pipeKeys->fds[0];
}
uint64_t PipeDeadline() {
  return UINT64_MAX;
}

TEST_F(HostTest, KeyTypedDuringALongSleepIsTakenAtOnceAndAQuietKeyboardIsNotRead) {
  PipeKeys keys;
  ASSERT_EQ(pipe(keys.fds), 0);
  g_pipeKeys = &keys;
  KeySourceInstall(KeySourceOps{PipePump, PipeFd, PipeDeadline});
  HostPoll();
  HostPoll();  // asleep until the half second: the clock moved
  ASSERT_GT(ClockNowNs(), 0u);
  int pumps = keys.pumps;
  for (int i = 0; i < 100; ++i) HostCatchUp();
  EXPECT_EQ(keys.pumps, pumps) << "the keyboard is not read while its fd is quiet";

  ASSERT_EQ(write(keys.fds[1], "q", 1), 1);  // typed while the program sleeps
  uint64_t t0 = ClockNowNs();
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ClockNowNs(), t0) << "the sleep ended with the key, not at its deadline";
  EXPECT_EQ(ReadKey(), 'q');
  KeySourceInstall(NoKeySource());
  g_pipeKeys = nullptr;
  close(keys.fds[0]);
  close(keys.fds[1]);
}

TEST_F(HostTest, IdleSleepEndsAtTheEarliestDeadline) {
  FakeDevice device;
  ASSERT_GE(device.Register(), 0);
  HostPoll();
  HostPoll();  // registration counted as activity
  uint64_t t0 = ClockNowNs();
  device.deadline = t0 + 3 * kMs;
  HostPoll();
  EXPECT_EQ(ClockNowNs(), t0 + 3 * kMs);

  // A device that keeps reporting activity keeps the host awake.
  device.busy = true;
  t0 = ClockNowNs();
  HostPoll();
  HostPoll();
  EXPECT_EQ(ClockNowNs(), t0);
}

TEST_F(HostTest, IdleSleepWakesOnADeviceFd) {
  FakeDevice device;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  device.fd = fds[0];
  device.Register();
  HostPoll();
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  uint64_t t0 = ClockNowNs();
  int before = device.services;
  HostPoll();
  EXPECT_EQ(ClockNowNs(), t0);             // woken at once
  EXPECT_EQ(device.services, before + 2);  // and served right after the wake-up
  close(fds[0]);
  close(fds[1]);
}

TEST_F(HostTest, WaitsRunUntilTheDeadlineServingDevices) {
  FakeDevice device;
  device.Register();
  uint64_t t0 = ClockNowNs();
  HostDelayMs(35);
  EXPECT_EQ(ClockNowNs(), t0 + 35 * kMs);
  EXPECT_GE(device.services, 2);
  HostWaitUntilNs(ClockNowNs() - 1);  // in the past: returns at once
  EXPECT_EQ(ClockNowNs(), t0 + 35 * kMs);
}

// Interrupt delivery that, like a handler waiting for a key, calls back into
// the host.
int deliveries = 0;
FakeDevice* nestedDevice = nullptr;
int servicesSeenInside = -1;
bool DeliverAndNest() {
  if (++deliveries == 1) {
    int before = nestedDevice->services;
    HostCatchUp();
    HostPoll();
    servicesSeenInside = nestedDevice->services - before;
  }
  return false;
}

TEST_F(HostTest, NestedCatchUpDoesNotServeDevices) {
  FakeDevice device;
  nestedDevice = &device;
  deliveries = 0;
  device.Register();
  HostSetInterruptDelivery(DeliverAndNest);
  HostCatchUp();
  EXPECT_EQ(servicesSeenInside, 0);
  EXPECT_GE(deliveries, 2);  // the nested calls still deliver interrupts
  HostSetInterruptDelivery(nullptr);
}

int hookCalls[3];
ExitHook previousOfSecond = nullptr;
void FirstHook() {
  ++hookCalls[0];
}
void SecondHook() {
  ++hookCalls[1];
  if (previousOfSecond) previousOfSecond();
}

TEST_F(HostTest, ExitHooksChainAndRunOnce) {
  hookCalls[0] = hookCalls[1] = 0;
  EXPECT_EQ(HostSwapExitHook(FirstHook), nullptr);
  previousOfSecond = HostSwapExitHook(SecondHook);
  EXPECT_EQ(previousOfSecond, &FirstHook);
  HostStop();
  HostStop();
  HostRunExitHooks();
  EXPECT_EQ(hookCalls[0], 1);
  EXPECT_EQ(hookCalls[1], 1);
}

TEST_F(HostTest, ExtendedKeyReadsAsZeroThenScan) {
  ScriptKeySourceInstall({Ext(kScanF1), Chr('a')});
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), kScanF1);
  EXPECT_FALSE(ScriptKeysDone());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_TRUE(ScriptKeysDone());
  EXPECT_FALSE(KeyPressed());
}

TEST_F(HostTest, ScriptHandsKeysOverOneAtATime) {
  ScriptKeySourceInstall(KeysFromText("xyz"));
  HostCatchUp();
  HostCatchUp();
  EXPECT_EQ(KeyBufferCount(), 1u);  // the next only after this one is read
  EXPECT_EQ(ReadKey(), 'x');
  KeyBufferClear();  // nothing waiting: the script goes on with 'y'
  EXPECT_EQ(ReadKey(), 'y');
}

TEST_F(HostTest, FullKeyBufferDropsWithABell) {
  for (size_t i = 0; i < kKeyBufferEntries + 3; ++i)
    KeyBufferPush(Chr(static_cast<uint8_t>('A' + i % 26)));
  EXPECT_EQ(KeyBufferCount(), kKeyBufferEntries);
  EXPECT_EQ(ScreenBellCount(), 3u);
  EXPECT_EQ(ReadKey(), 'A');
}

TEST_F(HostTest, ReadKeyWaitsThroughTheIdleSleep) {
  // No key comes: the program would wait forever, so give it one after a
  // while through a device that pushes it.
  struct KeyLater {
    static bool Service(void* c, uint64_t now) {
      auto* due = static_cast<uint64_t*>(c);
      if (*due != 0 && now >= *due) {
        *due = 0;
        KeyBufferPush(Chr('k'));
        return true;
      }
      return false;
    }
    static uint64_t Deadline(void* c) {
      return *static_cast<uint64_t*>(c) ? *static_cast<uint64_t*>(c) : UINT64_MAX;
    }
  };
  uint64_t due = ClockNowNs() + 95 * kMs;
  HostRegisterDevice(HostDevice{&due, KeyLater::Service, KeyLater::Deadline, nullptr});
  EXPECT_EQ(ReadKey(), 'k');
  EXPECT_GE(ClockNowNs(), 95 * kMs);
  EXPECT_LT(ClockNowNs(), 106 * kMs);  // it slept towards the key, not past it
}

// The signal mask a child program starts with (SigIgn of /proc/self/status,
// read by the child itself), or ~0 when it cannot be read.
uint64_t ChildIgnoredSignals() {
  int out[2];
  if (pipe(out) != 0) return ~uint64_t{0};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl("/bin/grep", "grep", "SigIgn", "/proc/self/status", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  size_t colon = text.find(':');
  if (colon == std::string::npos) return ~uint64_t{0};
  return std::strtoull(text.c_str() + colon + 1, nullptr, 16);
}

TEST_F(HostTest, ChildOfTheSuspendedTerminalCanBeInterrupted) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  HostSuspendTerminal();
  EXPECT_EQ(raise(SIGINT), 0);  // Ctrl-C meant for the child leaves the program running
  uint64_t ignored = ChildIgnoredSignals();
  HostResumeTerminal();
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(ignored & (uint64_t{1} << (sig - 1)), 0u);
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// What one case leaves in the host (a device, an exit hook, the DOS busy
// flag) is gone for the next: the bring-up's HostReset starts the record
// afresh.
TEST_F(HostTest, TheNextCaseFindsTheHostReset) {
  FakeDevice device;
  ASSERT_EQ(device.Register(), 0);
  (void)HostSwapExitHook(FirstHook);
  *HostDosBusyFlag() = 1;
  HostStop();
  HostReset();
  ASSERT_TRUE(HostStart(HostConfig{.useTerminal = false}));
  EXPECT_EQ(*HostDosBusyFlag(), 0);
  EXPECT_EQ(HostSwapExitHook(nullptr), nullptr);
  const int services = device.services;
  HostCatchUp();
  EXPECT_EQ(device.services, services) << "a device of the last case is still served";
  EXPECT_EQ(device.Register(), 0) << "the first slot is free again";
  HostUnregisterDevice(0);
}

TEST_F(HostTest, DeviceTableIsBounded) {
  FakeDevice device;
  for (int i = 0; i < kMaxHostDevices; ++i) ASSERT_GE(device.Register(), 0);
  EXPECT_EQ(device.Register(), -1);
  HostUnregisterDevice(3);
  EXPECT_EQ(device.Register(), 3);
}

}  // namespace
}  // namespace lirvax
