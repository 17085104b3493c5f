// The packet driver installed on the PC model's COM1 with a scripted far end, called as a TCP/IP
// program calls it: registers in, registers and the carry flag out, receivers far pointers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/chips.h"
#include "machine/host/host.h"
#include "pktdrv/driver.h"
#include "pktdrv/pktapi.h"
#include "tests/pktdrv/driverpc.h"
#include "tests/support/script_peer.h"

constexpr uint8_t kPktVector = 0x60;
constexpr uint8_t kIrqVector = 0x0C;  // COM1's IRQ 4

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
};

// The frames a receiver got, and what it answers the buffer request with.
struct Receiver {
  struct Call {
    uint16_t ax, bx, cx;
    uint32_t dssi;
  };
  std::vector<Call> calls;
  std::vector<std::string> packets;  // what each filled buffer held
  uint16_t seg;                      // its buffer; 0: it refuses every packet
  uint32_t pointer = 0;
  explicit Receiver(uint16_t bufferSeg = 0x2000) : seg(bufferSeg) {
    pointer = HostReceiverPointer([this](uint16_t ax, uint16_t bx, uint16_t cx, uint32_t dssi) -> uint32_t {
      calls.push_back({ax, bx, cx, dssi});
      if (ax == 0) return seg ? Far(seg, 0) : 0;
      packets.emplace_back(reinterpret_cast<const char*>(HostFar(dssi)), cx);
      return 0;
    });
  }
};

class PacketDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    HostReset();
    HostDriverPcReset();
    HostAttachPeer(1, &peer);
  }
  void TearDown() override {
    if (installed) {
      Regs r;
      for (uint16_t h = 1; h <= 4 && installed; ++h) {
        r.ax = pktapi::kTerminate << 8, r.bx = h;
        installed = !Call(r);
      }
    }
    HostAttachPeer(1, nullptr);
  }

  // What the installer does after reading its command line.
  void Install(bool ether) {
    DriverStart(0x3F8, 4, kPktVector, ether, 38400);
    DisableInterrupts();
    DriverHook();
    EnableInterrupts();
    installed = true;
  }
  // A call at the driver's software interrupt: 0 when the carry came back clear, else DH's error.
  uint8_t Call(Regs& r) {
    PktFrame f = {};
    f.ax = r.ax, f.bx = r.bx, f.cx = r.cx, f.dx = r.dx, f.si = r.si, f.di = r.di, f.ds = r.ds, f.es = r.es;
    DisableInterrupts();
    PacketCall(&f);
    EnableInterrupts();
    r.ax = f.ax, r.bx = f.bx, r.cx = f.cx, r.dx = f.dx, r.si = f.si, r.di = f.di, r.ds = f.ds, r.es = f.es;
    return pktCarry ? (uint8_t)(r.dx >> 8) : 0;
  }
  // access_type for the face's class: every type on SLIP, `type` (two bytes) on Ethernet.
  uint16_t Access(const Receiver& rx, uint8_t cls, const std::string& type = "") {
    Regs r;
    memcpy(HostFar(Far(0x3000, 0)), type.data(), type.size());
    r.ax = (uint16_t)(pktapi::kAccessType << 8 | cls), r.bx = pktapi::kAnyType, r.dx = 0, r.cx = (uint16_t)type.size();
    r.ds = 0x3000, r.si = 0, r.es = (uint16_t)(rx.pointer >> 16), r.di = (uint16_t)rx.pointer;
    EXPECT_EQ(Call(r), 0);
    return r.ax;
  }
  uint8_t Send(const std::string& packet) {
    memcpy(HostFar(Far(0x4000, 0)), packet.data(), packet.size());
    Regs r;
    r.ax = pktapi::kSendPkt << 8, r.ds = 0x4000, r.si = 0, r.cx = (uint16_t)packet.size();
    return Call(r);
  }
  struct Statistics {
    uint32_t packetsIn, packetsOut, bytesIn, bytesOut, errorsIn, errorsOut, packetsLost;
  };
  Statistics Stats(uint16_t handle) {
    Regs r;
    r.ax = pktapi::kGetStatistics << 8, r.bx = handle;
    EXPECT_EQ(Call(r), 0);
    Statistics s;
    memcpy(&s, HostFar(Far(r.ds, r.si)), sizeof s);
    return s;
  }
  // Bytes from the far end, then the time they take at 38400 bit/s and a little more.
  void FromLine(const std::string& bytes, uint8_t lineErrors = 0) {
    peer.Queue(bytes, HostNow(), lineErrors);
    HostAdvance((bytes.size() * 260 + 20000) * 1000ull);
  }
  // What the PC put on the line since the last look, once its UART has sent the last bytes.
  std::string Sent() {
    HostAdvance(3000000);
    std::string s;
    for (size_t i = seen; i < peer.sent().size(); ++i) s += (char)peer.sent()[i].byte;
    seen = peer.sent().size();
    return s;
  }

  static std::string Frame(const std::string& packet) {
    std::string f = "\xC0";
    for (char c : packet) {
      if (c == '\xC0') f += "\xDB\xDC";
      else if (c == '\xDB') f += "\xDB\xDD";
      else f += c;
    }
    return f + "\xC0";
  }

  ScriptPeer peer;
  size_t seen = 0;
  bool installed = false;
};
