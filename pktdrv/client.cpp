// A packet driver's client, shared by PKTGET and PKTPING (client.h).
#include "pktdrv/client.h"

#include "pktdrv/ipbytes.h"

using namespace pktapi;

#define RX_STRING2(x) #x
#define RX_STRING(x) RX_STRING2(x)

extern "C" {
volatile uint8_t rxFull[kSlots], broken;
volatile uint16_t rxLength[kSlots];
uint8_t rxIn, rxOut;
uint8_t rxBuffers[kSlots * kSlotBytes];
}

// The receiver: a ring of buffers, filled in turn (ES:DI = 0:0 refuses a packet while the next
// one is still full).
asm(R"(
    .text
    .code16
Receiver:
    pushw %bx
    movzbw %cs:rxIn, %bx
    testw %ax, %ax
    jnz 2f
    cmpb $0, %cs:rxFull(%bx)
    jne 1f
    cmpw $1100, %cx
    ja 1f
    imulw $1100, %bx, %di
    addw $rxBuffers, %di
    pushw %cs
    popw %es
    popw %bx
    lret
1:  xorw %di, %di
    movw %di, %es
    popw %bx
    lret
2:  movb $1, %cs:rxFull(%bx)
    shlw $1, %bx
    movw %cx, %cs:rxLength(%bx)
    shrw $1, %bx
    incw %bx
    andw $()" RX_STRING(RX_SLOTS) R"(-1), %bx
    movb %bl, %cs:rxIn
    popw %bx
    lret
    .globl BreakHandler
BreakHandler:
    movb $1, %cs:broken
    iret
    .code16gcc
)");

Text out;
uint8_t vector, cls;
uint8_t pc[4], gateway[4], pcMac[6], gatewayMac[6];
uint16_t ipHandle, arpHandle;
uint8_t frame[14 + 1006];
uint32_t oldBreak, oldCtrlC;

bool Access(uint16_t type, uint16_t* handle) {
  static uint8_t t[2];
  Put16(t, type);
  PktRegs r = {};
  r.ax = (uint16_t)(kAccessType << 8 | cls), r.bx = kAnyType, r.cx = type ? 2 : 0;
  r.ds = CodeSegment(), r.si = (uint16_t)(uintptr_t)t;
  r.es = CodeSegment(), r.di = (uint16_t)(uintptr_t)Receiver;
  if (!PktCall(vector, r)) return false;
  *handle = r.ax;
  return true;
}
void Release(uint16_t handle) {
  PktRegs r = {};
  r.ax = kReleaseType << 8, r.bx = handle;
  PktCall(vector, r);
}
bool SendFrame(const uint8_t* p, uint16_t n) {
  PktRegs r = {};
  r.ax = kSendPkt << 8, r.cx = n, r.ds = CodeSegment(), r.si = (uint16_t)(uintptr_t)p;
  return PktCall(vector, r);
}

void Done() {
  rxFull[rxOut] = 0;
  rxOut = (uint8_t)((rxOut + 1) & (kSlots - 1));
}

const uint8_t* Receive(uint16_t since, uint16_t ticks, uint16_t* length, uint16_t* type) {
  while (!broken && (uint16_t)(Ticks() - since) < ticks) {
    asm volatile("int $0x21" : : "a"((uint16_t)0x0B00) : "cc", "memory");
    if (!rxFull[rxOut]) continue;
    const uint8_t* p = rxBuffers + rxOut * kSlotBytes;
    *length = rxLength[rxOut];
    *type = 0x0800;
    if (cls != kClassEthernet) return p;
    if (*length < 14) {
      Done();
      continue;
    }
    *type = Get16(p + 12);
    *length = (uint16_t)(*length - 14);
    return p + 14;
  }
  return nullptr;
}
