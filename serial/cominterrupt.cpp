// Hooking and unhooking a port's IRQ line, and the one interrupt service routine for all ports.
#include "serial/comport.h"
#include "machine/chips.h"
#include "serial/cominternal.h"

// Which port's InstallInt hooked each IRQ line: its ComSavedVector is the line's former handler.
static uint8_t lineHookedBy[8];
// The ports whose 16550A FIFOs InstallInt turned on (they were off), to be turned off again.
static bool fifoTurnedOn[kComPorts];

static bool FifoOn(uint16_t base) { return (PortIn(base + UART_IIR) & UART_IIR_FIFO) == UART_IIR_FIFO; }

void InstallInt(uint8_t port) {
  if (!CheckPort(port, 0)) return;
  const uint8_t i = port - 1;
  const uint16_t base = PC_COM[i].base;
  uint16_t flags = SaveAndDisableInterrupts();
  ComReadModemStatus(i);
  (void)PortIn(base + UART_LSR);  // clears a pending line-status condition
  (void)PortIn(base + UART_RX);   // and a waiting byte
  // A 16550A takes 8 bytes (or what came before a pause) into its FIFO for each interrupt, where
  // the 8250 and 16450 interrupt for every byte: the routine's cost per byte is what a slow PC
  // runs out of first. On an older chip the write does nothing; a 16550 whose FIFO does not work
  // (it shows it half on) is set back to no FIFO.
  const bool wasOn = FifoOn(base);
  PortOut(base + UART_FCR, UART_FCR_ENABLE | UART_FCR_CLEAR | UART_FCR_TRIGGER_8);
  const bool on = FifoOn(base);
  if (!on) PortOut(base + UART_FCR, 0);
  fifoTurnedOn[i] = on && !wasOn;
  const uint8_t mask = static_cast<uint8_t>(1u << PC_COM[i].irq);
  if ((ComIrqInUse & mask) == 0) {
    ComIrqInUse |= mask;
    lineHookedBy[PC_COM[i].irq] = i;
    ComSavedVector[i] = GetInterruptVector(PC_COM[i].irq + 8);
    SetInterruptVector(PC_COM[i].irq + 8, HandlerVector(ComISR));
    PortOut(PIC_MASK, PortIn(PIC_MASK) & static_cast<uint8_t>(~mask));
  }
  PortOut(base + UART_MCR, PortIn(base + UART_MCR) | UART_MCR_OUT2);
  PortOut(base + UART_LCR, PortIn(base + UART_LCR) & static_cast<uint8_t>(~UART_LCR_DLAB));
  PortOut(base + UART_IER, UART_IER_RDI);
  ComInstalled[i] = true;
  Set_DTR_RTS(port, true);
  RestoreInterrupts(flags);
}

void RemoveInt(uint8_t port) {
  if (!CheckPort(port, 1)) return;
  const uint8_t i = port - 1;
  const uint16_t base = PC_COM[i].base;
  uint16_t flags = SaveAndDisableInterrupts();
  Set_DTR_RTS(port, false);
  ComInstalled[i] = false;
  PortOut(base + UART_MCR, PortIn(base + UART_MCR) & static_cast<uint8_t>(~UART_MCR_OUT2));
  PortOut(base + UART_LCR, PortIn(base + UART_LCR) & static_cast<uint8_t>(~UART_LCR_DLAB));
  PortOut(base + UART_IER, 0);
  if (fifoTurnedOn[i]) PortOut(base + UART_FCR, 0);
  fifoTurnedOn[i] = false;
  const uint8_t mask = static_cast<uint8_t>(1u << PC_COM[i].irq);
  if (ComIrqInUse & mask) {
    PortOut(PIC_MASK, PortIn(PIC_MASK) | mask);
    // A shared line gets back the vector saved when it was hooked, whichever port hooked it.
    SetInterruptVector(PC_COM[i].irq + 8, ComSavedVector[lineHookedBy[PC_COM[i].irq]]);
    ComIrqInUse &= static_cast<uint8_t>(~mask);
  }
  RestoreInterrupts(flags);
}

static void CountLineErrors(uint8_t i, uint8_t lsr) {
  if (lsr & UART_LSR_OE) ComOverruns[i] = ComOverruns[i] + 1;
  if (lsr & UART_LSR_PE) ComParityErrors[i] = ComParityErrors[i] + 1;
  if (lsr & UART_LSR_FE) ComFramingErrors[i] = ComFramingErrors[i] + 1;
  if (lsr & UART_LSR_BI) ComBreaks[i] = ComBreaks[i] + 1;
}

static void ServePort(uint8_t i) {
  const uint16_t base = PC_COM[i].base;
  PortOut(base + UART_LCR, PortIn(base + UART_LCR) & static_cast<uint8_t>(~UART_LCR_DLAB));
  switch (PortIn(base + UART_IIR) & UART_IIR_ID) {
    case UART_IIR_RDI: {  // also the FIFO's time-out: every byte waiting is taken (a UART that
                          // never stops showing one is left after 256)
      uint8_t lsr, guard = 0;
      do {
        const uint16_t in = ComRxIn[i];
        const uint16_t next = (in + 1) % kRxRingSize;
        if (next == ComRxOut[i]) {
          (void)PortIn(base + UART_RX);  // ring full: the byte is lost
        } else {
          ComRxRing[i][in] = PortIn(base + UART_RX);
          ComRxIn[i] = next;
        }
        lsr = PortIn(base + UART_LSR);  // its error bits clear on the read: counted here
        CountLineErrors(i, lsr);
      } while ((lsr & UART_LSR_DR) && ++guard);
      break;
    }
    case UART_IIR_MSI:
      ComReadModemStatus(i);
      break;
    case UART_IIR_THRI:
      // Nothing puts bytes into the transmit ring (WriteCOM writes THR itself), so it has its
      // indices but no storage, and is always found empty here.
      if (ComTxOut[i] == ComTxIn[i])
        PortOut(base + UART_IER, PortIn(base + UART_IER) & static_cast<uint8_t>(~UART_IER_THRI));
      break;
    case UART_IIR_RLSI: {
      CountLineErrors(i, PortIn(base + UART_LSR));
      break;
    }
    default:  // nothing pending on this port
      break;
  }
}

void ComISR() {
  const uint8_t keptMask = PortIn(PIC_MASK);
  PortOut(PIC_COMMAND, PIC_OCW3_READ_ISR);
  uint8_t inService = PortIn(PIC_COMMAND);
  PortOut(PIC_COMMAND, PIC_OCW3_READ_IRR);  // reads of port 0x20 give IRR again, as others expect
  if (inService == 0) return;  // no line in service: nothing to serve, nothing to acknowledge
  uint8_t irq = 0;
  while ((inService & 1) == 0) {
    inService >>= 1;
    ++irq;
  }
  PortOut(PIC_MASK, keptMask | ComIrqInUse);
  EnableInterrupts();
  for (uint8_t i = 0; i < kComPorts; ++i)
    if (PC_COM[i].irq == irq && ComInstalled[i]) ServePort(i);
  DisableInterrupts();
  PortOut(PIC_MASK, keptMask);
  PortOut(PIC_COMMAND, PIC_EOI);
}
