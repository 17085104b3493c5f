// Program start through DOS, for the run time and for test programs that start others.
#include <stdint.h>

#include "machine/dos/dosrt.h"

// INT 21h 4B00h. DOS may change every register but CS:IP, so SS:ESP are kept in the code segment.
// Gives 0, or the DOS error number negated.
asm(R"(
    .text
    .globl DosExec
DosExec:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movl 24(%esp), %edx
    movl 28(%esp), %ebx
    movw %ss, %cs:DosExecSs
    movl %esp, %cs:DosExecEsp
    movw $0x4B00, %ax
    int $0x21
    cli
    movw %cs:DosExecSs, %ss
    movl %cs:DosExecEsp, %esp
    sti
    popw %es
    popw %ds
    jc 1f
    xorl %eax, %eax
    jmp 2f
1:  movzwl %ax, %eax
    negl %eax
2:  popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
DosExecSs: .word 0
DosExecEsp: .long 0
)");
