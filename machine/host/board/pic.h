// The model of the 8259A interrupt controller: edge-triggered inputs, fixed priority (IRQ 0
// highest), IMR at the data port, IRR or ISR at the command port as OCW3 selects.
#pragma once
#include <stdint.h>

#include "machine/chips.h"

namespace pcmodel {

struct Pic {
  uint8_t imr, irr, isr;
  uint8_t lines;      // the input levels last seen (edge detection)
  bool readIsr;       // what a read of the command port gives
  uint8_t initWords;  // initialisation words still expected at the data port
  bool expectIcw3, expectIcw4;
};

void PicReset(Pic& p);
uint8_t PicRead(Pic& p, uint16_t port);
void PicWrite(Pic& p, uint16_t port, uint8_t value);
// An input line's level: a rising edge requests; a request not yet acknowledged is dropped when
// its line falls.
void PicSetLine(Pic& p, int irq, bool level);
// An unmasked line requests, whether or not one in service holds it back.
inline bool PicRequested(const Pic& p) { return (p.irr & ~p.imr) != 0; }
// The line the processor would be interrupted for (unmasked, requested, above any in service), or -1.
int PicPending(const Pic& p);
void PicAcknowledge(Pic& p, int irq);   // moves the request into service
void PicEndOfInterrupt(Pic& p);         // non-specific: the highest-priority line in service

}  // namespace pcmodel
