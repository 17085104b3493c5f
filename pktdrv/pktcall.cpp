// The call to a packet driver, as INT n makes it: flags pushed, interrupts off, a far call to the
// handler the vector holds.
#include "pktdrv/dos.h"

extern "C" {
PktRegs pktRegs;
uint32_t pktTarget;
uint8_t pktCallCarry;
void PktCallRegs();
}

asm(R"(
    .text
    .code16
PktCallRegs:
    pushal
    pushw %ds
    pushw %es
    movw pktRegs + 0, %ax
    movw pktRegs + 2, %bx
    movw pktRegs + 4, %cx
    movw pktRegs + 6, %dx
    movw pktRegs + 8, %si
    movw pktRegs + 10, %di
    movw pktRegs + 14, %es
    pushw pktRegs + 12
    popw %ds
    pushfw
    cli
    lcallw *%cs:pktTarget
    setc %cs:pktCallCarry
    movw %ax, %cs:pktRegs + 0
    movw %bx, %cs:pktRegs + 2
    movw %cx, %cs:pktRegs + 4
    movw %dx, %cs:pktRegs + 6
    movw %si, %cs:pktRegs + 8
    movw %di, %cs:pktRegs + 10
    movw %ds, %cs:pktRegs + 12
    movw %es, %cs:pktRegs + 14
    popw %es
    popw %ds
    popal
    retl
    .code16gcc
)");

bool PktCall(uint8_t vector, PktRegs& r) {
  pktTarget = DosGetVector(vector);
  pktRegs = r;
  asm volatile("calll PktCallRegs" : : : "memory");
  r = pktRegs;
  return !pktCallCarry;
}
