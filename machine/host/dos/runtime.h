// The host run time's signals: the one behind a pending break, and the handlers that
// SwapRuntimeVectors hands back and takes over.
#pragma once

// The signal (SIGTERM or SIGHUP) that requested the pending break, to be passed on to a started
// program; 0 when none is pending or it came another way.
int HostBreakSignal();

// Exchanges the run time's handler of SIGINT with the one it found at the start of the run, so
// that Ctrl-C typed while a started program runs is that program's, as Ctrl-Break is on DOS.
// SIGTERM and SIGHUP stay the run time's: they end the whole run, a started program included.
// Does nothing outside a run.
void RuntimeSwapSignals();

// A break signal as the run time's own handler takes it (async-signal-safe): for a handler that
// stands in for it while a started program runs.
void RuntimeBreakSignal(int signal);
