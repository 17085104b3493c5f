// 8250 UART and 8259A interrupt controller registers, as the data sheets name them, and the PC
// board's wiring of the serial ports: what the serial driver programs the chips by and the host PC
// model implements them by.
#pragma once
#include <stdint.h>

// UART registers, by offset from the port's base address.
constexpr uint16_t UART_RX = 0;   // RBR, read; DLL with DLAB
constexpr uint16_t UART_TX = 0;   // THR, write
constexpr uint16_t UART_DLL = 0;
constexpr uint16_t UART_IER = 1;  // DLM with DLAB
constexpr uint16_t UART_DLM = 1;
constexpr uint16_t UART_IIR = 2;
constexpr uint16_t UART_FCR = 2;  // write: the 16550's FIFO control
constexpr uint16_t UART_LCR = 3;
constexpr uint16_t UART_MCR = 4;
constexpr uint16_t UART_LSR = 5;
constexpr uint16_t UART_MSR = 6;
constexpr uint16_t UART_SCR = 7;

constexpr uint8_t UART_IER_RDI = 0x01;   // received data available
constexpr uint8_t UART_IER_THRI = 0x02;  // transmitter holding register empty
constexpr uint8_t UART_IER_RLSI = 0x04;  // receiver line status
constexpr uint8_t UART_IER_MSI = 0x08;   // modem status

constexpr uint8_t UART_IIR_NO_INT = 0x01;
constexpr uint8_t UART_IIR_ID = 0x07;    // the cause, with the no-interrupt bit
constexpr uint8_t UART_IIR_MSI = 0x00;
constexpr uint8_t UART_IIR_THRI = 0x02;
constexpr uint8_t UART_IIR_RDI = 0x04;
constexpr uint8_t UART_IIR_RLSI = 0x06;

constexpr uint8_t UART_IIR_FIFO = 0xC0;   // both set: the 16550A's FIFOs are on

constexpr uint8_t UART_FCR_ENABLE = 0x01;
constexpr uint8_t UART_FCR_CLEAR = 0x06;      // both FIFOs emptied
constexpr uint8_t UART_FCR_TRIGGER_8 = 0x80;  // the receive interrupt at 8 bytes

constexpr uint8_t UART_LCR_FRAME = 0x3F;  // word length, stop bits, parity
constexpr uint8_t UART_LCR_SBC = 0x40;    // set break
constexpr uint8_t UART_LCR_DLAB = 0x80;

constexpr uint8_t UART_MCR_DTR = 0x01;
constexpr uint8_t UART_MCR_RTS = 0x02;
constexpr uint8_t UART_MCR_OUT1 = 0x04;
constexpr uint8_t UART_MCR_OUT2 = 0x08;  // gates the UART's interrupt onto the IRQ line on a PC
constexpr uint8_t UART_MCR_LOOP = 0x10;

constexpr uint8_t UART_LSR_DR = 0x01;
constexpr uint8_t UART_LSR_OE = 0x02;
constexpr uint8_t UART_LSR_PE = 0x04;
constexpr uint8_t UART_LSR_FE = 0x08;
constexpr uint8_t UART_LSR_BI = 0x10;
constexpr uint8_t UART_LSR_ERRORS = 0x1E; // overrun, parity, framing, break
constexpr uint8_t UART_LSR_THRE = 0x20;
constexpr uint8_t UART_LSR_TEMT = 0x40;

constexpr uint8_t UART_MSR_DCTS = 0x01;
constexpr uint8_t UART_MSR_DDSR = 0x02;
constexpr uint8_t UART_MSR_TERI = 0x04;
constexpr uint8_t UART_MSR_DDCD = 0x08;
constexpr uint8_t UART_MSR_DELTAS = 0x0F;
constexpr uint8_t UART_MSR_CTS = 0x10;
constexpr uint8_t UART_MSR_DSR = 0x20;
constexpr uint8_t UART_MSR_RI = 0x40;
constexpr uint8_t UART_MSR_DCD = 0x80;
constexpr uint8_t UART_MSR_INPUTS = 0xF0;

// 8259A interrupt controller.
constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_MASK = 0x21;       // IMR; also where the initialisation words after ICW1 go
constexpr uint16_t PIC2_COMMAND = 0xA0;   // the AT's second 8259A (IRQ 8 to 15, cascaded on IRQ 2)
constexpr uint16_t PIC2_MASK = 0xA1;
constexpr uint8_t PIC_ICW1 = 0x10;        // command-port bit 4: start of initialisation
constexpr uint8_t PIC_ICW1_IC4 = 0x01;    // an ICW4 follows
constexpr uint8_t PIC_ICW1_SNGL = 0x02;   // single controller: no ICW3
constexpr uint8_t PIC_OCW3 = 0x08;        // command-port bit 3 (bit 4 clear): OCW3, else OCW2
constexpr uint8_t PIC_OCW3_RR = 0x02;     // read register command
constexpr uint8_t PIC_OCW3_RIS = 0x01;    // with RR: ISR (1) or IRR (0)
constexpr uint8_t PIC_OCW3_READ_IRR = PIC_OCW3 | PIC_OCW3_RR;
constexpr uint8_t PIC_OCW3_READ_ISR = PIC_OCW3 | PIC_OCW3_RR | PIC_OCW3_RIS;
constexpr uint8_t PIC_EOI = 0x20;         // OCW2: non-specific end of interrupt
constexpr uint8_t PIC_SPECIFIC_EOI = 0x60;  // OCW2: end of interrupt of the line in bits 0 to 2

// The PC board's serial ports, COM1 to COM4: where each UART's registers start and which 8259A
// line its interrupt output drives (gated by OUT2). COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
struct PcComPort {
  uint16_t base;
  uint8_t irq;
};
constexpr uint8_t PC_COM_PORTS = 4;
inline constexpr PcComPort PC_COM[PC_COM_PORTS] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
