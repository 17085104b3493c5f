// The processor side of the seam: ports, the interrupt flag, vectors, handler entry, poll pacing.
#include "machine/dos/dosrt.h"
#include "machine/machine.h"

uint8_t PortIn(uint16_t port) {
  uint8_t v;
  asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port) : "memory");
  return v;
}

void PortOut(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }

// Every EnableInterrupts of the main line counts as one receive poll and is paced (see PacePoll):
// the serial driver's time-out loop makes one Disable/Enable pair per poll. Inside a handler it
// only sets the flag.
void EnableInterrupts() {
  asm volatile("sti" : : : "memory");
  if (dosIsrDepth) return;
  PacePoll();
  BreakCheck();
}

uint16_t SaveAndDisableInterrupts() {
  uint16_t flags;
  asm volatile("pushfw\n\tcli\n\tpopw %0" : "=r"(flags) : : "memory");
  return flags;
}

void RestoreInterrupts(uint16_t saved) {
  asm volatile("pushw %w0\n\tpopfw" : : "r"(saved) : "memory", "cc");
}

InterruptVector GetInterruptVector(uint8_t vector) {
  uint16_t seg, off, ax = (uint16_t)(0x3500 | vector);
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
               : "=r"(seg), "=b"(off), "+a"(ax)
               :
               : "memory");
  return InterruptVector{(uint32_t)seg << 16 | off};
}

void SetInterruptVector(uint8_t vector, InterruptVector handler) {
  uint16_t ax = (uint16_t)(0x2500 | vector);
  asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(ax), "r"((uint16_t)(handler.raw >> 16)), "d"((uint16_t)handler.raw)
               : "memory");
}

// ---- Hardware interrupt entry ----------------------------------------------------------------
// Each slot's thunk pushes its number and joins the common entry, which saves every register,
// loads our segments, moves to a stack of its own (unless it interrupted one of our handlers,
// which already runs on it), calls the slot's C++ handler and returns with a 16-bit IRET.
// The handlers' stack: their deepest use in the DOS tests (under 100 bytes) and 2 KB for the
// handlers of other programs and of the BIOS that interrupt them in turn. It ends the program's
// memory, so that RunProgram can lend it to DOS while no handler of ours is hooked.

namespace {
const int kSlots = 8;
}
extern "C" {
__attribute__((used)) InterruptHandler dosHandlerSlots[kSlots];
__attribute__((used)) volatile uint16_t dosIsrDepth;
// Where the entry puts the stack pointer: the top of the handlers' stack, or (when it could not be
// had back from DOS after a program start) a kilobyte above the bottom of the main stack.
extern uint32_t dosHandlerStackTop;
extern const uint16_t DosThunkTable[kSlots];
extern char DosHandlerThunks[], DosHandlerCommon[];
}

asm(R"(
    .text
    .code16
    .globl DosHandlerThunks, DosHandlerCommon
DosHandlerThunks:
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7
DosThunk\n:
    pushw $\n
    jmp DosHandlerCommon
    .endr
DosHandlerCommon:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %sp, %bp
    movzwl 40(%bp), %esi
    movw %ss, %dx
    movl %esp, %edi
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cmpw $0, dosIsrDepth
    jne 1f
    movw %ax, %ss
    movl dosHandlerStackTop, %esp
1:  incw dosIsrDepth
    pushw %dx
    pushl %edi
    cld
    calll *dosHandlerSlots(,%esi,4)
    cli
    popl %edi
    popw %dx
    decw dosIsrDepth
    movw %dx, %ss
    movl %edi, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    addw $2, %sp
    iret
    .section .rodata
    .globl DosThunkTable
DosThunkTable:
    .word DosThunk0, DosThunk1, DosThunk2, DosThunk3, DosThunk4, DosThunk5, DosThunk6, DosThunk7
    .data
    .balign 4
    .globl dosHandlerStackTop
dosHandlerStackTop:
    .long __interrupt_stack_top
    .section .stack.interrupt, "aw", @nobits
    .balign 16
    .skip 2176
    .text
    .code16gcc
)");

bool HandlerHooked() {
  const uint16_t cs = CodeSegment();
  for (uint16_t vector = 0; vector < 256; ++vector) {
    uint16_t offset = FarPeekW(0, vector * 4u), segment = FarPeekW(0, vector * 4u + 2);
    if (segment == cs && offset >= (uintptr_t)DosHandlerThunks && offset < (uintptr_t)DosHandlerCommon)
      return true;
  }
  return false;
}

void UseHandlerStack(bool own) {
  dosHandlerStackTop = (uint32_t)(uintptr_t)(own ? __interrupt_stack_top : __stack_bottom + 1024);
}

InterruptVector HandlerVector(InterruptHandler handler) {
  int slot = 0;
  while (slot < kSlots - 1 && dosHandlerSlots[slot] && dosHandlerSlots[slot] != handler) ++slot;
  dosHandlerSlots[slot] = handler;
  return InterruptVector{(uint32_t)CodeSegment() << 16 | DosThunkTable[slot]};
}

// ---- The timer ----------------------------------------------------------------------------------
// Channel 0 runs at 1193182 Hz with the BIOS's divisor 65536, but its reading falls by one each
// input clock in mode 2 and by two in mode 3 (where it runs down twice per BIOS tick): BIOSes
// leave either. Our time is counted in mode 3's steps, "units" of 1/2386364 s, so a mode 2
// reading's steps are doubled. The channel is never reprogrammed: other programs share it.

uint8_t dosPitShift;

uint16_t ReadPit() {
  uint16_t saved = SaveAndDisableInterrupts();
  uint8_t lo, hi;
  asm volatile("outb %b0, $0x43" : : "a"((uint8_t)0) : "memory");  // latch channel 0
  asm volatile("inb $0x40, %0" : "=a"(lo) : : "memory");
  asm volatile("inb $0x40, %0" : "=a"(hi) : : "memory");
  RestoreInterrupts(saved);
  return (uint16_t)(hi << 8 | lo);
}

// The 8254's read-back command latches channel 0's status: bits 1-3 its mode (6 and 7 are 2
// and 3 again), bits 4-5 how the count is read (3: low byte then high), bit 0 BCD.
BEFORE_PROGRAM_RUN uint8_t PitStatus() {
  uint16_t saved = SaveAndDisableInterrupts();
  uint8_t status;
  asm volatile("outb %b0, $0x43" : : "a"((uint8_t)0xE2) : "memory");
  asm volatile("inb $0x40, %0" : "=a"(status) : : "memory");
  RestoreInterrupts(saved);
  return status;
}

BEFORE_PROGRAM_RUN int8_t PitShiftFromStatus(uint8_t status) {
  if ((status & 0x31) != 0x30) return -1;
  const uint8_t mode = (uint8_t)(status >> 1 & 3);
  return mode == 2 ? 1 : mode == 3 ? 0 : -1;
}

// The channel's steps over one BIOS tick (0040:006C): about 131072 in mode 3, 65536 in mode 2.
// Mode 3 is kept when the tick does not move within a few of its lengths.
BEFORE_PROGRAM_RUN uint8_t PitCalibratedShift() {
  uint16_t tick = FarPeekW(0x40, 0x6C), last = ReadPit();
  uint32_t steps = 0, total = 0;
  for (int edges = 0; total < 4 * 131072u;) {
    const uint16_t now = ReadPit();
    steps += (uint16_t)(last - now);
    total += (uint16_t)(last - now);
    last = now;
    const uint16_t t = FarPeekW(0x40, 0x6C);
    if (t == tick) continue;
    tick = t;
    if (edges++) return steps < 98304 ? 1 : 0;
    steps = 0;
  }
  return 0;
}

// ---- Poll pacing -------------------------------------------------------------------------------
// 65535 polls should last about 300 ms: 715909 timer units, 2797/256 units a poll. Each poll waits
// until the timer has moved on that far since the previous one; the time a slow machine spends
// beyond it is credited to the next poll only, so a pause between waits is not paid back later.

namespace {
const int32_t kPollUnits256 = 2797;
uint16_t pitLast;
int32_t pitCredit;
}  // namespace

BEFORE_PROGRAM_RUN void TimerStart() {
  const int8_t shift = PitShiftFromStatus(PitStatus());
  dosPitShift = shift >= 0 ? (uint8_t)shift : PitCalibratedShift();
  pitLast = ReadPit();
}

void PacePoll() {
  int32_t credit = pitCredit - kPollUnits256;
  uint16_t last = pitLast;
  while (credit < 0) {
    uint16_t now = ReadPit();
    credit += (int32_t)(uint16_t)(last - now) << (8 + dosPitShift);
    last = now;
  }
  pitCredit = credit > kPollUnits256 ? kPollUnits256 : credit;
  pitLast = last;
}
