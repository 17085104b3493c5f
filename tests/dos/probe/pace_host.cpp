// The probe's "pace" case has nothing to measure on the host, whose time is the model's.
#include "machine/machine.h"

uint8_t ProbePace() { return 0; }

// The handlers' stack is the DOS run time's own.
void ProbeHandlerStack() {}
