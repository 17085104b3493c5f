// The serial port driver for COM1 to COM4 (8250-family UARTs on the PC's 8259A).
//
// The divisor table and per-port state, the error register, line set-up and modem control lines, the
// interrupt hooking and service routine with its receive rings, polled sending and timed receiving.
// The driver prints nothing: every operation records its outcome in ComError and ComErrorPort.
#pragma once
#include <stdint.h>

#include "machine/chips.h"
#include "machine/machine.h"
#include "text/text.h"

typedef uint8_t BaudCode;

const uint8_t kComPorts = PC_COM_PORTS;  // where each sits and its IRQ line: PC_COM (chips.h)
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
extern bool DtrRtsEnabled[kComPorts];
extern InterruptVector ComSavedVector[kComPorts];

// Program-wide state.
extern uint8_t ComError;       // code of the last error, 0 for none
extern uint8_t ComErrorPort;   // port of the last non-zero error
extern volatile uint8_t ComIrqInUse;  // bit n: the driver's routine is hooked at IRQ n's vector
extern uint16_t ComLastPolls;  // polls the last TimedReadCOM made, whether or not a byte came
extern ExitProcedure ComSavedExitProc;

// Error codes.
const uint8_t kComOk = 0;
const uint8_t kComBadPort = 1;
const uint8_t kComInstalled = 2;
const uint8_t kComNotInstalled = 3;
const uint8_t kComTxTimeout = 4;
const uint8_t kComRxTimeout = 5;

// Line control.
bool CheckPort(uint8_t port, int16_t requiredState);  // -1 any, 0 not installed, 1 installed
void SetComError(uint8_t code, uint8_t port);
void SetupCOMPort(uint8_t port, BaudCode code, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
void Set_DTR_RTS(uint8_t port, bool drop);  // true drops DTR and RTS, false raises them
void InitComUnit();
void ComExitProc();

// Interrupt service and transfer.
void InstallInt(uint8_t port);
void RemoveInt(uint8_t port);
void ComISR();
bool WriteCOM(uint8_t port, TextRef text);
bool TimedReadCOM(uint8_t port, uint8_t& byte);
bool ComRxWaiting(uint8_t port);  // a received byte waits in the port's ring; one poll, no wait

// The number of polls after which a transmit or receive wait gives up.
const uint16_t kComPolls = 65535;
