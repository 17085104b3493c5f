// The resident part's entries: the packet driver's (a short jump over its signature), the UART's
// interrupt, and the far call to a receiver. Each entry moves to the driver's own stack unless it
// is on it already (an interrupt taken inside the driver, or a receiver calling back from an
// upcall on that stack); a receiver that moved to a stack of its own and calls back lands below
// the upcall's frame. The C++ code gets DS = ES = SS = CS and a 16-bit stack pointer.
#include "pktdrv/driver.h"

asm(R"(
    .data
    .globl pktFreeTop, pktCarry
pktFreeTop:  .word __resident_stack_top   # where an entry from a foreign stack starts
pktCallerSs: .word 0
pktCallerSp: .word 0
pktCarry:    .byte 0                      # the carry flag the packet driver call returns

    .text
    .code16
    .globl PktEntry, LineEntry, Upcall, StayResident

# Entered with interrupts off. Leaves the caller's SS:SP on the driver's stack, then every register.
.macro ENTER
    movw %ss, %cs:pktCallerSs
    movw %sp, %cs:pktCallerSp
    pushw %ax
    movw %cs, %ax
    cmpw %ax, %cs:pktCallerSs
    popw %ax
    je 1f
    pushw %cs
    popw %ss
    movw %cs:pktFreeTop, %sp
1:  pushw %cs:pktCallerSs
    pushw %cs:pktCallerSp
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movzwl %sp, %esp
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    cld
.endm

.macro LEAVE
    cli
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    popw %cs:pktCallerSp
    popw %cs:pktCallerSs
    movw %cs:pktCallerSs, %ss
    movw %cs:pktCallerSp, %sp
.endm

PktEntry:
    jmp 2f
    nop
    .ascii "PKT DRVR"
    .byte 0
    .ascii "LINE"                # one of ours: its Driver state (the UART's address first) at
    .word gDriver                # this offset, for another copy's installer
2:  ENTER
    movl %esp, %eax
    .code16gcc
    calll PacketCall
    .code16
    LEAVE
    pushw %bp                    # the carry flag into the flags the caller's INT saved
    movw %sp, %bp
    andb $0xFE, 6(%bp)
    testb $1, %cs:pktCarry
    jz 3f
    orb $1, 6(%bp)
3:  popw %bp
    iret

LineEntry:
    ENTER
    .code16gcc
    calll LineInterrupt
    .code16
    LEAVE
    iret

StayResident:                   # AX = paragraphs to keep
    movw %ax, %dx
    movl $__resident_bss_start, %edi
    movl $__resident_bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    movw $0x3100, %ax
    int $0x21

# uint32_t Upcall(function AX, handle DX, length CX): far call to pktReceiver with BX = handle,
# DS:SI = pktBuffer; gives the ES:DI it returns. An entry while the receiver runs starts below
# this frame. With less stack left than a receiver's share it gives 0 (no buffer) uncalled.
Upcall:
    cmpw $__resident_stack_floor, %sp
    jae 1f
    xorl %eax, %eax
    retl
1:  pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    pushw pktFreeTop
    movw %sp, pktFreeTop
    movw %dx, %bx
    movw pktBuffer, %si
    movw pktBuffer + 2, %ds
    xorw %di, %di
    movw %di, %es
    lcallw *%cs:pktReceiver
    cli
    pushw %cs
    popw %ds
    movzwl %sp, %esp
    movzwl %di, %eax
    movw %es, %dx
    shll $16, %edx
    orl %edx, %eax
    popw pktFreeTop
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl
    .code16gcc
)");
