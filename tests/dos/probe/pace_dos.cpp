// The probe's "pace" case on DOS: receive time-outs and delays against the BIOS tick (18.2 Hz).
#include "machine/dos/dosrt.h"
#include "machine/machine.h"

void ProbePrintDec(uint32_t v);

namespace {
uint16_t Ticks() { return FarPeekW(0x40, 0x6C); }
uint16_t NextTick() {
  uint16_t t = Ticks();
  while (Ticks() == t) {
  }
  return Ticks();
}
void Say(const char* s) {
  while (*s) ConsoleWriteChar((uint8_t)*s++);
}
}  // namespace

uint8_t ProbePace() {
  Say("time-outs");
  for (int trial = 0; trial < 3; ++trial) {
    uint16_t start = NextTick();
    for (uint16_t i = 0; i < 65535; ++i) {
      DisableInterrupts();
      EnableInterrupts();
    }
    Say(" ");
    ProbePrintDec((uint16_t)(Ticks() - start));
  }
  Say(" delay");
  uint16_t start = NextTick();
  Delay(1000);
  Say(" ");
  ProbePrintDec((uint16_t)(Ticks() - start));
  Say("\r\n");
  return 0;
}
