// Start-up, the exit chain and the vectors the run time takes over (0, 1Bh, 23h, 24h).
#include "machine/dos/dosrt.h"
#include "machine/machine.h"
#include "machine/runerrors.h"

extern "C" [[noreturn]] void RuntimeStart();
extern "C" void DivideEntry();
extern "C" void BreakEntry();
extern "C" void CtrlCEntry();
extern "C" void CriticalEntry();
extern "C" [[noreturn]] void MemoryShort();
typedef void (*Constructor)();
extern "C" Constructor __init_array_start[], __init_array_end[];

// The entry at offset 0x100: first the check that the block DOS gave the program holds all of its
// memory (the PSP's word at offset 2 is the top of memory); then the code that runs only before
// the first program start moved from the file's end to past the main stack, BSS cleared, both stacks
// filled with kStackFill (DOS, or the unpacking start, left the stack pointer at the top of the
// interrupt stack or past it, above all of these),
// our own stack, then C++. With too little memory (and when DOS refuses to set the block's size) the
// program says so in one line and ends with exit code 8, DOS's number for it, having written
// nothing outside the block: its stack is then the end of the file as loaded.
// The divide-error entry starts the main line afresh on that stack, then reports error 200.
// Ctrl-Break (1Bh) and DOS's Ctrl-C (23h) only raise the flag; returning from 23h with IRET lets
// DOS go on with its call. The critical-error handler fails the DOS call (AL = 3).
asm(R"(
    .pushsection .text.entry, "ax"
    .globl _start
_start:
    movw %cs, %ax
    negw %ax
    addw 2, %ax
    cmpw $__memory_paragraphs, %ax
    jae 1f
    movl $__image_end, %esp
    jmp MemoryShort
1:  cld                         # the code past the stacks (the link keeps it clear of where it lies)
    movl $__image_end, %esi
    movl $__once_start, %edi
    movl $__once_end, %ecx
    subl %edi, %ecx
    rep movsb
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    movw $0xA55A, %ax
    movl $__stack_bottom, %edi
    movl $__stack_top, %ecx
    subl %edi, %ecx
    shrl $1, %ecx
    rep stosw
    movl $__interrupt_stack_bottom, %edi
    movl $__interrupt_stack_top, %ecx
    subl %edi, %ecx
    shrl $1, %ecx
    rep stosw
    movl $__stack_top, %esp
    calll RuntimeStart
    .globl MemoryShort
MemoryShort:
    movw $0x0900, %ax
    movl $memoryShortText, %edx
    int $0x21
    movw $0x4C08, %ax
    int $0x21
memoryShortText:
    .ascii "***Memoria insuficiente\r\n$"

    .text
    .code16
    .globl DivideEntry, BreakEntry, CtrlCEntry, CriticalEntry
DivideEntry:
    cli
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp
    movw $0, dosIsrDepth
    sti
    cld
    .code16gcc
    calll DivideError
    .code16
BreakEntry:
CtrlCEntry:
    movb $1, %cs:dosBreakFlag
    iret
CriticalEntry:
    movb $3, %al
    iret
    .code16gcc
    .popsection
)");

ExitProcedure ExitProc;
__attribute__((used)) volatile uint8_t dosBreakFlag;

namespace {

const uint8_t kTakenVectors[4] = {0x00, 0x1B, 0x23, 0x24};
// Outside the swap: the values found at start. Swapped: ours.
InterruptVector otherVectors[4];
bool vectorsTaken;
bool vectorsSwapped;
bool ending;
uint8_t exitCode;

InterruptVector Near(void (*entry)()) {
  return InterruptVector{(uint32_t)CodeSegment() << 16 | (uint16_t)(uintptr_t)entry};
}

void TakeVectors() {
  void (*const entries[4])() = {DivideEntry, BreakEntry, CtrlCEntry, CriticalEntry};
  for (int i = 0; i < 4; ++i) {
    otherVectors[i] = GetInterruptVector(kTakenVectors[i]);
    SetInterruptVector(kTakenVectors[i], Near(entries[i]));
  }
  vectorsTaken = true;
}

void GiveVectorsBack() {
  if (vectorsTaken && !vectorsSwapped)
    for (int i = 0; i < 4; ++i) SetInterruptVector(kTakenVectors[i], otherVectors[i]);
  vectorsTaken = false;
}

void WriteText(const char* text) {
  while (*text) ConsoleWriteChar((uint8_t)*text++);
}

// What the BIOS leaves of a Ctrl-Break once the program has taken it: the 0000 key in its buffer
// (emptied) and bit 7 of its break flag at 0040:0071 (cleared), which a DOS that finds it still set
// at the program's end takes as a break of its own (a batch file would be asked to stop).
void ForgetBreak() {
  uint16_t saved = SaveAndDisableInterrupts();
  FarPokeW(0x40, 0x1A, FarPeekW(0x40, 0x1C));
  FarPokeB(0x40, 0x71, FarPeekB(0x40, 0x71) & 0x7F);
  RestoreInterrupts(saved);
}

[[noreturn]] void Terminate(uint8_t code) {
  ending = true;
  exitCode = code;
  while (ExitProc) {
    ExitProcedure procedure = ExitProc;
    ExitProc = nullptr;
    procedure();
  }
  GiveVectorsBack();
  asm volatile("int $0x21" : : "a"((uint16_t)(0x4C00 | exitCode)));
  __builtin_unreachable();
}

}  // namespace

extern "C" [[noreturn]] __attribute__((used)) void DivideError() { RunError(kErrorDivide); }

bool ResizeProgramBlock(const char* end) {
  uint16_t paragraphs = (uint16_t)(((uint32_t)(uintptr_t)end + 15) >> 4);
  uint16_t ax = 0x4A00;
  uint8_t failed;
  asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed), "+b"(paragraphs) : : "cc", "memory");
  return !failed;
}

extern "C" __attribute__((used)) void RuntimeStart() {
  if (!ResizeProgramBlock(__memory_end)) MemoryShort();
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  TakeVectors();
  ConsoleStart();
  TimerStart();
  Halt(ProgramMain());
}

void BreakCheckSlow() {
  if (dosIsrDepth || ending) return;
  dosBreakFlag = 0;
  ForgetBreak();
  Terminate(kExitUserBreak);
}

void Halt(uint8_t code) { Terminate(code); }

// The report goes to the console's current window, as everything the program writes.
void RunError(uint8_t number) {
  char digits[4] = {0, 0, 0, 0};
  int i = number >= 100 ? 2 : number >= 10 ? 1 : 0;
  for (uint8_t n = number; i >= 0; --i, n /= 10) digits[i] = (char)('0' + n % 10);
  WriteText("Runtime error ");
  WriteText(digits);
  WriteText("\r\n");
  Terminate(number);
}

void SwapRuntimeVectors() {
  if (!vectorsTaken) return;
  for (int i = 0; i < 4; ++i) {
    InterruptVector current = GetInterruptVector(kTakenVectors[i]);
    SetInterruptVector(kTakenVectors[i], otherVectors[i]);
    otherVectors[i] = current;
  }
  vectorsSwapped = !vectorsSwapped;
}
