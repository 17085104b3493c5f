// What the hardware half of the host PC model shares between its files.
#pragma once
#include <stdint.h>

#include "machine/host/pic.h"
#include "machine/host/uart.h"

namespace pcmodel {

constexpr int kPorts = 4;

// ports.cpp: the board (four UARTs, the 8259A, the IRQ wiring between them).
Pic& Pic8259();
Uart& ComUart(int port);        // 1..4
void ResetBoard();              // power-on UARTs and 8259A, peers detached, trace off
void UpdateIrqLines();          // after any UART change: IRQ 3 and 4 from the UARTs with OUT2 on
int PeerWaitHandles(int* fds, int capacity);

// cpu.cpp: the processor's flag, the vector table and interrupt entry.
void ResetCpu();
void TakeInterrupts();          // enters every interrupt the flag and the 8259A allow now
// The main line runs with interrupts enabled: a user break may end the program here. As on the
// PC, where Ctrl-Break is itself an interrupt, a break never cuts into an interrupt handler or a
// section run with interrupts disabled (the 8259A would be left with a line in service).
bool BreakCanBeTaken();

}  // namespace pcmodel
