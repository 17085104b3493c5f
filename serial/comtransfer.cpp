// Polled sending straight to THR, and timed taking of received bytes from the ring.
#include "serial/comport.h"
#include "machine/chips.h"
#include "serial/cominternal.h"

bool WriteCOM(uint8_t port, TextRef text) {
  if (!CheckPort(port, 1)) return false;
  const uint16_t base = PC_COM[port - 1].base;
  for (uint8_t k = 0; k < text.length; ++k) {
    uint16_t polls = 0;
    bool empty = false;
    for (;;) {
      empty = (PortIn(base + UART_LSR) & UART_LSR_THRE) != 0;
      if (empty || ++polls == kComPolls) break;
    }
    if (!empty) {
      SetComError(kComTxTimeout, port);
      return false;
    }
    PortOut(base + UART_LCR, PortIn(base + UART_LCR) & static_cast<uint8_t>(~UART_LCR_DLAB));
    PortOut(base + UART_TX, static_cast<uint8_t>(text.chars[k]));
  }
  return true;
}

// Whether port index i's receive ring holds a byte: one poll.
static bool RxWaiting(uint8_t i) {
  DisableInterrupts();
  const bool waiting = ComRxIn[i] != ComRxOut[i];
  EnableInterrupts();
  return waiting;
}

bool ComRxWaiting(uint8_t port) { return port >= 1 && port <= kComPorts && RxWaiting(port - 1); }

// Takes port index i's next received byte, if one waits: one poll, so a byte costs the main line
// one pass through EnableInterrupts.
static bool RxTake(uint8_t i, uint8_t& byte) {
  DisableInterrupts();
  const uint16_t out = ComRxOut[i];
  const bool waiting = ComRxIn[i] != out;
  if (waiting) {
    byte = ComRxRing[i][out];
    ComRxOut[i] = (out + 1) % kRxRingSize;
  }
  EnableInterrupts();
  return waiting;
}

bool TimedReadCOM(uint8_t port, uint8_t& byte) {
  if (!CheckPort(port, 1)) return false;
  const uint8_t i = port - 1;
  uint16_t polls = 0;
  bool waiting = false;
  for (;;) {
    waiting = RxTake(i, byte);
    if (waiting || ++polls == kComPolls) break;
  }
  ComLastPolls = waiting ? polls + 1 : polls;
  if (!waiting) SetComError(kComRxTimeout, port);
  return waiting;
}
