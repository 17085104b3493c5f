// What the driver's own files share and the programs do not call: the state behind comport.h,
// which the tests also read. It stands on the machine alone, not on comport.h, so that the
// driver's two faces do not include each other; its arrays have comport.h's kComPorts entries.
#pragma once
#include <stdint.h>

#include "machine/chips.h"
#include "machine/machine.h"

const uint16_t kRxRingSize = 256;
const uint16_t kTxRingSize = 512;  // the modulus of the transmit indices; the ring holds nothing

// UART divisors by BaudCode: 110 ... 38400 bit/s at 115200 / divisor.
const uint8_t kBaudCodes = 10;
extern const uint16_t BaudDivisor[kBaudCodes];

// Per-port state, indexed by port number - 1. What the interrupt routine writes is volatile.
extern volatile uint16_t ComFramingErrors[PC_COM_PORTS];
extern volatile uint16_t ComOverruns[PC_COM_PORTS];
extern volatile uint16_t ComParityErrors[PC_COM_PORTS];
extern volatile uint16_t ComBreaks[PC_COM_PORTS];
extern volatile uint8_t ComRxRing[PC_COM_PORTS][kRxRingSize];
extern volatile bool ComCTS[PC_COM_PORTS];
extern volatile bool ComDSR[PC_COM_PORTS];
extern volatile bool ComRI[PC_COM_PORTS];
extern volatile bool ComDCD[PC_COM_PORTS];
extern volatile uint16_t ComTxOut[PC_COM_PORTS];
extern volatile uint16_t ComTxIn[PC_COM_PORTS];
extern volatile uint16_t ComRxOut[PC_COM_PORTS];
extern volatile uint16_t ComRxIn[PC_COM_PORTS];
extern volatile bool ComInstalled[PC_COM_PORTS];
extern InterruptVector ComSavedVector[PC_COM_PORTS];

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
