// The host run time's signal handlers, as SwapRuntimeVectors hands them back and takes them over.
#pragma once

// Exchanges the run time's handlers of SIGINT, SIGTERM and SIGHUP with the ones it found at the
// start of the run. Does nothing outside a run.
void RuntimeSwapSignals();
