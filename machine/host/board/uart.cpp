// The 8250 UART model: register reads and writes with the chip's side effects, one routine that
// recomputes the interrupt identification after every change, and the line's timing.
#include "machine/host/board/uart.h"

#include "machine/host/peer.h"

namespace pcmodel {
namespace {

// How often the modem-status inputs are sampled while nothing reads MSR.
constexpr uint64_t kModemSampleNs = 100000;

// The 8250's cause priority, each gated by its IER bit.
void UpdateInterrupt(Uart& u) {
  uint8_t cause = UART_IIR_NO_INT;
  if ((u.ier & UART_IER_RLSI) && (u.lsr & UART_LSR_ERRORS)) {
    cause = UART_IIR_RLSI;
  } else if ((u.ier & UART_IER_RDI) && (u.lsr & UART_LSR_DR)) {
    cause = UART_IIR_RDI;
  } else if ((u.ier & UART_IER_THRI) && u.thrIpending && !u.stuck) {
    cause = UART_IIR_THRI;
  } else if ((u.ier & UART_IER_MSI) && (u.msr & UART_MSR_DELTAS)) {
    cause = UART_IIR_MSI;
  }
  u.iir = cause;
}

void ReportControlLines(Uart& u, uint64_t now) {
  if (u.peer) {
    u.peer->ControlLines(u.mcr & UART_MCR_DTR, u.mcr & UART_MCR_RTS, u.lcr & UART_LCR_SBC, now);
  }
}

void ReportLineSettings(Uart& u, uint64_t now) {
  if (u.peer) u.peer->LineSettings(UartDivisor(u), u.lcr & UART_LCR_FRAME, now);
}

// Takes the peer's modem-status inputs and sets the delta bits for what changed.
void SampleModemStatus(Uart& u, uint64_t now) {
  uint8_t inputs = u.peer ? (u.peer->ModemStatus(now) & UART_MSR_INPUTS) : 0;
  uint8_t old = u.msr & UART_MSR_INPUTS;
  uint8_t changed = inputs ^ old;
  uint8_t deltas = u.msr & UART_MSR_DELTAS;
  if (changed & UART_MSR_CTS) deltas |= UART_MSR_DCTS;
  if (changed & UART_MSR_DSR) deltas |= UART_MSR_DDSR;
  if ((old & UART_MSR_RI) && !(inputs & UART_MSR_RI)) deltas |= UART_MSR_TERI;  // trailing edge
  if (changed & UART_MSR_DCD) deltas |= UART_MSR_DDCD;
  u.msr = inputs | deltas;
  u.msrNextAt = now + kModemSampleNs;
}

bool Dlab(const Uart& u) { return u.lcr & UART_LCR_DLAB; }

// A new rate takes effect at once: a wait timed at the old rate ends no later than at the new.
void SetDivisor(Uart& u, uint16_t divisor, uint64_t now) {
  if (divisor == u.divisor) return;
  u.divisor = divisor;
  uint64_t latest = now + UartCharacterNs(u);
  if (u.rxNextAt > latest) u.rxNextAt = latest;
  if (u.txBusy && u.txDoneAt > latest) u.txDoneAt = latest;
  ReportLineSettings(u, now);
}

}  // namespace

uint32_t UartDivisor(const Uart& u) { return u.divisor == 0 ? 65536u : u.divisor; }

uint64_t UartCharacterNs(const Uart& u) {
  return uint64_t(UartDivisor(u)) * kBitsPerCharacter * 1000000000ull / kUartClockHz;
}

uint8_t UartLsrView(const Uart& u) {
  return u.stuck ? uint8_t(u.lsr & ~(UART_LSR_THRE | UART_LSR_TEMT)) : u.lsr;
}

void UartReset(Uart& u) {
  u = Uart{};
  u.iir = UART_IIR_NO_INT;
  u.lsr = UART_LSR_THRE | UART_LSR_TEMT;
  u.divisor = 0x000C;
}

void UartAttach(Uart& u, SerialPeer* peer, uint64_t now) {
  u.peer = peer;
  u.rxNextAt = now;
  ReportControlLines(u, now);
  ReportLineSettings(u, now);
  SampleModemStatus(u, now);
  UpdateInterrupt(u);
}

uint8_t UartRead(Uart& u, uint8_t offset, uint64_t now) {
  uint8_t value = 0;
  switch (offset & 7) {
    case UART_RX:
      if (Dlab(u)) return uint8_t(u.divisor);
      value = u.rbr;
      if (!u.rxStuck) u.lsr &= ~UART_LSR_DR;
      break;
    case UART_IER:
      return Dlab(u) ? uint8_t(u.divisor >> 8) : u.ier;
    case UART_IIR:
      value = u.iir;
      if (value == UART_IIR_THRI) u.thrIpending = false;  // reporting THR empty clears it
      break;
    case UART_LCR:
      return u.lcr;
    case UART_MCR:
      return u.mcr;
    case UART_LSR:
      value = UartLsrView(u);
      if (!(u.lsr & UART_LSR_ERRORS)) return value;  // the usual poll: nothing to clear
      u.lsr &= ~UART_LSR_ERRORS;
      break;
    case UART_MSR:
      SampleModemStatus(u, now);
      value = u.msr;
      u.msr &= ~UART_MSR_DELTAS;
      break;
    case UART_SCR:
      return u.scr;
  }
  UpdateInterrupt(u);
  return value;
}

void UartWrite(Uart& u, uint8_t offset, uint8_t value, uint64_t now) {
  switch (offset & 7) {
    case UART_TX:
      if (Dlab(u)) {
        SetDivisor(u, uint16_t((u.divisor & 0xFF00) | value), now);
        break;
      }
      u.thr = value;  // a byte written while one is being sent replaces it
      u.lsr &= ~(UART_LSR_THRE | UART_LSR_TEMT);
      u.thrIpending = false;
      if (!u.txBusy) {
        u.txBusy = true;
        u.txDoneAt = now + UartCharacterNs(u);
      }
      break;
    case UART_IER:
      if (Dlab(u)) {
        SetDivisor(u, uint16_t((u.divisor & 0x00FF) | (value << 8)), now);
        break;
      }
      // Enabling the THR-empty interrupt while THR is empty raises that cause at once.
      if ((value & UART_IER_THRI) && !(u.ier & UART_IER_THRI) && (u.lsr & UART_LSR_THRE)) {
        u.thrIpending = true;
      }
      u.ier = value & 0x0F;
      break;
    case UART_LCR: {
      uint8_t old = u.lcr;
      u.lcr = value;
      if ((old ^ value) & UART_LCR_SBC) ReportControlLines(u, now);
      if ((old ^ value) & UART_LCR_FRAME) ReportLineSettings(u, now);
      break;
    }
    case UART_MCR: {
      uint8_t old = u.mcr;
      u.mcr = value & 0x1F;
      if ((old ^ u.mcr) & (UART_MCR_DTR | UART_MCR_RTS)) ReportControlLines(u, now);
      break;
    }
    case UART_SCR:
      u.scr = value;
      break;
    default:  // IIR, LSR and MSR are not written
      break;
  }
  UpdateInterrupt(u);
}

void UartServe(Uart& u, uint64_t now) {
  if (u.txBusy && !u.stuck && now >= u.txDoneAt) {
    u.txBusy = false;
    u.lsr |= UART_LSR_THRE | UART_LSR_TEMT;
    u.thrIpending = true;
    if (u.peer) u.peer->FromPC(u.thr, now);
  }
  if (now >= u.rxNextAt) {
    u.rxNextAt = now + UartCharacterNs(u);
    uint8_t byte = 0, errors = 0;
    if (u.peer && u.peer->ToPC(&byte, &errors, now)) {
      if (u.lsr & UART_LSR_DR) u.lsr |= UART_LSR_OE;  // no FIFO: the unread byte is lost
      u.rbr = byte;
      u.lsr |= UART_LSR_DR | (errors & UART_LSR_ERRORS);
    }
  }
  if (now >= u.msrNextAt) SampleModemStatus(u, now);
  UartPeerTouched(u);
  UpdateInterrupt(u);
}

namespace {
// The next event of a chain that is due at `*at` and, when taken at a slice, due again `period`
// later, over the slices `from` + k * `slice` before `to`.
void SkipChain(uint64_t* at, uint64_t period, uint64_t from, uint64_t to, uint64_t slice) {
  if (*at >= to) return;  // not due before `to`: the usual case, without dividing
  uint64_t first = *at <= from ? from + slice : from + (*at - from + slice - 1) / slice * slice;
  if (first >= to) return;
  uint64_t step = (period + slice - 1) / slice * slice;  // from a slice, the next is this far on
  uint64_t last = first + (to - 1 - first) / step * step;
  *at = last + period;
}
}  // namespace

uint64_t UartActiveAt(const Uart& u, uint64_t now) {
  uint64_t next = UINT64_MAX;
  if (u.peer) {
    // Inputs that changed since they were last sampled are for the next sampling to find. Only a
    // peer that promises something is asked (only such a peer takes the question at any time).
    auto inputsAsSampled = [&] {
      return (u.peer->ModemStatus(now) & UART_MSR_INPUTS) == (u.msr & UART_MSR_INPUTS);
    };
    const uint64_t quiet = u.peer->QuietUntil(now);
    if (quiet > now && inputsAsSampled()) {
      next = quiet;
    } else {
      // The receiver's next ask, and the next sampling that may find other inputs.
      next = u.rxNextAt;
      uint64_t sample = u.msrNextAt;
      const uint64_t steady = quiet > now ? now : u.peer->InputsSteadyUntil(now);
      if (steady > sample && inputsAsSampled()) sample = steady;
      if (sample < next) next = sample;
    }
    if (u.advanceAt < next) next = u.advanceAt;
  }
  if (u.txBusy && !u.stuck && u.txDoneAt < next) next = u.txDoneAt;
  return next;
}

void UartSkipQuiet(Uart& u, uint64_t from, uint64_t to, uint64_t slice) {
  SkipChain(&u.rxNextAt, UartCharacterNs(u), from, to, slice);
  SkipChain(&u.msrNextAt, kModemSampleNs, from, to, slice);
}

}  // namespace pcmodel
