// The inside of the host PC model: the one clock and the step that every seam operation takes.
#pragma once
#include <stdint.h>

#include "machine/host/host.h"

// Every seam operation calls this once, after its own effect: machine time advances by one step,
// peers are served, a pending interrupt is taken (its handler is called here), and a user break
// that has been requested ends the program, once the main line runs with interrupts enabled.
void HostStep();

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
// A user break is pending, or is ending the run: output that would have to wait is dropped.
bool HostBreaking();
// The signal (SIGTERM or SIGHUP) that requested the pending break, to be passed on to a started
// program; 0 when none is pending or it came another way.
int HostBreakSignal();
// Called by HostStep: if a break was requested, ends the program through the exit chain with
// exit code 255. Owned by the run time (runtime.cpp).
void HostBreakCheck();
