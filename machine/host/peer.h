// What is wired to one of the model PC's serial ports: the far end of the line.
//
// The UART model talks to the outside only through this interface. Time is explicit: every call
// carries the machine time in nanoseconds, and a peer never sleeps.
#pragma once
#include <stdint.h>

class SerialPeer {
 public:
  virtual ~SerialPeer() = default;

  // The UART finished sending `byte` onto the line at `now`.
  virtual void FromPC(uint8_t byte, uint64_t now) = 0;
  // DTR and RTS (MCR bits 0 and 1) or break (LCR bit 6) changed; also called once at start.
  virtual void ControlLines(bool dtr, bool rts, bool brk, uint64_t now) = 0;
  // The divisor (1 to 65536) or the frame (LCR bits 0 to 5) changed.
  virtual void LineSettings(uint32_t divisor, uint8_t lcr, uint64_t now) { (void)divisor; (void)lcr; (void)now; }
  // The next byte for the PC, if one is due by `now`; it is consumed when given. `lineErrors`
  // receives LSR bits 1 to 4 (overrun, parity, framing, break) that go with it, usually 0.
  // The UART asks at most once per character time of the programmed rate.
  virtual bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t now) = 0;
  // CTS, DSR, RI and DCD in their MSR positions (bits 4 to 7); the other bits 0.
  virtual uint8_t ModemStatus(uint64_t now) = 0;
  // Time passes (for guard times and timers). Called often, with `now` never going back.
  virtual void Advance(uint64_t now) { (void)now; }
  // The earliest machine time at which Advance has something to do, as the peer stands now: the
  // machine leaves out the calls before it, and asks again after any call into the peer. The
  // default asks for a call at every step; UINT64_MAX: Advance never does anything.
  virtual uint64_t NextAdvanceAt(uint64_t now) { return now; }
  // The earliest machine time at which ToPC may give a byte or do anything at all, or
  // ModemStatus give other inputs than it gives at `now`, supposing the PC sends nothing and
  // changes no line meanwhile; `now` if a byte is due. The program may run meanwhile, so a
  // promise must not hang on what it does in memory. The machine leaves out those calls before
  // it (in delays and between a polling loop's steps), and asks again after any port write or
  // MSR read. A peer that promises this much must let ModemStatus be asked at any time. The
  // default promises nothing.
  virtual uint64_t QuietUntil(uint64_t now) { return now; }
  // The earliest machine time at which ModemStatus may give other inputs than it gives at
  // `now`, supposing no other call into the peer meanwhile: the machine leaves out the samplings
  // of the inputs before it even while a byte is due. A peer that promises this must let
  // ModemStatus be asked at any time. The default promises nothing.
  virtual uint64_t InputsSteadyUntil(uint64_t now) { return now; }
  // For the wall-clock mode: a file descriptor that becomes readable when input may be waiting,
  // or -1. The machine waits on it instead of sleeping blindly.
  virtual int WaitHandle() const { return -1; }
  // The program is ending (however it ends); a peer that outlives programs saves its state here.
  virtual void Close(uint64_t now) { (void)now; }
};
