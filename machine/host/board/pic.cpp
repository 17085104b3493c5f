// The 8259A model.
#include "machine/host/board/pic.h"

namespace pcmodel {

void PicReset(Pic& p) {
  p = Pic{};
  p.imr = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade, IRQ 6 open
}

uint8_t PicRead(Pic& p, uint16_t port) {
  if (port == PIC_MASK) return p.imr;
  return p.readIsr ? p.isr : p.irr;
}

void PicWrite(Pic& p, uint16_t port, uint8_t value) {
  if (port == PIC_MASK) {
    if (p.initWords == 0) {
      p.imr = value;
      return;
    }
    // ICW2 (vector base), ICW3, ICW4: accepted and ignored; the PC's layout is fixed.
    if (p.initWords == 3) {
      p.initWords = p.expectIcw3 ? 2 : (p.expectIcw4 ? 1 : 0);
    } else if (p.initWords == 2) {
      p.initWords = p.expectIcw4 ? 1 : 0;
    } else {
      p.initWords = 0;
    }
    return;
  }
  if (value & PIC_ICW1) {
    // Initialisation clears the mask and the edge memory and selects IRR for reads.
    p.imr = 0;
    p.irr = 0;
    p.lines = 0;
    p.readIsr = false;
    p.expectIcw3 = !(value & PIC_ICW1_SNGL);
    p.expectIcw4 = value & PIC_ICW1_IC4;
    p.initWords = 3;
    return;
  }
  if (value & PIC_OCW3) {
    if (value & PIC_OCW3_RR) p.readIsr = value & PIC_OCW3_RIS;
    return;
  }
  // OCW2: the end-of-interrupt commands; rotation and priority setting are not modelled.
  if ((value & 0xE0) == PIC_EOI) {
    PicEndOfInterrupt(p);
  } else if ((value & 0xE0) == PIC_SPECIFIC_EOI) {
    p.isr &= uint8_t(~(1u << (value & 7)));
  }
}

void PicSetLine(Pic& p, int irq, bool level) {
  uint8_t bit = uint8_t(1u << irq);
  if (level && !(p.lines & bit)) p.irr |= bit;
  if (!level) p.irr &= uint8_t(~bit);
  p.lines = level ? uint8_t(p.lines | bit) : uint8_t(p.lines & ~bit);
}

int PicPending(const Pic& p) {
  uint8_t requests = p.irr & ~p.imr;
  for (int irq = 0; irq < 8; ++irq) {
    uint8_t bit = uint8_t(1u << irq);
    if (p.isr & bit) return -1;  // this and every lower-priority line wait
    if (requests & bit) return irq;
  }
  return -1;
}

void PicAcknowledge(Pic& p, int irq) {
  uint8_t bit = uint8_t(1u << irq);
  p.isr |= bit;
  p.irr &= uint8_t(~bit);
}

void PicEndOfInterrupt(Pic& p) {
  p.isr &= uint8_t(p.isr - 1);  // clears the lowest set bit: the highest priority in service
}

}  // namespace pcmodel
