// The serial port driver for COM1 to COM4 (8250-family UARTs on the PC's 8259A).
//
// The divisor table and per-port state, the error register, line set-up and modem control lines, the
// interrupt hooking and service routine with its receive rings, polled sending and timed receiving.
// This is the face the programs use; the state behind it, and the error register in which every
// operation records its outcome (the driver prints nothing), are in cominternal.h.
#pragma once
#include <stdint.h>

#include "machine/chips.h"
#include "machine/machine.h"
#include "text/text.h"

typedef uint8_t BaudCode;

const uint8_t kComPorts = PC_COM_PORTS;  // where each sits and its IRQ line: PC_COM (chips.h)

// Per-port state the programs read, indexed by port number - 1.
extern bool DtrRtsEnabled[kComPorts];

// Program-wide state the programs read.
extern uint16_t ComLastPolls;  // polls the last TimedReadCOM made, whether or not a byte came

// Line control.
void SetupCOMPort(uint8_t port, BaudCode code, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
void Set_DTR_RTS(uint8_t port, bool drop);  // true drops DTR and RTS, false raises them
void InitComUnit();

// Interrupt service and transfer.
void InstallInt(uint8_t port);
void RemoveInt(uint8_t port);
bool WriteCOM(uint8_t port, TextRef text);
bool TimedReadCOM(uint8_t port, uint8_t& byte);
bool ComRxWaiting(uint8_t port);  // a received byte waits in the port's ring; one poll, no wait

// The number of polls after which a transmit or receive wait gives up.
const uint16_t kComPolls = 65535;
