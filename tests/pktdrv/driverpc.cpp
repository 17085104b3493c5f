#include "tests/pktdrv/driverpc.h"

#include <string.h>

#include <vector>

#include "machine/host/host.h"
#include "pktdrv/driver.h"
#include "pktdrv/line.h"

extern "C" {
extern uint32_t pktReceiver, pktBuffer;
uint8_t pktCarry = 0;
}

namespace {
constexpr uint16_t kReceiverSegment = 0xE000;
uint8_t memory[1 << 20];
std::vector<const void*> own;  // the driver's objects, 4 KB of its segment each
std::vector<HostReceiver> receivers;
int frees = 0;
int strays = 0;

void PktEntryStandIn() {}
}  // namespace

uint8_t* HostFar(uint32_t far) {
  const uint16_t seg = (uint16_t)(far >> 16), off = (uint16_t)far;
  if (seg == kDriverSegment) return (uint8_t*)own.at(off >> 12) + (off & 0xFFF);
  return &memory[((uint32_t)seg * 16 + off) & 0xFFFFF];
}

uint32_t HostReceiverPointer(HostReceiver receiver) {
  receivers.push_back(std::move(receiver));
  return Far(kReceiverSegment, (uint16_t)(receivers.size() - 1));
}

void HostDriverPcReset() {
  memset(memory, 0, sizeof memory);
  receivers.clear();
  frees = 0;
  strays = 0;
}

int HostDriverFrees() { return frees; }
int HostStrayUpcalls() { return strays; }

uint8_t FarByte(uint16_t seg, uint16_t off) { return *HostFar(Far(seg, off)); }
void FarCopy(uint32_t to, const uint8_t* from, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) *HostFar(Far((uint16_t)(to >> 16), (uint16_t)(to + i))) = from[i];
}
uint16_t OwnSegment() { return kDriverSegment; }
uint16_t Near(const void* p) {
  for (size_t i = 0; i < own.size(); ++i)
    if (own[i] == p) return (uint16_t)(i << 12);
  own.push_back(p);
  return (uint16_t)((own.size() - 1) << 12);
}
uint16_t BiosTicks() { return (uint16_t)(HostNow() / 54925439ull); }
void FreeOwnMemory() { ++frees; }
InterruptVector PktEntryVector() { return HandlerVector(PktEntryStandIn); }
InterruptVector LineEntryVector() { return HandlerVector(LineInterrupt); }

extern "C" uint32_t Upcall(uint16_t function, uint16_t handle, uint16_t length) {
  const uint16_t seg = (uint16_t)(pktReceiver >> 16), off = (uint16_t)pktReceiver;
  if (seg != kReceiverSegment || off >= receivers.size()) {
    ++strays;
    return 0;
  }
  return receivers[off](function, handle, length, pktBuffer);
}
