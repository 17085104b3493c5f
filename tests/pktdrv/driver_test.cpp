// The packet driver's resident code on the PC model, through the seam: the line's framing both
// ways, the receiver's two upcalls, bad frames, the Ethernet face and terminate.
#include "tests/pktdrv/driverfixture.h"

#include "pktdrv/ether.h"

using namespace pktapi;

namespace {

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST_F(PacketDriver, FramesPacketsBothWays) {
  Install(false);
  Receiver rx;
  const uint16_t h = Access(rx, kClassSlip);
  const Statistics before = Stats(h);  // the driver's counters live on from test to test
  const std::string packets[] = {
      std::string("\x45\x00\x00\x08" "abcd", 8),
      std::string("\x45\xC0\xDB\xC0\xDB\xDC\xDD", 7),  // the two special bytes, and their escapes' seconds
      std::string(1006, '\xC0'),                        // the largest, all escaped
  };
  for (const std::string& p : packets) {
    ASSERT_EQ(Send(p), 0);
    EXPECT_EQ(Sent(), Frame(p)) << p.size();
  }
  size_t n = 0;
  for (const std::string& p : packets) {
    FromLine("\xC0\xC0" + Frame(p));  // empty frames between are nothing
    ASSERT_EQ(rx.packets.size(), ++n);
    EXPECT_EQ(rx.packets.back(), p);
    const Receiver::Call& ask = rx.calls[rx.calls.size() - 2];
    const Receiver::Call& filled = rx.calls.back();
    EXPECT_EQ(ask.ax, 0);
    EXPECT_EQ(ask.bx, h);
    EXPECT_EQ(ask.cx, p.size());
    EXPECT_EQ(filled.ax, 1);
    EXPECT_EQ(filled.bx, h);
    EXPECT_EQ(filled.dssi, Far(rx.seg, 0));
  }
  // Two frames back to back arrive as two packets, in order.
  FromLine(Frame(packets[0]) + Frame(packets[1]).substr(1));
  ASSERT_EQ(rx.packets.size(), 5u);
  EXPECT_EQ(rx.packets[3], packets[0]);
  EXPECT_EQ(rx.packets[4], packets[1]);
  const Statistics s = Stats(h);
  EXPECT_EQ(s.packetsOut - before.packetsOut, 3u);
  EXPECT_EQ(s.bytesOut - before.bytesOut, 8u + 7u + 1006u);
  EXPECT_EQ(s.packetsIn - before.packetsIn, 5u);
  EXPECT_EQ(s.errorsIn - before.errorsIn, 0u);
  EXPECT_EQ(Send(std::string(1007, 'x')), kCantSend) << "longer than the line carries";
  EXPECT_EQ(Sent(), "");
}

TEST_F(PacketDriver, ReceiverThatRefusesTheBufferLosesOnlyThatPacket) {
  Install(false);
  Receiver rx(0);
  const uint16_t h = Access(rx, kClassSlip);
  const uint32_t lost = Stats(h).packetsLost;
  FromLine(Frame("\x45one"));
  ASSERT_EQ(rx.calls.size(), 1u);
  EXPECT_EQ(rx.calls[0].ax, 0);
  EXPECT_TRUE(rx.packets.empty());
  EXPECT_EQ(Stats(h).packetsLost - lost, 1u);
  rx.seg = 0x2000;  // takes the next one
  FromLine(Frame("\x45two"));
  ASSERT_EQ(rx.packets.size(), 1u);
  EXPECT_EQ(rx.packets[0], "\x45two");
  EXPECT_EQ(Stats(h).packetsLost - lost, 1u);
}

// A program may register with no receiver (ES:DI 0:0), to send or to read the counters only: the
// packets for that handle are counted as lost, never handed to 0:0. Both faces.
TEST_F(PacketDriver, AHandleWithNoReceiverIsNeverCalled) {
  for (const bool ether : {false, true}) {
    SCOPED_TRACE(ether ? "Ethernet" : "SLIP");
    SetUp();
    Install(ether);
    Regs r;
    r.ax = kAccessType << 8 | (ether ? kClassEthernet : kClassSlip), r.bx = kAnyType, r.cx = 0, r.es = 0, r.di = 0;
    ASSERT_EQ(Call(r), 0);
    const uint16_t h = r.ax;
    const uint32_t lost = Stats(h).packetsLost;
    FromLine(Frame("\x45one"));
    EXPECT_EQ(HostStrayUpcalls(), 0);
    EXPECT_EQ(Stats(h).packetsLost - lost, 1u);
    TearDown();
  }
}

TEST_F(PacketDriver, BadFramesAreDroppedAndCounted) {
  Install(false);
  Receiver rx;
  const uint16_t h = Access(rx, kClassSlip);
  struct Case {
    const char* what;
    std::string bytes;
    uint8_t lineErrors;  // on the frame's third byte
  } cases[] = {
      {"overlong", Frame(std::string(1007, 'x')), 0},
      {"bad escape", std::string("\xC0\x45\xDB\x41zz\xC0", 7), 0},
      {"framing error", Frame("\x45xyz"), UART_LSR_FE},
      {"overrun", Frame("\x45xyz"), UART_LSR_OE},
  };
  uint32_t errors = Stats(h).errorsIn;
  for (const Case& c : cases) {
    rx.packets.clear();
    FromLine(c.bytes.substr(0, 2));
    FromLine(c.bytes.substr(2, 1), c.lineErrors);
    FromLine(c.bytes.substr(3));
    FromLine(Frame("\x45good"));
    EXPECT_EQ(rx.packets, std::vector<std::string>{"\x45good"}) << c.what;
    EXPECT_EQ(Stats(h).errorsIn, ++errors) << c.what;
  }
}

std::string ArpRequest(const std::string& senderIp, const std::string& targetIp) {
  std::string f = std::string(6, '\xFF') + Bytes(kPcAddress, 6) + "\x08\x06";
  f += std::string("\x00\x01\x08\x00\x06\x04\x00\x01", 8) + Bytes(kPcAddress, 6) + senderIp;
  return f + std::string(6, '\0') + targetIp;
}

TEST_F(PacketDriver, EthernetFaceAddsTheHeaderTakesItOffAndAnswersArp) {
  Install(true);
  Receiver ip(0x2000), arp(0x2100);
  const uint16_t hIp = Access(ip, kClassEthernet, std::string("\x08\x00", 2));
  Access(arp, kClassEthernet, std::string("\x08\x06", 2));

  Regs r;
  r.ax = kGetAddress << 8, r.bx = hIp, r.es = 0x3100, r.di = 0, r.cx = 6;
  ASSERT_EQ(Call(r), 0);
  EXPECT_EQ(r.cx, 6);
  EXPECT_EQ(Bytes(HostFar(Far(0x3100, 0)), 6), Bytes(kPcAddress, 6));

  // Asked about the gateway: answered here, nothing on the line.
  const std::string gw("\x0A\x00\x02\x02", 4), pc("\x0A\x00\x02\x0F", 4);
  ASSERT_EQ(Send(ArpRequest(pc, gw)), 0);
  ASSERT_EQ(arp.packets.size(), 1u);
  const std::string& a = arp.packets[0];
  ASSERT_EQ(a.size(), 42u);
  EXPECT_EQ(a.substr(0, 14), Bytes(kPcAddress, 6) + Bytes(kLineAddress, 6) + "\x08\x06");
  EXPECT_EQ(a.substr(20, 2), std::string("\x00\x02", 2));
  EXPECT_EQ(a.substr(22, 6), Bytes(kLineAddress, 6));
  EXPECT_EQ(a.substr(28, 4), gw);
  EXPECT_EQ(a.substr(38, 4), pc);
  // A request about its own address (an announcement) gets no answer.
  ASSERT_EQ(Send(ArpRequest(pc, pc)), 0);
  EXPECT_EQ(arp.packets.size(), 1u);
  EXPECT_EQ(Sent(), "");

  // IP goes out without its header; another type not at all.
  const std::string packet("\x45\x00\x00\x06\xC0z", 6);
  const std::string header = Bytes(kLineAddress, 6) + Bytes(kPcAddress, 6);
  ASSERT_EQ(Send(header + std::string("\x08\x00", 2) + packet), 0);
  EXPECT_EQ(Sent(), Frame(packet));
  ASSERT_EQ(Send(header + std::string("\x86\xDD", 2) + packet), 0);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Send("short"), kCantSend);

  FromLine(Frame(packet));
  ASSERT_EQ(ip.packets.size(), 1u);
  EXPECT_EQ(ip.packets[0], Bytes(kPcAddress, 6) + Bytes(kLineAddress, 6) + std::string("\x08\x00", 2) + packet);
  EXPECT_EQ(ip.calls[0].cx, 14 + packet.size());
  EXPECT_EQ(arp.packets.size(), 1u);
}

// The SLIP face registers a type of two bytes as it does none (a SLIP line carries IP only): the
// handle gets every packet, counts them in get_statistics and terminates the driver.
TEST_F(PacketDriver, SlipFaceTakesATypeOfNoneOrTwoBytesAndServesThatHandle) {
  struct Case {
    const char* what;
    std::string type;
  } cases[] = {{"no type", ""}, {"IP's type", std::string("\x08\x00", 2)}, {"another type", std::string("\x88\xB5", 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Install(false);
    Receiver rx, other(0x2100);
    const uint16_t h = Access(rx, kClassSlip, c.type);
    Regs second;
    second.ax = kAccessType << 8 | kClassSlip, second.bx = kAnyType, second.cx = 2, second.ds = 0x3000;
    second.es = (uint16_t)(other.pointer >> 16), second.di = (uint16_t)other.pointer;
    EXPECT_EQ(Call(second), kTypeInUse) << "the one handle takes every packet";
    const Statistics before = Stats(h);
    const std::string packet("\x45\x00\x00\x06" "ab", 6);
    ASSERT_EQ(Send(packet), 0);
    EXPECT_EQ(Sent(), Frame(packet));
    FromLine(Frame(packet));
    EXPECT_EQ(rx.packets, std::vector<std::string>{packet});
    const Statistics after = Stats(h);
    EXPECT_EQ(after.packetsIn - before.packetsIn, 1u);
    EXPECT_EQ(after.bytesIn - before.bytesIn, packet.size());
    EXPECT_EQ(after.packetsOut - before.packetsOut, 1u);
    EXPECT_EQ(after.bytesOut - before.bytesOut, packet.size());
    Regs t;
    t.ax = kTerminate << 8, t.bx = h;
    ASSERT_EQ(Call(t), 0);
    installed = false;
    EXPECT_EQ(HostDriverFrees(), 1);
    TearDown();
  }
  Install(false);
  Receiver rx;
  Regs odd;
  odd.ax = kAccessType << 8 | kClassSlip, odd.bx = kAnyType, odd.cx = 1, odd.ds = 0x3000;
  odd.es = (uint16_t)(rx.pointer >> 16), odd.di = (uint16_t)rx.pointer;
  EXPECT_EQ(Call(odd), kBadType) << "a type of one byte";
  odd.cx = 3;
  EXPECT_EQ(Call(odd), kBadType) << "of three";
}

TEST_F(PacketDriver, TerminateGivesBackEveryVectorAndRegister) {
  struct Case {
    uint8_t mcr, ier;
  } cases[] = {
      {UART_MCR_DTR | UART_MCR_RTS, 0x00},                 // as the dialer leaves the line
      {UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2, 0x02},  // OUT2 and an enable already on
  };
  for (const Case& c : cases) {
    SetUp();
    PortOut(0x3FC, c.mcr);
    PortOut(0x3F9, c.ier);
    const InterruptVector pktBefore = HostVector(kPktVector), irqBefore = HostVector(kIrqVector);
    const uint8_t maskBefore = HostPicImr();
    Install(false);
    EXPECT_NE(HostVector(kPktVector), pktBefore);
    EXPECT_NE(HostVector(kIrqVector), irqBefore);
    EXPECT_EQ(HostUart(1).mcr, c.mcr | UART_MCR_OUT2);
    EXPECT_EQ(HostUart(1).ier, UART_IER_RDI | UART_IER_RLSI);
    EXPECT_EQ(HostPicImr(), maskBefore & ~0x10);

    Receiver rx;
    Regs r;
    r.ax = kTerminate << 8, r.bx = Access(rx, kClassSlip);
    // Not while another program has hooked its vector after it.
    const InterruptVector ours = HostVector(kPktVector);
    SetInterruptVector(kPktVector, irqBefore);
    EXPECT_EQ(Call(r), kCantTerminate);
    EXPECT_EQ(HostUart(1).ier, UART_IER_RDI | UART_IER_RLSI);
    EXPECT_EQ(HostDriverFrees(), 0);
    SetInterruptVector(kPktVector, ours);

    ASSERT_EQ(Call(r), 0);
    installed = false;
    EXPECT_EQ(HostVector(kPktVector), pktBefore);
    EXPECT_EQ(HostVector(kIrqVector), irqBefore);
    EXPECT_EQ(HostUart(1).mcr, c.mcr);
    EXPECT_EQ(HostUart(1).ier, c.ier);
    EXPECT_EQ(HostPicImr(), maskBefore);
    EXPECT_EQ(HostDriverFrees(), 1);
    TearDown();
  }
}

// A card set to IRQ 2 interrupts on an AT as IRQ 9, through the second 8259A: the driver takes
// vector 71h and that 8259A's mask bit (the PC model has none, so its port reads FFh), not 0Ah.
TEST_F(PacketDriver, Irq2IsServedAsIrq9AtTheSecond8259A) {
  const InterruptVector v0A = HostVector(0x0A), v71 = HostVector(0x71);
  const uint8_t master = HostPicImr();
  HostTraceIo(true);
  DriverStart(0x3F8, 2, kPktVector, false, 38400);
  DisableInterrupts();
  DriverHook();
  EnableInterrupts();
  installed = true;
  auto slaveMaskWrites = [] {
    std::vector<uint8_t> w;
    for (const HostIoAccess& a : HostIoTrace())
      if (a.write && a.port == PIC2_MASK) w.push_back(a.value);
    return w;
  };
  EXPECT_EQ(slaveMaskWrites(), std::vector<uint8_t>{0xFD});
  EXPECT_EQ(HostVector(0x71), LineEntryVector());
  EXPECT_EQ(HostVector(0x0A), v0A);
  EXPECT_EQ(HostPicImr(), master);
  Receiver rx;
  Regs r;
  r.ax = kTerminate << 8, r.bx = Access(rx, kClassSlip);
  ASSERT_EQ(Call(r), 0);
  installed = false;
  EXPECT_EQ(HostVector(0x71), v71);
  EXPECT_EQ(slaveMaskWrites(), (std::vector<uint8_t>{0xFD, 0xFF}));
  HostTraceIo(false);
}

// A receiver that never runs dry (a faulty card: data ready in every LSR read) neither holds up
// the installation nor keeps the line's interrupt from returning; once it behaves, frames come
// through again.
TEST_F(PacketDriver, AReceiverThatNeverRunsDryHoldsNothingUp) {
  for (const bool fromStart : {true, false}) {
    SCOPED_TRACE(fromStart ? "stuck before the installation" : "stuck while resident");
    SetUp();
    if (fromStart) HostStickReceiver(1, true);
    Install(false);
    Receiver rx;
    const uint16_t h = Access(rx, 6);
    if (!fromStart) HostStickReceiver(1, true);
    HostAdvance(2000000);  // the interrupt, taken and left
    HostStickReceiver(1, false);
    (void)PortIn(0x3F8);
    HostAdvance(1000000);
    const size_t before = rx.packets.size();
    const std::string p("\x45\x00\x00\x08" "abcd", 8);
    FromLine(Frame(p));
    ASSERT_EQ(rx.packets.size(), before + 1);
    EXPECT_EQ(rx.packets.back(), p);
    (void)h;
    TearDown();
  }
}

}  // namespace
