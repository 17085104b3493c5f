// The probe's "pace" case on DOS: receive time-outs and delays against the BIOS tick (18.2 Hz),
// then what the run time found of the timer: channel 0's read-back status (its mode and how it is
// read), the steps' worth it took from it, and the worth measured against the BIOS tick.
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
  const uint8_t status = PitStatus() & 0x3F;  // without the output pin and null count
  const char hex[] = {"0123456789ABCDEF"[status >> 4], "0123456789ABCDEF"[status & 15], 0};
  Say("\r\ntimer status ");
  Say(hex);
  Say(" shift ");
  ProbePrintDec(dosPitShift);
  Say(" calibrated ");
  ProbePrintDec(PitCalibratedShift());
  Say("\r\n");
  return 0;
}

// ---- A handler after a program stayed resident just above the probe --------------------------
// The run time lends its handlers' stack to DOS during a program start and cannot have it back
// when that program stays resident right above: a handler must then run on the main stack. The
// timer's interrupt, taken for a moment, tells where it ran.

namespace {
volatile uint16_t timerTicks;
volatile uint32_t timerStack;
void OnTimer() {
  uint32_t esp;
  asm volatile("movl %%esp, %0" : "=r"(esp));
  timerStack = esp;
  ++timerTicks;
  PortOut(0x20, 0x20);  // the end of interrupt that the BIOS handler would have sent
}
}  // namespace

void ProbeHandlerStack() {
  const InterruptVector old = GetInterruptVector(0x08);
  timerTicks = 0;
  SetInterruptVector(0x08, HandlerVector(OnTimer));
  Delay(200);
  SetInterruptVector(0x08, old);
  const uint32_t at = timerStack;
  Say(timerTicks == 0                                   ? "no timer interrupt\r\n"
      : at >= (uint32_t)(uintptr_t)__stack_bottom && at < (uint32_t)(uintptr_t)__stack_top ? "handler on the main stack\r\n"
      : at < (uint32_t)(uintptr_t)__memory_end          ? "handler on its own stack\r\n"
                                                        : "handler outside the program\r\n");
}
