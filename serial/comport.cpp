// The divisor table, per-port state, the port check, line set-up, DTR/RTS, start-up and exit procedure.
#include "serial/comport.h"
#include "serial/cominternal.h"

#include "machine/chips.h"

const uint16_t BaudDivisor[kBaudCodes] = {1047, 768, 384, 192, 96, 48, 24, 12, 6, 3};

volatile uint16_t ComFramingErrors[kComPorts];
volatile uint16_t ComOverruns[kComPorts];
volatile uint16_t ComParityErrors[kComPorts];
volatile uint16_t ComBreaks[kComPorts];
volatile uint8_t ComRxRing[kComPorts][kRxRingSize];
volatile bool ComCTS[kComPorts];
volatile bool ComDSR[kComPorts];
volatile bool ComRI[kComPorts];
volatile bool ComDCD[kComPorts];
volatile uint16_t ComTxOut[kComPorts];
volatile uint16_t ComTxIn[kComPorts];
volatile uint16_t ComRxOut[kComPorts];
volatile uint16_t ComRxIn[kComPorts];
volatile bool ComInstalled[kComPorts];
bool DtrRtsEnabled[kComPorts];
InterruptVector ComSavedVector[kComPorts];

uint8_t ComError;
uint8_t ComErrorPort;
volatile uint8_t ComIrqInUse;
uint16_t ComLastPolls;
ExitProcedure ComSavedExitProc;

void SetComError(uint8_t code, uint8_t port) {
  ComError = code;
  ComErrorPort = port;
}

bool CheckPort(uint8_t port, int16_t requiredState) {
  ComError = kComOk;
  if (port < 1 || port > kComPorts) {
    SetComError(kComBadPort, port);
  } else if (requiredState >= 0 && (ComInstalled[port - 1] ? 1 : 0) != requiredState) {
    SetComError(static_cast<uint8_t>(requiredState + 2), port);
  }
  return ComError == kComOk;
}

void Set_DTR_RTS(uint8_t port, bool drop) {
  if (!CheckPort(port, -1)) return;
  if (!DtrRtsEnabled[port - 1]) return;
  const uint16_t mcr = PC_COM[port - 1].base + UART_MCR;
  uint8_t value = PortIn(mcr);
  if (drop)
    value &= static_cast<uint8_t>(~(UART_MCR_DTR | UART_MCR_RTS));
  else
    value |= UART_MCR_DTR | UART_MCR_RTS;
  PortOut(mcr, value);
}

void SetupCOMPort(uint8_t port, BaudCode code, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
  if (!CheckPort(port, -1)) return;
  if (code >= kBaudCodes) return;  // no divisor for it: leave the port alone
  const uint16_t base = PC_COM[port - 1].base;
  Set_DTR_RTS(port, false);
  // The interrupt routine clears DLAB on installed ports; keep it out while DLAB is set.
  uint16_t flags = SaveAndDisableInterrupts();
  PortOut(base + UART_LCR, PortIn(base + UART_LCR) | UART_LCR_DLAB);
  PortOut(base + UART_DLL, static_cast<uint8_t>(BaudDivisor[code] & 0xFF));
  PortOut(base + UART_DLM, static_cast<uint8_t>(BaudDivisor[code] >> 8));
  uint16_t lcr = ((static_cast<uint16_t>(stopBits) - 1) * 4) & 0x04;
  lcr |= (static_cast<uint16_t>(dataBits) - 5) & 0x03;
  lcr |= (static_cast<uint16_t>(parity) * 8) & 0x38;
  PortOut(base + UART_LCR, static_cast<uint8_t>(lcr));
  RestoreInterrupts(flags);
  Set_DTR_RTS(port, true);
}

void ComReadModemStatus(uint8_t index) {
  uint8_t msr = PortIn(PC_COM[index].base + UART_MSR);
  ComDCD[index] = (msr & UART_MSR_DCD) != 0;
  ComCTS[index] = (msr & UART_MSR_CTS) != 0;
  ComDSR[index] = (msr & UART_MSR_DSR) != 0;
  ComRI[index] = (msr & UART_MSR_RI) != 0;
}

BEFORE_PROGRAM_RUN void InitComUnit() {
  ComSavedExitProc = ExitProc;
  ExitProc = ComExitProc;
  for (uint8_t i = 0; i < kComPorts; ++i) {
    ComRxOut[i] = ComRxIn[i] = ComTxOut[i] = ComTxIn[i] = 0;
    DtrRtsEnabled[i] = false;
    ComInstalled[i] = false;
    // One read of MSR for each flag, as the flags are taken one by one.
    const uint16_t msr = PC_COM[i].base + UART_MSR;
    ComDCD[i] = (PortIn(msr) & UART_MSR_DCD) != 0;
    ComCTS[i] = (PortIn(msr) & UART_MSR_CTS) != 0;
    ComDSR[i] = (PortIn(msr) & UART_MSR_DSR) != 0;
    ComRI[i] = (PortIn(msr) & UART_MSR_RI) != 0;
    ComFramingErrors[i] = ComOverruns[i] = ComParityErrors[i] = ComBreaks[i] = 0;
  }
  ComError = 0;
  ComErrorPort = 0;
  ComIrqInUse = 0;
}

void ComExitProc() {
  for (uint8_t port = 1; port <= kComPorts; ++port)
    if (ComInstalled[port - 1]) RemoveInt(port);
  ExitProc = ComSavedExitProc;
}

