// The inside of the host PC model: the one clock and the step that every seam operation takes.
#pragma once
#include <signal.h>
#include <stdint.h>

#include "machine/host/host.h"

// The host's monotonic clock in nanoseconds, for the few waits bounded in real time.
uint64_t HostWallNs();

// Resets the hardware half of the model (UARTs, 8259A, vectors, flag, clock, peers detached).
// HostReset (host.h) calls it, then resets the console, keyboard and run time.
void HostResetHardware(const HostOptions& options);

// Serves every wired port and lets its peer's time pass; called by HostStep and HostAdvance.
void HostServePorts();

// The user break (HostRequestBreak, host.h) as HostStep and the run time see it.
bool HostBreakRequested();
void HostClearBreak();          // the break was taken, or is spent with the run

// The run time's part in a user break and a failed key read. The DOS room, which stands above the
// board and the console, registers it at HostReset: they call it through here, never up into it.
// Until then no program runs: a break waits, and a run-time error ends the process.
struct HostRunTime {
  // If a break was requested and a program runs, ends it through the exit chain with exit code 255.
  void (*breakCheck)();
  // A user break is pending, or is ending the run: output that would have to wait is dropped.
  bool (*breaking)();
  // The keyboard's terminal hung up: the break its SIGHUP requests, even before the signal arrives.
  void (*terminalHungUp)();
  // Ends the program with run-time error `number`; does not return.
  void (*runError)(uint8_t number);
};
void HostRegisterRunTime(const HostRunTime& runTime);

namespace pcmodel {
extern HostRunTime runTime;
// What every step reads and moves (hostcore.cpp owns it). It stands here so that the step is
// inlined into the seam operations: a polling loop is nothing but steps.
struct StepClock {
  uint64_t now;
  uint64_t stepNs;
  uint64_t workAt;  // before this machine time a step has no port to serve and no interrupt to take
  bool wallClock;
  unsigned stepsSinceCheck;
};
extern StepClock stepClock;
extern volatile sig_atomic_t breakRequested;
constexpr unsigned kStepsPerClockCheck = 256;  // the wall clock is read only this often
void StepFindsWork();       // the step reached workAt: serves the ports, takes the interrupts
void StepReadsWallClock();  // keeps machine time from running ahead of the wall clock
// cpu.cpp: the main line runs with interrupts enabled: a user break may end the program here.
// As on the PC, where Ctrl-Break is itself an interrupt, a break never cuts into an interrupt
// handler or a section run with interrupts disabled (the 8259A would be left with a line in
// service).
bool BreakCanBeTaken();
}  // namespace pcmodel

inline void HostBreakCheck() { pcmodel::runTime.breakCheck(); }
inline bool HostBreaking() { return pcmodel::runTime.breaking(); }
inline void HostTerminalHungUp() { pcmodel::runTime.terminalHungUp(); }
[[noreturn]] inline void HostRunError(uint8_t number) {
  pcmodel::runTime.runError(number);
  __builtin_unreachable();
}

// Every seam operation calls this once, after its own effect: machine time advances by one step,
// peers are served, a pending interrupt is taken (its handler is called here), and a user break
// that has been requested ends the program, once the main line runs with interrupts enabled.
inline void HostStep() {
  pcmodel::StepClock& c = pcmodel::stepClock;
  c.now += c.stepNs;
  if (c.now >= c.workAt) pcmodel::StepFindsWork();
  if (c.wallClock && ++c.stepsSinceCheck >= pcmodel::kStepsPerClockCheck) pcmodel::StepReadsWallClock();
  if (pcmodel::breakRequested && pcmodel::BreakCanBeTaken()) HostBreakCheck();
}
