// The resident packet driver's state and the pieces its entries and its installer share. The
// resident part's BSS lies past its image, over the installer: it is cleared by StayResident, the
// installer's last step, so what the installer fills in is resident data (RESIDENT_DATA).
#pragma once
#include <stdint.h>

#include "machine/chips.h"
#include "pktdrv/hw.h"
#include "pktdrv/rxring.h"
#include "pktdrv/line.h"

#ifndef PKTDRV_COMPRESSED
#define PKTDRV_COMPRESSED 0
#endif

// Its first field stays first: another copy's installer reads it (entries.cpp's signature).
struct Driver {
  uint16_t base;          // the UART's I/O address
  uint8_t irq;            // its line: 3 to 7 at the first 8259A, or 9 at the second (irq=2 on an AT)
  uint8_t irqVector;      // the interrupt that line comes in at
  uint8_t vector;         // the software interrupt the packet driver is called at
  uint8_t ether;          // the Ethernet face (class 1), else plain SLIP (class 6)
  uint8_t fifo;           // the 16550's FIFO in use
  // What the installer found, given back at terminate.
  uint8_t fifoBefore;
  uint8_t ierBefore;
  uint8_t out2Before;
  uint8_t maskBefore;     // the IRQ's bit of its 8259A's mask
  uint32_t vectorBefore;
  uint32_t irqVectorBefore;
};
#define RESIDENT_DATA __attribute__((section(".data.resident")))
extern Driver gDriver;

// The line's receive state and its buffers; the compressed line rebuilds a TCP/IP header (up to
// 128 bytes) in front of each received packet's data, in room kept before it.
constexpr uint16_t kRxHeadroom = PKTDRV_COMPRESSED ? 128 : 0;
extern SlipRx gRx;
extern SlipCounters gRxCounters;
extern uint8_t gRxPool[kSlipBuffers * (kRxHeadroom + kSlipMtu)];

// Clears the resident BSS, then ends the installer with INT 21h 31h keeping `paragraphs`.
// Called with interrupts off, on a stack above the resident part (entries.cpp).
extern "C" [[noreturn]] void StayResident(uint16_t paragraphs);
// A packet onto the line: `head` from here, then `length` bytes at seg:off (resident.cpp).
bool SendFrame(const uint8_t* head, uint16_t headLength, uint16_t seg, uint16_t off, uint16_t length);

// The name driver_info gives.
extern const char kDriverName[];

// The registers of a packet driver call as its entry saved them: what the call gets, and what it
// gives back in the same places.
struct PktFrame {
  uint16_t gs, fs, es, ds;
  uint16_t di, diHigh, si, siHigh, bp, bpHigh, sp, spHigh, bx, bxHigh, dx, dxHigh, cx, cxHigh, ax, axHigh;
};
// The packet driver call (its entry's work): the carry flag it returns in pktCarry, the error in DH.
extern "C" void PacketCall(PktFrame* r);
extern "C" uint8_t pktCarry;
// The UART's interrupt: received bytes decoded, whole packets handed to their receivers.
extern "C" void LineInterrupt();

// The installer's steps that set the line up (hook.cpp, not kept resident): the driver's state for
// the UART at `base` (its speed set when `baud` is not 0, its FIFO on where it has one), then,
// with interrupts off, the two vectors and the line's interrupt taken over. `irq` is the line as
// the card gives it (2 to 7): IRQ 2 comes in as IRQ 9 on an AT (see IrqLine).
void DriverStart(uint16_t base, uint8_t irq, uint8_t vector, bool ether, uint32_t baud);
inline uint8_t IrqLine(uint8_t irq) { return irq == 2 ? 9 : irq; }
inline uint8_t IrqVector(uint8_t line) { return (uint8_t)(line < 8 ? 8 + line : 0x70 + line - 8); }
inline uint16_t IrqMaskPort(uint8_t line) { return line < 8 ? PIC_MASK : PIC2_MASK; }
inline uint8_t IrqMaskBit(uint8_t line) { return (uint8_t)(1 << (line & 7)); }
void DriverHook();
