// What the driver's own files share and the programs do not call: the state behind comport.h,
// which the tests also read.
#pragma once
#include <stdint.h>

#include "machine/machine.h"
#include "serial/comport.h"

const uint16_t kRxRingSize = 256;
const uint16_t kTxRingSize = 512;  // the modulus of the transmit indices; the ring holds nothing

// UART divisors by BaudCode: 110 ... 38400 bit/s at 115200 / divisor.
const uint8_t kBaudCodes = 10;
extern const uint16_t BaudDivisor[kBaudCodes];

// Per-port state, indexed by port number - 1. What the interrupt routine writes is volatile.
extern volatile uint16_t ComFramingErrors[kComPorts];
extern volatile uint16_t ComOverruns[kComPorts];
extern volatile uint16_t ComParityErrors[kComPorts];
extern volatile uint16_t ComBreaks[kComPorts];
extern volatile uint8_t ComRxRing[kComPorts][kRxRingSize];
extern volatile bool ComCTS[kComPorts];
extern volatile bool ComDSR[kComPorts];
extern volatile bool ComRI[kComPorts];
extern volatile bool ComDCD[kComPorts];
extern volatile uint16_t ComTxOut[kComPorts];
extern volatile uint16_t ComTxIn[kComPorts];
extern volatile uint16_t ComRxOut[kComPorts];
extern volatile uint16_t ComRxIn[kComPorts];
extern volatile bool ComInstalled[kComPorts];
extern InterruptVector ComSavedVector[kComPorts];

// Program-wide state.
extern uint8_t ComError;       // code of the last error, 0 for none
extern uint8_t ComErrorPort;   // port of the last non-zero error
extern volatile uint8_t ComIrqInUse;  // bit n: the driver's routine is hooked at IRQ n's vector
extern ExitProcedure ComSavedExitProc;

// Error codes, as every operation records them in ComError.
const uint8_t kComOk = 0;
const uint8_t kComBadPort = 1;
const uint8_t kComInstalled = 2;
const uint8_t kComNotInstalled = 3;
const uint8_t kComTxTimeout = 4;
const uint8_t kComRxTimeout = 5;

bool CheckPort(uint8_t port, int16_t requiredState);  // -1 any, 0 not installed, 1 installed
void SetComError(uint8_t code, uint8_t port);
void ComExitProc();
void ComISR();

// Takes the modem-status inputs of port index `index` (port number - 1) into its record: one read
// of MSR.
void ComReadModemStatus(uint8_t index);
