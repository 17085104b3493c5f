// The host run time's signal handlers, as SwapRuntimeVectors hands them back and takes them over.
#pragma once

// Exchanges the run time's handler of SIGINT with the one it found at the start of the run, so
// that Ctrl-C typed while a started program runs is that program's, as Ctrl-Break is on DOS.
// SIGTERM and SIGHUP stay the run time's: they end the whole run, a started program included.
// Does nothing outside a run.
void RuntimeSwapSignals();

// A break signal as the run time's own handler takes it (async-signal-safe): for a handler that
// stands in for it while a started program runs.
void RuntimeBreakSignal(int signal);
