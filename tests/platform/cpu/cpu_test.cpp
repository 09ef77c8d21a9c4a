// The processor's interrupt flag, vectors, software and hardware interrupt
// delivery, and the 8259 it takes its IRQs from.
#include "platform/cpu/cpu.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cpu/iobus.h"
#include "platform/cpu/pic.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "support/machine.h"

namespace lirvax {
namespace {

// What the handlers did, in order: "4" for a call of IRQ 4's handler, "4-"
// when it ran with the flag clear as it must, "e" for an end of interrupt.
std::string g_log;

// The tests run on the host and processor parts alone, with the clock started from a fixed value.
// The handlers below append to one shared log, so an expected string such as "3-e4-e" states the
// exact order of deliveries and ends of interrupt. The log is a global and must be emptied for
// each test.
class CpuTest : public test::MachineTest<test::kHostPart | test::kProcessorPart> {
 protected:
  test::MachineOptions Options() const override { return {.clockStart = DateTime{}}; }
  void SetUp() override {
    MachineTest::SetUp();
    g_log.clear();
  }
};

void Log(int irq) {
  g_log += std::to_string(irq);
  if (!InterruptsEnabled()) g_log += "-";
}
// The command is the non-specific one, which ends the highest priority in service. A handler may
// therefore call this only while its own IRQ is that one, as it is once any nested handler has
// returned.
void Eoi() {
  IoOut(kPicCommandPort, kPicEoi);
  g_log += "e";
}

// The IRQ number is a template argument because a vector takes a plain function with no room for
// extra state. The line is lowered so that raising it again later makes a new edge.
template <int Irq>
void PlainIsr(Registers&) {
  Log(Irq);
  PicSetLine(Irq, false);
  Eoi();
}

// IRQ 4's handler re-enables interrupts in the middle, where (the first
// time) IRQ 3 (higher priority) and IRQ 4 itself (blocked by its in-service
// bit) come in.
int g_nestingCalls = 0;
// With IRQ 3 and 4 open, the first call logs "4-", Sti lets in IRQ 3 ("3-e"), then "|" and "e"
// follow. The second call, for the edge latched meanwhile, adds "4-|e".
void NestingIsr4(Registers&) {
  Log(4);
  PicSetLine(4, false);
  // Only the first call raises the lines; otherwise each run would request the next one without
  // end.
  if (g_nestingCalls++ == 0) {
    PicSetLine(3, true);
    PicSetLine(4, true);
  }
  Sti();
  g_log += "|";
  Cli();
  // Lowering the line does not withdraw the request already latched, so the second run still
  // comes.
  PicSetLine(4, false);
  Eoi();
}

TEST_F(CpuTest, IntCallClearsTheFlagAndRestoresIt) {
  // Starts true so that a handler that never ran fails the check below. It is static because a
  // lambda without captures can still reach it.
  static bool seenEnabled = true;
  SetVector(0x60, [](Registers& r) {
    seenEnabled = InterruptsEnabled();
    r.ax = static_cast<uint16_t>(r.ax + 1);
    r.flags |= kFlagCarry;
  });
  for (bool enabled : {true, false}) {
    if (enabled)
      Sti();
    else
      Cli();
    Registers regs{};
    regs.ax = 41;
    IntCall(0x60, regs);
    EXPECT_FALSE(seenEnabled);
    EXPECT_EQ(regs.ax, 42);
    EXPECT_TRUE(regs.flags & kFlagCarry) << "the handler's flags come back";
    EXPECT_EQ(InterruptsEnabled(), enabled);
  }
  Registers regs{};
  regs.ax = 7;
  regs.flags = 0x0202;
  IntCall(0x61, regs);  // no vector: IRET
  EXPECT_EQ(regs.ax, 7);
  EXPECT_EQ(regs.flags, 0x0202);
  EXPECT_EQ(GetVector(0x61), nullptr);
}

TEST_F(CpuTest, IrqRaisedInsideASoftwareInterruptComesAtItsReturn) {
  // IRQ n arrives at vector 8 + n, so IRQ 4 uses 0x0C.
  SetVector(0x0C, PlainIsr<4>);
  SetVector(0x60, [](Registers&) {
    PicSetLine(4, true);
    g_log += "int";
  });
  // A set mask bit holds its IRQ back: 0xEF is 1110 1111, which opens IRQ 4 alone.
  IoOut(kPicMaskPort, 0xEF);
  Registers regs{};
  IntCall(0x60, regs);
  EXPECT_EQ(g_log, "int4-e");
}

TEST_F(CpuTest, PendingIrqWaitsForStiAndRunsWithTheFlagClear) {
  SetVector(0x0C, PlainIsr<4>);
  IoOut(kPicMaskPort, 0xEF);
  Cli();
  PicSetLine(4, true);
  HostCatchUp();
  EXPECT_EQ(g_log, "") << "nothing between cli and sti";
  Sti();
  EXPECT_EQ(g_log, "4-e");
  EXPECT_TRUE(InterruptsEnabled());
  EXPECT_EQ(PicInService(), 0);
}

TEST_F(CpuTest, IrqsComeInPriorityOrderAndTheMaskHoldsThemLatched) {
  SetVector(0x0B, PlainIsr<3>);
  SetVector(0x0C, PlainIsr<4>);
  SetVector(0x0D, PlainIsr<5>);
  IoOut(kPicMaskPort, 0xC7 | 0x20);  // IRQ 3 and 4 open, 5 masked
  Cli();
  // Raised in the reverse of priority order, so the log shows the controller's choice and not the
  // order of arrival.
  PicSetLine(5, true);
  PicSetLine(4, true);
  PicSetLine(3, true);
  Sti();
  EXPECT_EQ(g_log, "3-e4-e");
  g_log.clear();
  IoOut(kPicMaskPort, 0xC7);
  HostCatchUp();
  EXPECT_EQ(g_log, "5-e") << "requested while masked, delivered when unmasked";
}

TEST_F(CpuTest, HigherPriorityNestsInsideAHandlerAndTheSameIrqWaitsForEoi) {
  SetVector(0x0B, PlainIsr<3>);
  SetVector(0x0C, NestingIsr4);
  IoOut(kPicMaskPort, 0xE7);
  // The counter outlives a test; left above zero, the handler would skip raising the two lines.
  g_nestingCalls = 0;
  PicSetLine(4, true);
  HostCatchUp();
  // IRQ 3 inside IRQ 4; the second edge of IRQ 4 is taken after its EOI.
  EXPECT_EQ(g_log, "4-3-e|e4-|e");
}

TEST_F(CpuTest, IrqWithoutAVectorIsEndedByTheHost) {
  IoOut(kPicMaskPort, 0xEF);
  PicSetLine(4, true);
  EXPECT_TRUE(CpuDeliverInterrupts());
  EXPECT_EQ(PicInService(), 0);
  // The line is still high here, but its one edge has been used up, so nothing more is due.
  EXPECT_FALSE(CpuDeliverInterrupts());
}

TEST_F(CpuTest, PicRegistersThroughItsPorts) {
  EXPECT_EQ(IoIn(kPicMaskPort), 0xFC) << "timer and keyboard open at power-on";
  IoOut(kPicMaskPort, 0xE7);
  EXPECT_EQ(PicMask(), 0xE7);
  PicSetLine(3, true);
  PicSetLine(4, true);
  IoOut(kPicCommandPort, 0x0A);
  EXPECT_EQ(IoIn(kPicCommandPort), 0x18) << "IRR";
  // Acknowledging moves a request into service. IRQ 4 goes first, as when IRQ 3 later interrupts
  // its handler; both bits set give 0x08 + 0x10 = 0x18.
  PicAcknowledge(4);
  PicAcknowledge(3);
  IoOut(kPicCommandPort, 0x0B);
  EXPECT_EQ(IoIn(kPicCommandPort), 0x18) << "ISR";
  IoOut(kPicCommandPort, kPicEoi);
  EXPECT_EQ(PicInService(), 0x10) << "non-specific EOI ends the highest priority first";
  // 0x60 is the specific end of interrupt and the low three bits name the level, here 4.
  IoOut(kPicCommandPort, 0x64);
  EXPECT_EQ(PicInService(), 0x00) << "specific EOI";
}

TEST_F(CpuTest, PicLatchesRisingEdgesOnlyAndBlocksEqualAndLowerPriority) {
  IoOut(kPicMaskPort, 0x00);
  PicSetLine(4, true);
  PicSetLine(4, true);  // still high: no second edge
  EXPECT_EQ(PicPendingIrq(), 4);
  PicAcknowledge(4);
  EXPECT_EQ(PicPendingIrq(), -1);
  PicSetLine(4, false);
  PicSetLine(4, true);
  EXPECT_EQ(PicRequests(), 0x10);
  EXPECT_EQ(PicPendingIrq(), -1) << "IRQ 4 in service blocks itself";
  PicSetLine(6, true);
  EXPECT_EQ(PicPendingIrq(), -1) << "and lower priorities";
  PicSetLine(2, true);
  EXPECT_EQ(PicPendingIrq(), 2) << "but not higher ones";
  PicSetLine(1, true);
  EXPECT_EQ(PicPendingIrq(), 1);
  PicSetLine(0, false);
  // Ends IRQ 4, the only one in service. Requests 1, 2, 4 and 6 are now latched, and they are
  // taken from the lowest number up.
  IoOut(kPicCommandPort, kPicEoi);
  EXPECT_EQ(PicPendingIrq(), 1);
  PicAcknowledge(1);
  IoOut(kPicCommandPort, kPicEoi);
  PicAcknowledge(2);
  IoOut(kPicCommandPort, kPicEoi);
  EXPECT_EQ(PicPendingIrq(), 4) << "the second edge of IRQ 4, after its EOI";
}

TEST_F(CpuTest, UnclaimedPortsFloatHigh) {
  EXPECT_EQ(IoIn(0x0300), 0xFF);
  IoOut(0x0300, 0x12);
  static uint8_t last = 0;
  // Claims 0x0300 and 0x0301. The read callback returns the low byte of the port it is given, so
  // reading 0x0301 yields 0x01 and shows that the full port number is passed, not an offset.
  IoClaim(0x0300, 2,
          IoDevice{nullptr, [](void*, uint16_t port) { return static_cast<uint8_t>(port & 0xFF); },
                   [](void*, uint16_t, uint8_t v) { last = v; }});
  EXPECT_EQ(IoIn(0x0301), 0x01);
  IoOut(0x0300, 0x34);
  EXPECT_EQ(last, 0x34);
  IoRelease(0x0300, 2);
  EXPECT_EQ(IoIn(0x0301), 0xFF);
}

TEST_F(CpuTest, RealMemoryArenaAndAllocations) {
  // 0xFFFF * 16 + 0xFFFF = 0x10FFEF: the highest address runs past 1 MB without wrapping to zero.
  EXPECT_EQ(RealMemory(0xFFFF, 0xFFFF) - RealMemory(0, 0), 0x10FFEF);
  EXPECT_EQ(RealMemory(0x1234, 0x0010), RealMemory(0x1235, 0x0000));
  FarPtr a = RealMemoryAlloc(8192);
  FarPtr b = RealMemoryAlloc(1);
  ASSERT_FALSE(a.IsNull());
  EXPECT_EQ(a.offset, 0);
  // Blocks follow each other in 16-byte paragraphs: 8192 bytes take 512 segments.
  EXPECT_EQ(b.segment, a.segment + 8192 / 16);
  *RealMemory(a.segment, 8191) = 0x5A;
  // The block's last byte by another segment: 511 * 16 + 15 = 8191.
  EXPECT_EQ(*RealMemory(static_cast<uint16_t>(a.segment + 511), 15), 0x5A);
  EXPECT_NE(ProgramDataSegment(), a.segment);
  EXPECT_TRUE(RealMemoryAlloc(600 * 1024).IsNull()) << "beyond conventional memory";
  EXPECT_FALSE(RealMemoryAlloc(1024).IsNull()) << "a failed request takes nothing";
}

void ProcA(uint16_t, uint16_t) {}
void ProcB(uint16_t, uint16_t) {}

TEST_F(CpuTest, FarCodeAddressesNameTheirProcedures) {
  FarPtr a = FarCodeRegister(ProcA);
  FarPtr b = FarCodeRegister(ProcB);
  EXPECT_EQ(a.segment, kFarCodeSegment);
  EXPECT_FALSE(a.IsNull());
  EXPECT_EQ(FarCodeRegister(ProcA).offset, a.offset);
  EXPECT_NE(a.offset, b.offset);
  EXPECT_EQ(FarCodeLookup(a), ProcA);
  EXPECT_EQ(FarCodeLookup(b), ProcB);
  // One segment more and 16 bytes less give the same linear address, so the lookup must compare
  // that and not the raw pair.
  FarPtr alias{static_cast<uint16_t>(a.segment + 1), static_cast<uint16_t>(a.offset - 16)};
  EXPECT_EQ(FarCodeLookup(alias), ProcA);
  EXPECT_EQ(FarCodeLookup(FarPtr{}), nullptr);
  // Only the exact address names a procedure; one byte further finds none.
  EXPECT_EQ(FarCodeLookup(FarPtr{kFarCodeSegment, static_cast<uint16_t>(a.offset + 1)}), nullptr);
  CpuReset();
  EXPECT_EQ(FarCodeLookup(a), nullptr);
}

}  // namespace
}  // namespace lirvax
