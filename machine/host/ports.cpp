// The board: the I/O port map (four UARTs, the 8259A), the IRQ wiring, the peers on the ports,
// the I/O trace and the inspection functions.
#include <vector>

#include "machine/host/hardware.h"
#include "machine/host/host.h"
#include "machine/host/hostcore.h"
#include "machine/host/peer.h"

namespace pcmodel {
namespace {

constexpr uint16_t kComBase[kPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kComIrq[kPorts] = {4, 3, 4, 3};

Uart uarts[kPorts];
Pic pic;
bool tracing;
std::vector<HostIoAccess> trace;

// The UART at `port`, with the register offset, or nullptr.
Uart* UartAt(uint16_t port, uint8_t* offset) {
  for (int i = 0; i < kPorts; ++i) {
    if (port >= kComBase[i] && port < kComBase[i] + 8) {
      *offset = uint8_t(port - kComBase[i]);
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
}

void UpdateIrqLines() {
  bool level[8] = {};
  for (int i = 0; i < kPorts; ++i) {
    // OUT2 drives the UART's interrupt output onto the bus; lines are shared by OR.
    if ((uarts[i].mcr & UART_MCR_OUT2) && UartInterrupt(uarts[i])) level[kComIrq[i]] = true;
  }
  PicSetLine(pic, 3, level[3]);
  PicSetLine(pic, 4, level[4]);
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
    value = UartRead(*u, offset, HostNow());
    UpdateIrqLines();
  } else if (port == PIC_COMMAND || port == PIC_DATA) {
    value = PicRead(pic, port);
  }
  if (tracing) trace.push_back(HostIoAccess{false, port, value});
  HostStep();
  return value;
}

void PortOut(uint16_t port, uint8_t value) {
  uint8_t offset;
  if (Uart* u = UartAt(port, &offset)) {
    UartWrite(*u, offset, value, HostNow());
    UpdateIrqLines();
  } else if (port == PIC_COMMAND || port == PIC_DATA) {
    PicWrite(pic, port, value);
  }
  if (tracing) trace.push_back(HostIoAccess{true, port, value});
  HostStep();
}

void HostServePorts() {
  uint64_t now = HostNow();
  for (Uart& u : uarts) {
    UartServe(u, now);
    if (u.peer) u.peer->Advance(now);
  }
  UpdateIrqLines();
}

void HostAttachPeer(int port, SerialPeer* peer) {
  if (!ValidPort(port)) return;
  UartAttach(ComUart(port), peer, HostNow());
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

void HostStickTransmitter(int port, bool stuck) {
  if (!ValidPort(port)) return;
  Uart& u = ComUart(port);
  u.stuck = stuck;
  UartServe(u, HostNow());
  UpdateIrqLines();
}
