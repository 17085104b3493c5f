// What the driver's own files share and the programs do not call.
#pragma once
#include <stdint.h>

// Takes the modem-status inputs of port index `index` (port number - 1) into its record: one read
// of MSR.
void ComReadModemStatus(uint8_t index);
