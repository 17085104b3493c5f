// The bare start of the network programs that check their memory first: when the block DOS gave
// the program ends short of its memory (image, data, stack), ProgramShort says how much it needs
// and the program ends with exit code 8 (DOS's own number for too little memory) before it writes
// anything past its file; else the BSS is cleared, the stack set at the link script's top, and
// ProgramMain's result is the exit code.
#include <stdint.h>

extern "C" uint8_t ProgramMain();
extern "C" const char kProgramName[];
extern "C" char __memory_end[];

// Runs on a small stack in the program's file (DOS's own may lie past a short block).
extern "C" {
__attribute__((used)) uint8_t shortStack[160] = {1};
void ProgramShort() {
  char text[64];
  uint8_t n = 0;
  for (const char* s = kProgramName; *s;) text[n++] = *s++;
  for (const char* s = ": not enough memory: it needs "; *s;) text[n++] = *s++;
  uint16_t kb = (uint16_t)(((uint32_t)(uintptr_t)__memory_end + 1023) / 1024);
  char d[5];
  uint8_t k = 0;
  do d[k++] = (char)('0' + kb % 10), kb = (uint16_t)(kb / 10);
  while (kb);
  while (k) text[n++] = d[--k];
  for (const char* s = " KB\r\n"; *s;) text[n++] = *s++;
  uint16_t ax = 0x4000;
  asm volatile("int $0x21" : "+a"(ax) : "b"((uint16_t)1), "c"((uint16_t)n), "d"(text) : "cc", "memory");
}
}

asm(R"(
    .pushsection .text.entry, "ax"
    .globl _start
_start:
    movw %ds:2, %ax
    movw %cs, %dx
    subw %dx, %ax
    cmpw $__memory_paragraphs, %ax
    jae 1f
    cld
    movl $shortStack + 160, %esp
    calll ProgramShort
    movw $0x4C08, %ax
    int $0x21
1:  movl $__stack_top, %esp
    cld
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll ProgramMain
    movb $0x4C, %ah
    int $0x21
    .popsection
)");
