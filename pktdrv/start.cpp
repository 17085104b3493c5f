// The bare start of TERMIN.COM, PKTPING.COM, PKTGET.COM, PKTSTAT.COM and the DOS test programs:
// first the check that the block DOS gave the program holds all of its memory (the PSP's word at
// offset 2 is the block's end), then BSS cleared, the stack at the link script's top, then ProgramMain, whose result is
// the exit code. DOS puts a .COM's stack at FFFEh whatever the block's size, so with too little
// memory the stack moves to the block's top before anything is pushed, and the program says what
// it needs and ends with exit code 8.
#include <stdint.h>

#include "pktdrv/dos.h"

extern "C" uint8_t ProgramMain();
// The name the short-memory line begins with; a program may give its own.
extern "C" __attribute__((weak)) const char kProgramName[] = "This program";
extern "C" char __memory_end[];

extern "C" [[noreturn]] void ProgramShort() { MemoryShortExit(kProgramName, (uint16_t)(uintptr_t)__memory_end); }

asm(R"(
    .pushsection .text.entry, "ax"
    .globl _start
_start:
    movw %cs, %ax
    negw %ax
    addw 2, %ax
    cmpw $__memory_paragraphs, %ax
    jae 1f
    shlw $4, %ax
    movzwl %ax, %esp
    calll ProgramShort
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
