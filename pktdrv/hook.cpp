// The installer's steps that take the line over; nothing of this file is kept resident.
#include "machine/chips.h"
#include "pktdrv/driver.h"

void DriverStart(uint16_t base, uint8_t irq, uint8_t vector, bool ether, uint32_t baud) {
  // The line's speed and frame (8 bits, no parity, 1 stop), when asked for; DTR and RTS as found.
  if (baud) {
    const uint16_t divisor = (uint16_t)(115200 / baud);
    PortOut((uint16_t)(base + UART_LCR), UART_LCR_DLAB);
    PortOut((uint16_t)(base + UART_DLL), (uint8_t)divisor);
    PortOut((uint16_t)(base + UART_DLM), (uint8_t)(divisor >> 8));
    PortOut((uint16_t)(base + UART_LCR), 0x03);
  }
  // A 16550A shows its FIFOs on in IIR once they are enabled; on an older chip they stay off.
  gDriver.fifoBefore = (PortIn((uint16_t)(base + UART_IIR)) & UART_IIR_FIFO) == UART_IIR_FIFO;
  PortOut((uint16_t)(base + UART_FCR), UART_FCR_ENABLE | UART_FCR_CLEAR | UART_FCR_TRIGGER_8);
  gDriver.fifo = (PortIn((uint16_t)(base + UART_IIR)) & UART_IIR_FIFO) == UART_IIR_FIFO;
  if (!gDriver.fifo) PortOut((uint16_t)(base + UART_FCR), 0);

  gDriver.base = base;
  gDriver.irq = IrqLine(irq);
  gDriver.irqVector = IrqVector(gDriver.irq);
  gDriver.vector = vector;
  gDriver.ether = ether;
  gDriver.vectorBefore = GetInterruptVector(vector).raw;
  gDriver.irqVectorBefore = GetInterruptVector(gDriver.irqVector).raw;
  SlipRxStart(gRx, gRxPool, kRxHeadroom, &gRxCounters);
}

void DriverHook() {
  const uint16_t port = gDriver.base;
  SetInterruptVector(gDriver.vector, PktEntryVector());
  SetInterruptVector(gDriver.irqVector, LineEntryVector());
  gDriver.ierBefore = PortIn((uint16_t)(port + UART_IER));
  const uint8_t mcr = PortIn((uint16_t)(port + UART_MCR));
  gDriver.out2Before = mcr & UART_MCR_OUT2;
  PortOut((uint16_t)(port + UART_MCR), mcr | UART_MCR_OUT2);
  (void)PortIn((uint16_t)(port + UART_LSR));
  (void)PortIn((uint16_t)(port + UART_MSR));
  // Bytes waiting are read away; a receiver that never runs dry is left after 255.
  for (uint8_t n = 1; (PortIn((uint16_t)(port + UART_LSR)) & UART_LSR_DR) && n; ++n) (void)PortIn(port);
  PortOut((uint16_t)(port + UART_IER), UART_IER_RDI | UART_IER_RLSI);
  // A cause that the line's last owner left pending (a FIFO time-out, say) would hold the UART's
  // interrupt output up, and no edge would reach the PIC again: each is read away.
  for (uint8_t guard = 0; guard < 16 && !(PortIn((uint16_t)(port + UART_IIR)) & UART_IIR_NO_INT); ++guard) {
    (void)PortIn((uint16_t)(port + UART_LSR));
    (void)PortIn((uint16_t)(port + UART_MSR));
    (void)PortIn(port);
  }
  const uint16_t maskPort = IrqMaskPort(gDriver.irq);
  const uint8_t bit = IrqMaskBit(gDriver.irq), mask = PortIn(maskPort);
  gDriver.maskBefore = mask & bit;
  PortOut(maskPort, mask & (uint8_t)~bit);
}
