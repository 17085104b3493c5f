// What the hardware half of the host PC model shares between its files.
#pragma once
#include <stdint.h>

#include "machine/host/board/pic.h"
#include "machine/host/board/uart.h"

namespace pcmodel {

constexpr int kPorts = PC_COM_PORTS;  // where each sits and its IRQ line: PC_COM (chips.h)

// ports.cpp: the board (four UARTs, the 8259A, the IRQ wiring between them).
Pic& Pic8259();
Uart& ComUart(int port);        // 1..4
void ResetBoard();              // power-on UARTs and 8259A, peers detached, trace off
void UpdateIrqLines();          // after any UART change: the COM lines from the UARTs with OUT2 on
// Serving the ports before this machine time changes no register (their events find nothing).
uint64_t PortsActiveAt();
// Lets the ports' quiet events of the slices `from` + k * `slice` before `to` pass (all of them
// before PortsActiveAt), as serving the ports at each slice would.
void SkipQuietSlices(uint64_t from, uint64_t to, uint64_t slice);
int PeerWaitHandles(int* fds, int capacity);

// hostcore.cpp: the clock. The first step at or after `at` serves the ports and takes the
// interrupts the 8259A and the flag allow (steps before it have nothing to do); every change that
// may make either due calls this.
void WakeAt(uint64_t at);
// Before the ports are changed or their peers asked other than by a step: the events that quiet
// steps have let pass, up to this step's included, are brought up to date.
void CatchUpQuietSteps();

// cpu.cpp: the processor's flag, the vector table and interrupt entry.
void ResetCpu();
void TakeInterrupts();          // enters every interrupt the flag and the 8259A allow now
bool InterruptWaiting();        // TakeInterrupts would enter one now
// (BreakCanBeTaken, which the step reads, is declared in hostcore.h.)

}  // namespace pcmodel
