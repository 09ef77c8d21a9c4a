// The processor: interrupt flag, vector table, software and hardware
// interrupt delivery, the real-mode arena and the far code table.
#include "platform/cpu/cpu.h"

#include <array>
#include <cstring>
#include <memory>

#include "platform/cpu/pic.h"
#include "platform/host/host.h"

namespace lirvax {

namespace {

// Arena layout (paragraphs): the vector table and the BIOS data area at the
// bottom, the program's data segment at 0x1000 (64 KiB, what DS means), the
// heap for RealMemoryAlloc from 0x2000 up to the end of conventional memory
// at 0xA000, as under DOS.
inline constexpr uint16_t kDataSegment = 0x1000;
inline constexpr uint32_t kHeapFirstParagraph = 0x2000;
inline constexpr uint32_t kHeapEndParagraph = 0xA000;

// Far code addresses: kFarCodeSegment:(kFarCodeFirstOffset + 16 x slot).
inline constexpr size_t kFarCodeSlots = 64;
inline constexpr uint16_t kFarCodeFirstOffset = 0x0100;
inline constexpr uint16_t kFarCodeStride = 0x10;

// Hardware interrupts nest only through handlers that re-enable the flag,
// and then only for higher-priority IRQs (the 8259 blocks the rest), so
// eight levels cover every legal case; the bound keeps a handler that ends
// its interrupt early and re-enables from recursing without end.
inline constexpr int kMaxDeliveryDepth = 16;
// One delivery pass serves at most this many interrupts; what is left stays
// requested for the next catch-up, so a device that re-raises its line at
// every acknowledge cannot hold the program in one pass.
inline constexpr int kMaxDeliveriesPerPass = 4096;

inline constexpr uint8_t kFirstIrqVector = 8;

struct CpuState {
  bool interruptFlag = true;
  std::array<InterruptVector, 256> vectors{};
  uint32_t heapNextParagraph = kHeapFirstParagraph;
  std::array<FarProcedure, kFarCodeSlots> farCode{};
  int deliveryDepth = 0;
};

CpuState g_cpu;
// The controller is put on the bus once per process; CpuReset leaves it
// (and the lines the devices drive into it) as it is.
bool g_picOnBus = false;

std::unique_ptr<uint8_t[]>& Arena() {
  static std::unique_ptr<uint8_t[]> arena(new uint8_t[kRealMemoryBytes]());
  return arena;
}

// First use: put the interrupt controller on the bus and hand the host the
// delivery routine, so HostCatchUp delivers pending IRQs.
// The host's registration is renewed at every use (a pointer store), since
// a test's HostReset forgets it.
void EnsureStarted() {
  if (!g_picOnBus) {
    g_picOnBus = true;
    PicReset();
  }
  HostSetInterruptDelivery(CpuDeliverInterrupts);
}

}  // namespace

void Cli() {
  EnsureStarted();
  g_cpu.interruptFlag = false;
}

void Sti() {
  EnsureStarted();
  bool was = g_cpu.interruptFlag;
  g_cpu.interruptFlag = true;
  if (!was) HostCatchUp();
}

bool InterruptsEnabled() {
  return g_cpu.interruptFlag;
}

InterruptVector GetVector(uint8_t number) {
  EnsureStarted();
  return g_cpu.vectors[number];
}

void SetVector(uint8_t number, InterruptVector vector) {
  EnsureStarted();
  g_cpu.vectors[number] = vector;
}

void IntCall(uint8_t number, Registers& regs) {
  EnsureStarted();
  bool saved = g_cpu.interruptFlag;
  g_cpu.interruptFlag = false;
  InterruptVector vector = g_cpu.vectors[number];
  if (vector != nullptr) vector(regs);
  g_cpu.interruptFlag = saved;
  // As after an IRET that sets the flag again: what became pending while the
  // handler ran is taken now.
  if (saved) CpuDeliverInterrupts();
}

void CpuAttachToHost() {
  EnsureStarted();
}

bool CpuDeliverInterrupts() {
  if (!g_cpu.interruptFlag || g_cpu.deliveryDepth >= kMaxDeliveryDepth) return false;
  ++g_cpu.deliveryDepth;
  bool delivered = false;
  for (int served = 0; served < kMaxDeliveriesPerPass && g_cpu.interruptFlag; ++served) {
    int irq = PicPendingIrq();
    if (irq < 0) break;
    PicAcknowledge(irq);
    g_cpu.interruptFlag = false;
    InterruptVector vector = g_cpu.vectors[kFirstIrqVector + irq];
    if (vector != nullptr) {
      Registers scratch{};
      vector(scratch);
    } else {
      // No handler: end the interrupt as the BIOS's default handler does,
      // so the IRQ does not stay in service and block everything below it.
      PicSpecificEoi(irq);
    }
    g_cpu.interruptFlag = true;
    delivered = true;
  }
  --g_cpu.deliveryDepth;
  return delivered;
}

uint8_t* RealMemory(uint16_t segment, uint16_t offset) {
  return Arena().get() + Linear(segment, offset);
}

FarPtr RealMemoryAlloc(size_t size) {
  size_t paragraphs = (size + 15) / 16;
  if (size == 0) paragraphs = 1;
  if (paragraphs > kHeapEndParagraph - g_cpu.heapNextParagraph) return FarPtr{};
  FarPtr block{static_cast<uint16_t>(g_cpu.heapNextParagraph), 0};
  g_cpu.heapNextParagraph += static_cast<uint32_t>(paragraphs);
  std::memset(RealMemory(block.segment, 0), 0, paragraphs * 16);
  return block;
}

uint16_t ProgramDataSegment() {
  return kDataSegment;
}

FarPtr FarCodeRegister(FarProcedure procedure) {
  if (procedure == nullptr) return FarPtr{};
  size_t free = kFarCodeSlots;
  for (size_t slot = 0; slot < kFarCodeSlots; ++slot) {
    if (g_cpu.farCode[slot] == procedure)
      return FarPtr{kFarCodeSegment,
                    static_cast<uint16_t>(kFarCodeFirstOffset + slot * kFarCodeStride)};
    if (g_cpu.farCode[slot] == nullptr && free == kFarCodeSlots) free = slot;
  }
  if (free == kFarCodeSlots) return FarPtr{};
  g_cpu.farCode[free] = procedure;
  return FarPtr{kFarCodeSegment,
                static_cast<uint16_t>(kFarCodeFirstOffset + free * kFarCodeStride)};
}

FarProcedure FarCodeLookup(FarPtr address) {
  // Compared by linear address, so F000:0110 and F001:0100 name the same
  // procedure, as they would name the same code.
  uint32_t linear = Linear(address.segment, address.offset);
  uint32_t first = Linear(kFarCodeSegment, kFarCodeFirstOffset);
  if (linear < first) return nullptr;
  uint32_t delta = linear - first;
  if (delta % kFarCodeStride != 0) return nullptr;
  size_t slot = delta / kFarCodeStride;
  if (slot >= kFarCodeSlots) return nullptr;
  return g_cpu.farCode[slot];
}

void CpuReset() {
  g_cpu = CpuState{};
  std::memset(Arena().get(), 0, kRealMemoryBytes);
  EnsureStarted();
}

}  // namespace lirvax
