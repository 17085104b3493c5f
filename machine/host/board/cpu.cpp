// The processor as the programs see it: the interrupt flag, the vector table, and interrupt
// entry (a handler called at vector IRQ + 8 with the flag clear, the flag set again after it).
#include <stdio.h>
#include <stdlib.h>

#include "machine/host/board/hardware.h"
#include "machine/host/host.h"
#include "machine/host/board/hostcore.h"

namespace pcmodel {
namespace {

constexpr uint32_t kBiosBase = 0xF000E000;   // stand-in BIOS handler of vector n: base + 4n
constexpr uint32_t kHandlerBase = 0x10000100;  // registered handler k: base + 16k
constexpr int kMaxHandlers = 64;
constexpr uint8_t kFirstIrqVector = 8;

InterruptVector vectors[256];
bool interruptFlag;
int handlerDepth;  // hardware interrupt handlers being run, one inside the other
bool requestHeld;  // the 8259A had a request for the processor when the flag was last found clear
InterruptHandler handlers[kMaxHandlers];  // the registry kept across resets: values stay valid
int handlerCount;

InterruptHandler RegisteredHandler(uint32_t raw) {
  if (raw < kHandlerBase || (raw - kHandlerBase) % 16 != 0) return nullptr;
  uint32_t k = (raw - kHandlerBase) / 16;
  return k < uint32_t(handlerCount) ? handlers[k] : nullptr;
}

// What the stand-in BIOS does when it is entered for an IRQ: acknowledges it at the 8259A.
void EnterVector(uint8_t n) {
  uint32_t raw = vectors[n].raw;
  if (InterruptHandler handler = RegisteredHandler(raw)) {
    handler();
  } else if (raw >= kBiosBase + 4 * kFirstIrqVector && raw < kBiosBase + 4 * (kFirstIrqVector + 8)) {
    PicEndOfInterrupt(Pic8259());
    UpdateIrqLines();
  }
  // Anything else behaves as a bare interrupt return.
}

// The flag was set: a request held back while it was clear is taken at the next step.
void WakeIfRequested() {
  if (requestHeld) WakeAt(0);
}

}  // namespace

void ResetCpu() {
  for (int n = 0; n < 256; ++n) vectors[n].raw = kBiosBase + 4 * uint32_t(n);
  interruptFlag = true;
  handlerDepth = 0;
  requestHeld = false;
}

bool BreakCanBeTaken() { return interruptFlag && handlerDepth == 0; }

bool InterruptWaiting() { return interruptFlag && PicPending(Pic8259()) >= 0; }

void TakeInterrupts() {
  const Pic& pic = Pic8259();
  requestHeld = !interruptFlag && PicRequested(pic);
  if (!interruptFlag || !PicRequested(pic)) return;  // the usual step: nothing requested
  int irq;
  while (interruptFlag && (irq = PicPending(Pic8259())) >= 0) {
    PicAcknowledge(Pic8259(), irq);
    interruptFlag = false;
    ++handlerDepth;
    EnterVector(uint8_t(kFirstIrqVector + irq));
    --handlerDepth;
    interruptFlag = true;  // the interrupt return restores the flag as it was: set
  }
}

}  // namespace pcmodel

using namespace pcmodel;

void DisableInterrupts() {
  asm volatile("" ::: "memory");
  interruptFlag = false;
  HostStep();
}

void EnableInterrupts() {
  asm volatile("" ::: "memory");
  interruptFlag = true;
  WakeIfRequested();
  HostStep();
  asm volatile("" ::: "memory");
}

uint16_t SaveAndDisableInterrupts() {
  asm volatile("" ::: "memory");
  uint16_t saved = interruptFlag ? 0x0200 : 0;  // IF's place in FLAGS
  interruptFlag = false;
  HostStep();
  return saved;
}

void RestoreInterrupts(uint16_t saved) {
  asm volatile("" ::: "memory");
  interruptFlag = (saved & 0x0200) != 0;
  WakeIfRequested();
  HostStep();
  asm volatile("" ::: "memory");
}

InterruptVector GetInterruptVector(uint8_t vector) {
  InterruptVector v = vectors[vector];
  HostStep();
  return v;
}

void SetInterruptVector(uint8_t vector, InterruptVector handler) {
  vectors[vector] = handler;
  HostStep();
}

InterruptVector HandlerVector(InterruptHandler handler) {
  for (int k = 0; k < handlerCount; ++k) {
    if (handlers[k] == handler) {
      HostStep();
      return InterruptVector{kHandlerBase + 16 * uint32_t(k)};
    }
  }
  if (handlerCount == kMaxHandlers) {
    fprintf(stderr, "zarnpc: too many interrupt handlers\n");
    abort();
  }
  handlers[handlerCount] = handler;
  InterruptVector v{kHandlerBase + 16 * uint32_t(handlerCount++)};
  HostStep();
  return v;
}

InterruptVector HostVector(uint8_t n) { return vectors[n]; }
bool HostInterruptFlag() { return interruptFlag; }
