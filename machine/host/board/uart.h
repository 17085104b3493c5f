// The model of one 8250 UART: its register bytes, the line timing, and the peer at the far end.
#pragma once
#include <stdint.h>

#include "machine/chips.h"

class SerialPeer;

namespace pcmodel {

constexpr uint32_t kUartClockHz = 115200;  // the PC's UART clock divided by 16
constexpr uint32_t kBitsPerCharacter = 10;

struct Uart {
  // The chip's registers.
  uint8_t rbr, thr, ier, iir, lcr, mcr, lsr, msr, scr;
  uint16_t divisor;     // DLM:DLL; 0 stands for 65536
  bool thrIpending;     // a THR-empty cause not yet cleared by an IIR read or a THR write

  // The line.
  bool txBusy;          // THR holds a byte still being sent
  uint64_t txDoneAt;
  uint64_t rxNextAt;    // when the receiver next asks the peer for a byte
  uint64_t msrNextAt;   // when the modem-status inputs are next sampled
  bool stuck;           // test hook: the transmitter never becomes ready
  bool rxStuck;         // test hook: the receiver always shows a byte (RBR) waiting

  SerialPeer* peer;     // nullptr: nothing wired (bytes sent are lost, inputs low)
  uint64_t advanceAt;   // the peer's Advance has nothing to do before this (0: ask it)
};

void UartReset(Uart& u);
void UartAttach(Uart& u, SerialPeer* peer, uint64_t now);

// Register access at `offset` 0..7, with the chip's side effects.
uint8_t UartRead(Uart& u, uint8_t offset, uint64_t now);
void UartWrite(Uart& u, uint8_t offset, uint8_t value, uint64_t now);

// Lets the line run up to `now`: transmit completion, receive from the peer, modem-status inputs.
void UartServe(Uart& u, uint64_t now);
// The machine time of the line's next event (the transmitter finishing, the receiver asking the
// peer, the modem-status inputs sampled); UartServe before it changes nothing. With nothing wired
// only the transmitter counts: nothing arrives, the inputs stay low, and wiring a peer restarts
// the receiver's and the inputs' timing.
inline uint64_t UartNextEvent(const Uart& u) {
  uint64_t next = u.txBusy && !u.stuck ? u.txDoneAt : UINT64_MAX;
  if (u.peer) {
    if (u.rxNextAt < next) next = u.rxNextAt;
    if (u.msrNextAt < next) next = u.msrNextAt;
  }
  return next;
}
// A call into the peer: when its Advance has something to do may have changed.
inline void UartPeerTouched(Uart& u) { u.advanceAt = 0; }
// The first machine time at which serving the line (peer included) may change something: the
// transmitter finishing, the peer's Advance, or an event of the receiver or the modem-status
// inputs once the peer may have something new.
uint64_t UartActiveAt(const Uart& u, uint64_t now);
// The receiver's and the modem-status events as UartServe would take them at every slice
// `from` + k * `slice` before `to`, while the peer stays quiet: only their times move on.
void UartSkipQuiet(Uart& u, uint64_t from, uint64_t to, uint64_t slice);

// The interrupt output (before the board's OUT2 gate).
inline bool UartInterrupt(const Uart& u) { return (u.iir & UART_IIR_NO_INT) == 0; }
// LSR as a read would give it, without its side effects.
uint8_t UartLsrView(const Uart& u);
uint32_t UartDivisor(const Uart& u);        // 1 to 65536
uint64_t UartCharacterNs(const Uart& u);     // one character time at the programmed rate

}  // namespace pcmodel
