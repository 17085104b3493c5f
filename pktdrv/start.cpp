// The bare start of TERMIN.COM, PKTPING.COM, PKTGET.COM, PKTSTAT.COM and the DOS test programs:
// first the check that the block DOS gave the program holds all of its memory (the PSP's word at
// offset 2 is the block's end), then BSS cleared, the stack at the link script's top, then ProgramMain, whose result is
// the exit code. DOS puts a .COM's stack at FFFEh whatever the block's size, so with too little
// memory the stack moves to the block's top before anything is pushed, and the program says what
// it needs and ends with exit code 8.
#include <stdint.h>

#include "pktdrv/dos.h"
#include "pktdrv/startcheck.h"

extern "C" uint8_t ProgramMain();
// The name the short-memory line begins with; a program may give its own.
extern "C" __attribute__((weak)) const char kProgramName[] = "This program";
extern "C" char __memory_end[];

extern "C" [[noreturn]] void ProgramShort() { MemoryShortExit(kProgramName, (uint16_t)(uintptr_t)__memory_end); }

asm(".pushsection .text.entry, \"ax\"\n"
    ".globl _start\n"
    "_start:\n" ZARN_START_CHECK(ProgramShort, __stack_top, __bss_start, __bss_end, ProgramMain)
    ".popsection\n");
