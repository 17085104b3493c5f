// The bare start of TERMIN.COM, PKTPING.COM and the DOS test programs: BSS cleared, the stack at
// the link script's top, then ProgramMain, whose result is the exit code.
#include <stdint.h>

extern "C" uint8_t ProgramMain();

asm(R"(
    .pushsection .text.entry, "ax"
    .globl _start
_start:
    movl $__stack_top, %esp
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
