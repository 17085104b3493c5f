// What PKTGET and PKTPING share as a packet driver's client: the driver's calls, the receiver's
// ring of buffers, the gateway's Ethernet address by ARP, and Ctrl-Break caught. The ring's slot
// count is each program's (RX_SLOTS, a power of two, given when it is compiled). Each program
// gives the clock (Ticks).
#pragma once
#include <stdint.h>

#include "pktdrv/dos.h"
#include "pktdrv/ipbytes.h"

#ifndef RX_SLOTS
#error "RX_SLOTS: the receive ring's slot count"
#endif
constexpr uint16_t kSlots = RX_SLOTS, kSlotBytes = 1100;

extern "C" {
void Receiver();
void BreakHandler();
extern volatile uint8_t rxFull[kSlots], broken;
extern volatile uint16_t rxLength[kSlots];
extern uint8_t rxIn, rxOut;
extern uint8_t rxBuffers[kSlots * kSlotBytes];
}

extern Text out;
extern uint8_t vector, cls;
extern uint8_t pc[4], gateway[4], pcMac[6], gatewayMac[6];
extern uint16_t ipHandle, arpHandle;
extern uint8_t frame[14 + 1006];
// The break vectors found before CatchBreak.
extern uint32_t oldBreak, oldCtrlC;

// Each program's clock in BIOS ticks.
uint16_t Ticks();

bool Access(uint16_t type, uint16_t* handle);
void Release(uint16_t handle);
bool SendFrame(const uint8_t* p, uint16_t n);
// The oldest packet received is done with.
void Done();
// The next packet received within `ticks` clock ticks: its bytes after the link header (Ethernet
// type in *type), or nullptr. DOS is asked about the keyboard meanwhile, so that Ctrl-Break comes.
const uint8_t* Receive(uint16_t since, uint16_t ticks, uint16_t* length, uint16_t* type);

// The rest is compiled into each program that calls it (as ipbytes.h's), so that what it calls
// once is folded into its main path.
namespace {
inline void Copy(uint8_t* to, const uint8_t* from, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) to[i] = from[i];
}
inline bool Same(const uint8_t* a, const uint8_t* b, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The address `a` as d.d.d.d into `out`.
inline void Ip(const uint8_t* a) {
  for (int i = 0; i < 4; ++i) {
    if (i) out.Char('.');
    out.Dec(a[i]);
  }
}

// What the ring holds thrown away.
inline void Drain() {
  while (rxFull[rxOut]) Done();
}

// The gateway's Ethernet address, asked for with ARP (three tries, a second each); with `drain`
// what the ring holds is thrown away before each try.
inline bool AskGatewayAddress(bool drain) {
  uint8_t* f = frame;
  for (int i = 0; i < 6; ++i) f[i] = 0xFF;
  Copy(f + 6, pcMac, 6);
  Put16(f + 12, 0x0806);
  static const uint8_t kRequest[8] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
  Copy(f + 14, kRequest, 8);
  Copy(f + 22, pcMac, 6);
  Copy(f + 28, pc, 4);
  for (int i = 0; i < 6; ++i) f[32 + i] = 0;
  Copy(f + 38, gateway, 4);
  for (int attempt = 0; attempt < 3 && !broken; ++attempt) {
    if (drain) Drain();
    if (!SendFrame(f, 42)) return false;
    const uint16_t since = Ticks();
    uint16_t n, type;
    while (const uint8_t* a = Receive(since, 19, &n, &type)) {
      if (type == 0x0806 && n >= 28 && Get16(a + 6) == 2 && Same(a + 14, gateway, 4)) {
        Copy(gatewayMac, a + 8, 6);
        Done();
        return true;
      }
      Done();
    }
  }
  return false;
}

inline bool KeyWaiting() {
  uint8_t none;
  asm volatile("movb $1, %%ah\n\tint $0x16\n\tsetz %0" : "=qm"(none) : : "eax", "cc");
  return !none;
}
inline void ReadKey() { asm volatile("xorb %%ah, %%ah\n\tint $0x16" : : : "eax", "cc"); }

// Ctrl-Break (the BIOS's 1Bh) and DOS's Ctrl-C (23h) set `broken`; the old vectors are kept.
inline void CatchBreak() {
  oldBreak = DosGetVector(0x1B), oldCtrlC = DosGetVector(0x23);
  DosSetVector(0x1B, (uint32_t)CodeSegment() << 16 | (uint16_t)(uintptr_t)BreakHandler);
  DosSetVector(0x23, (uint32_t)CodeSegment() << 16 | (uint16_t)(uintptr_t)BreakHandler);
}

// The handles given back, the break vectors put back and what a Ctrl-Break left cleared.
inline void Close() {
  Release(ipHandle);
  if (cls == pktapi::kClassEthernet) Release(arpHandle);
  DosSetVector(0x1B, oldBreak);
  DosSetVector(0x23, oldCtrlC);
  // What the BIOS leaves of a Ctrl-Break, which DOS would take as a break of its own at the end
  // (a batch file asked to stop): the 0000 key, and bit 7 of its break flag at 0040:0071.
  if (broken) {
    while (KeyWaiting()) ReadKey();
    FarPokeB(0x40, 0x71, FarPeekB(0x40, 0x71) & 0x7F);
  }
}
}  // namespace
