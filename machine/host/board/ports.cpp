// The board: the I/O port map (four UARTs, the 8259A), the IRQ wiring, the peers on the ports,
// the I/O trace and the inspection functions.
#include <vector>

#include "machine/host/board/hardware.h"
#include "machine/host/host.h"
#include "machine/host/board/hostcore.h"
#include "machine/host/peer.h"

namespace pcmodel {
namespace {

// The 8259A lines the UARTs drive.
constexpr uint8_t ComLines() {
  uint8_t lines = 0;
  for (const PcComPort& c : PC_COM) lines |= uint8_t(1u << c.irq);
  return lines;
}
constexpr uint8_t kComLines = ComLines();

Uart uarts[kPorts];
Pic pic;
bool tracing;
std::vector<HostIoAccess> trace;

bool irqLinesStale;  // an 8259A write may have forgotten the lines' levels

// When serving the ports next has something to do: the earliest of the UARTs' events and of the
// times their peers' Advance has something to do.
uint64_t NextDue() {
  uint64_t next = UINT64_MAX;
  for (const Uart& u : uarts) {
    uint64_t event = UartNextEvent(u);
    if (event < next) next = event;
    if (u.peer && u.advanceAt < next) next = u.advanceAt;
  }
  return next;
}

// After an access that may have called into the UART's peer.
void PeerTouched(Uart* u) {
  UartPeerTouched(*u);
  WakeAt(0);
}

// The UART at `port`, with the register offset, or nullptr.
Uart* UartAt(uint16_t port, uint8_t* offset) {
  for (int i = 0; i < kPorts; ++i) {
    if ((port >> 3) == (PC_COM[i].base >> 3)) {
      *offset = uint8_t(port & 7);
      return &uarts[i];
    }
  }
  return nullptr;
}

bool ValidPort(int port) { return port >= 1 && port <= kPorts; }

}  // namespace

Pic& Pic8259() { return pic; }
Uart& ComUart(int port) { return uarts[port - 1]; }

void ResetBoard() {
  for (Uart& u : uarts) UartReset(u);
  PicReset(pic);
  tracing = false;
  trace.clear();
  irqLinesStale = false;
}

void UpdateIrqLines() {
  uint8_t levels = 0;
  for (int i = 0; i < kPorts; ++i) {
    // OUT2 drives the UART's interrupt output onto the bus; lines are shared by OR.
    if ((uarts[i].mcr & UART_MCR_OUT2) && UartInterrupt(uarts[i])) levels |= uint8_t(1u << PC_COM[i].irq);
  }
  irqLinesStale = false;
  if (((levels ^ pic.lines) & kComLines) == 0) return;  // no edge, no fall: nothing to tell
  for (int irq = 0; irq < 8; ++irq)
    if (kComLines & (1u << irq)) PicSetLine(pic, irq, levels & (1u << irq));
  WakeAt(0);  // a request to take
}

uint64_t PortsActiveAt() {
  if (irqLinesStale) return 0;
  uint64_t next = UINT64_MAX;
  uint64_t now = HostNow();
  for (const Uart& u : uarts) {
    uint64_t active = UartActiveAt(u, now);
    if (active < next) next = active;
  }
  return next;
}

void SkipQuietSlices(uint64_t from, uint64_t to, uint64_t slice) {
  for (Uart& u : uarts) UartSkipQuiet(u, from, to, slice);
}

int PeerWaitHandles(int* fds, int capacity) {
  int n = 0;
  for (Uart& u : uarts) {
    if (u.peer && n < capacity) {
      int fd = u.peer->WaitHandle();
      if (fd >= 0) fds[n++] = fd;
    }
  }
  return n;
}

}  // namespace pcmodel

using namespace pcmodel;

uint8_t PortIn(uint16_t port) {
  uint8_t value = 0xFF;  // nothing answers: the bus floats high
  uint8_t offset;
  if (Uart* u = UartAt(port, &offset)) {
    // Of the reads only MSR's asks the peer and moves a line event (the inputs' sampling).
    if (offset == UART_MSR) CatchUpQuietSteps();
    uint8_t cause = u->iir;
    value = UartRead(*u, offset, HostNow());
    if (offset == UART_MSR) PeerTouched(u);  // the inputs were sampled
    if (u->iir != cause) UpdateIrqLines();  // a read changes nothing else the lines follow
  } else if (port == PIC_COMMAND || port == PIC_MASK) {
    value = PicRead(pic, port);
  }
  if (tracing) trace.push_back(HostIoAccess{false, port, value});
  HostStep();
  return value;
}

void PortOut(uint16_t port, uint8_t value) {
  CatchUpQuietSteps();
  uint8_t offset;
  if (Uart* u = UartAt(port, &offset)) {
    UartWrite(*u, offset, value, HostNow());
    PeerTouched(u);  // a new byte to send, rate, frame or control lines
    UpdateIrqLines();
  } else if (port == PIC_COMMAND || port == PIC_MASK) {
    PicWrite(pic, port, value);
    irqLinesStale = true;  // and the mask or what is in service may have changed
    WakeAt(0);
  }
  if (tracing) trace.push_back(HostIoAccess{true, port, value});
  HostStep();
}

void HostServePorts() {
  uint64_t now = HostNow();
  for (Uart& u : uarts) {
    if (now >= UartNextEvent(u)) {
      UartServe(u, now);
      irqLinesStale = true;
    }
    if (u.peer && now >= u.advanceAt) {
      u.peer->Advance(now);
      u.advanceAt = u.peer->NextAdvanceAt(now);
    }
  }
  if (irqLinesStale) UpdateIrqLines();
  WakeAt(NextDue());
}

void HostAttachPeer(int port, SerialPeer* peer) {
  if (!ValidPort(port)) return;
  CatchUpQuietSteps();
  UartAttach(ComUart(port), peer, HostNow());
  PeerTouched(&ComUart(port));
  UpdateIrqLines();
}

HostUartRegs HostUart(int port) {
  if (!ValidPort(port)) return HostUartRegs{};
  const Uart& u = ComUart(port);
  return HostUartRegs{u.rbr, u.thr, u.ier, u.iir, u.lcr, u.mcr, UartLsrView(u), u.msr, u.scr, u.divisor};
}

uint8_t HostPicImr() { return pic.imr; }
uint8_t HostPicIrr() { return pic.irr; }
uint8_t HostPicIsr() { return pic.isr; }

void HostTraceIo(bool on) {
  tracing = on;
  if (on) trace.clear();
}

const std::vector<HostIoAccess>& HostIoTrace() { return trace; }

void HostStickReceiver(int port, bool stuck, uint8_t byte) {
  if (!ValidPort(port)) return;
  CatchUpQuietSteps();
  Uart& u = ComUart(port);
  u.rxStuck = stuck;
  if (stuck) u.rbr = byte, u.lsr |= UART_LSR_DR;
  UartServe(u, HostNow());
  PeerTouched(&u);
  UpdateIrqLines();
}

void HostStickTransmitter(int port, bool stuck) {
  if (!ValidPort(port)) return;
  CatchUpQuietSteps();
  Uart& u = ComUart(port);
  u.stuck = stuck;
  UartServe(u, HostNow());
  PeerTouched(&u);
  UpdateIrqLines();
}
