// The serial driver against the PC model: line set-up, hooking, the interrupt routine, transfers.
#include <gtest/gtest.h>

#include "machine/host/host.h"
#include "serial/cominternal.h"
#include "serial/comport.h"
#include "machine/chips.h"
#include "tests/support/script_peer.h"

namespace {

class SerialDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    HostReset();
    for (int p = 1; p <= 4; ++p) HostAttachPeer(p, &peer[p - 1]);
    InitComUnit();
  }
  void TearDown() override {
    for (int p = 1; p <= 4; ++p) HostAttachPeer(p, nullptr);
  }
  static std::vector<HostIoAccess> Writes(const std::vector<HostIoAccess>& trace) {
    std::vector<HostIoAccess> w;
    for (const HostIoAccess& a : trace)
      if (a.write) w.push_back(a);
    return w;
  }
  // Lets machine time pass so that queued bytes arrive and are served.
  static void Pass(uint64_t ms) { HostAdvance(ms * 1000000ull); }

  ScriptPeer peer[4];
};

TEST_F(SerialDriver, SetupProgramsDivisorAndFrame) {
  struct Case {
    BaudCode code;
    uint8_t data, parity, stop;
    uint8_t dll, dlm, lcr;
  } cases[] = {
      {4, 8, 0, 1, 96, 0, 0x03},
      {9, 8, 0, 1, 3, 0, 0x03},
      {0, 8, 0, 1, 1047 & 0xFF, 1047 >> 8, 0x03},
      {7, 7, 3, 2, 12, 0, 0x1E},
  };
  for (const Case& c : cases) {
    HostTraceIo(true);
    SetupCOMPort(1, c.code, c.data, c.parity, c.stop);
    std::vector<HostIoAccess> w = Writes(HostIoTrace());
    HostTraceIo(false);
    ASSERT_EQ(w.size(), 4u) << int(c.code);
    EXPECT_EQ(w[0].port, 0x3FB);
    EXPECT_TRUE(w[0].value & UART_LCR_DLAB);
    EXPECT_EQ(w[1].port, 0x3F8);
    EXPECT_EQ(w[1].value, c.dll);
    EXPECT_EQ(w[2].port, 0x3F9);
    EXPECT_EQ(w[2].value, c.dlm);
    EXPECT_EQ(w[3].port, 0x3FB);
    EXPECT_EQ(w[3].value, c.lcr);
    EXPECT_EQ(ComError, kComOk);
  }
}

TEST_F(SerialDriver, SetupMovesDtrAndRtsOnlyWhenEnabled) {
  PortOut(0x3FC, 0x03);
  SetupCOMPort(1, 5, 8, 0, 1);
  EXPECT_EQ(HostUart(1).mcr, 0x03);  // flag clear: left as it was

  DtrRtsEnabled[0] = true;
  HostTraceIo(true);
  SetupCOMPort(1, 5, 8, 0, 1);
  std::vector<uint8_t> mcr;
  for (const HostIoAccess& a : Writes(HostIoTrace()))
    if (a.port == 0x3FC) mcr.push_back(a.value);
  HostTraceIo(false);
  EXPECT_EQ(mcr, (std::vector<uint8_t>{0x03, 0x00}));  // raised before, dropped after
}

TEST_F(SerialDriver, RefusedOperationsTouchNoPort) {
  struct Case {
    const char* what;
    std::function<void()> call;
    uint8_t error, port;
  } cases[] = {
      {"Set_DTR_RTS(0)", [] { Set_DTR_RTS(0, true); }, kComBadPort, 0},
      {"Set_DTR_RTS(5)", [] { Set_DTR_RTS(5, false); }, kComBadPort, 5},
      {"SetupCOMPort(9)", [] { SetupCOMPort(9, 5, 8, 0, 1); }, kComBadPort, 9},
      {"InstallInt(0)", [] { InstallInt(0); }, kComBadPort, 0},
      {"RemoveInt not installed", [] { RemoveInt(2); }, kComNotInstalled, 2},
      {"WriteCOM not installed", [] { EXPECT_FALSE(WriteCOM(3, T("x"))); }, kComNotInstalled, 3},
      {"TimedReadCOM not installed",
       [] {
         uint8_t b = 0;
         EXPECT_FALSE(TimedReadCOM(4, b));
       },
       kComNotInstalled, 4},
      {"TimedReadCOM(200)",
       [] {
         uint8_t b = 0;
         EXPECT_FALSE(TimedReadCOM(200, b));
       },
       kComBadPort, 200},
  };
  for (const Case& c : cases) {
    HostTraceIo(true);
    c.call();
    EXPECT_TRUE(HostIoTrace().empty()) << c.what;
    HostTraceIo(false);
    EXPECT_EQ(ComError, c.error) << c.what;
    EXPECT_EQ(ComErrorPort, c.port) << c.what;
  }
}

TEST_F(SerialDriver, BaudCodeWithoutDivisorChangesNothing) {
  DtrRtsEnabled[0] = true;
  HostTraceIo(true);
  SetupCOMPort(1, 10, 8, 0, 1);
  SetupCOMPort(1, 255, 8, 0, 1);
  EXPECT_TRUE(HostIoTrace().empty());
  HostTraceIo(false);
}

TEST_F(SerialDriver, DisabledDtrControlIsNoError) {
  Set_DTR_RTS(7, true);  // leaves port 7 in the error register
  PortOut(0x2FC, 0x03);
  Set_DTR_RTS(2, true);
  EXPECT_EQ(HostUart(2).mcr, 0x03);
  EXPECT_EQ(ComError, kComOk);
  EXPECT_EQ(ComErrorPort, 7);  // kept from the last error
}

TEST_F(SerialDriver, InitReadsModemStatusAndChainsExit) {
  static int earlier = 0;
  HostReset();
  HostAttachPeer(1, &peer[0]);
  peer[0].SetModemStatus(0xB0);
  ExitProc = [] { ++earlier; };
  InitComUnit();
  EXPECT_TRUE(ComDCD[0]);
  EXPECT_TRUE(ComCTS[0]);
  EXPECT_TRUE(ComDSR[0]);
  EXPECT_FALSE(ComRI[0]);
  EXPECT_EQ(ExitProc, &ComExitProc);
  HostTraceIo(true);
  ExitProc();  // nothing installed: only hands the slot back
  EXPECT_TRUE(HostIoTrace().empty());
  HostTraceIo(false);
  ExitProc();
  EXPECT_EQ(earlier, 1);
}

TEST_F(SerialDriver, InstallAndRemoveHookTheLine) {
  struct Case {
    uint8_t port;
    uint8_t vector, irqBit;
  } cases[] = {{1, 0x0C, 0x10}, {2, 0x0B, 0x08}, {3, 0x0C, 0x10}, {4, 0x0B, 0x08}};
  for (const Case& c : cases) {
    const InterruptVector before = HostVector(c.vector);
    const uint8_t imr = HostPicImr();
    const uint16_t base = PC_COM[c.port - 1].base;
    InstallInt(c.port);
    EXPECT_EQ(HostVector(c.vector), HandlerVector(ComISR));
    EXPECT_EQ(HostPicImr() & c.irqBit, 0);
    EXPECT_TRUE(HostUart(c.port).mcr & UART_MCR_OUT2);
    EXPECT_EQ(HostUart(c.port).ier, 0x01);
    EXPECT_EQ(ComIrqInUse, c.irqBit);
    EXPECT_TRUE(HostInterruptFlag());

    InstallInt(c.port);  // twice: refused, nothing changes
    EXPECT_EQ(ComError, kComInstalled);
    EXPECT_EQ(ComIrqInUse, c.irqBit);

    RemoveInt(c.port);
    EXPECT_EQ(HostVector(c.vector), before);
    EXPECT_EQ(HostPicImr(), imr | c.irqBit);
    EXPECT_FALSE(HostUart(c.port).mcr & UART_MCR_OUT2);
    EXPECT_EQ(HostUart(c.port).ier, 0);
    EXPECT_EQ(ComIrqInUse, 0);
    (void)base;
  }
}

TEST_F(SerialDriver, InstallKeepsInterruptsOffWhenCalledWithThemOff) {
  DisableInterrupts();
  InstallInt(1);
  EXPECT_FALSE(HostInterruptFlag());
  RemoveInt(1);
  EXPECT_FALSE(HostInterruptFlag());
  EnableInterrupts();
}

TEST_F(SerialDriver, SharedLineIsHookedOnceAndServedInPortOrder) {
  const InterruptVector original = HostVector(0x0C);
  InstallInt(1);
  HostTraceIo(true);
  InstallInt(3);
  for (const HostIoAccess& a : HostIoTrace()) EXPECT_NE(a.port, PIC_MASK) << "second port touched the mask";
  HostTraceIo(false);
  EXPECT_EQ(HostVector(0x0C), HandlerVector(ComISR));

  peer[0].Queue("a");
  peer[2].Queue("c");
  Pass(5);
  uint8_t b = 0;
  EXPECT_TRUE(TimedReadCOM(1, b));
  EXPECT_EQ(b, 'a');
  EXPECT_TRUE(TimedReadCOM(3, b));
  EXPECT_EQ(b, 'c');

  RemoveInt(3);  // not the port that hooked the line: the line's own saved vector comes back
  EXPECT_EQ(HostVector(0x0C), original);
  EXPECT_TRUE(HostPicImr() & 0x10);
  EXPECT_TRUE(ComInstalled[0]);  // still installed, but no longer served
  peer[0].Queue("z");
  Pass(5);
  EXPECT_FALSE(TimedReadCOM(1, b));
  RemoveInt(1);
  EXPECT_EQ(HostVector(0x0C), original);
}

TEST_F(SerialDriver, OnlyTheLineInServiceIsServed) {
  InstallInt(2);
  InstallInt(1);
  peer[1].Queue("2");
  Pass(5);
  EXPECT_EQ(ComRxIn[1], 1);
  EXPECT_EQ(ComRxIn[0], 0);
  RemoveInt(1);
  RemoveInt(2);
}

// Every cause the routine dispatches on, with what it must leave behind.
TEST_F(SerialDriver, InterruptRoutineServesEachCause) {
  struct Case {
    const char* cause;
    uint8_t ier;
    std::function<void(ScriptPeer&)> provoke;
    std::function<void()> check;
  } cases[] = {
      {"received data", UART_IER_RDI, [](ScriptPeer& p) { p.Queue("x"); },
       [] {
         EXPECT_EQ(ComRxIn[0], 1);
         EXPECT_EQ(ComRxRing[0][0], 'x');
       }},
      {"modem status", UART_IER_MSI, [](ScriptPeer& p) { p.SetModemStatus(0xB0); },
       [] {
         EXPECT_TRUE(ComDCD[0]);
         EXPECT_TRUE(ComCTS[0]);
         EXPECT_TRUE(ComDSR[0]);
         EXPECT_FALSE(ComRI[0]);
       }},
      {"THR empty", UART_IER_THRI, [](ScriptPeer&) {},
       [] { EXPECT_EQ(HostUart(1).ier & UART_IER_THRI, 0) << "transmit interrupt left on"; }},
      {"line status", UART_IER_RLSI,
       [](ScriptPeer& p) { p.Queue("\x55", 0, UART_LSR_FE | UART_LSR_PE); },
       [] {
         EXPECT_EQ(ComFramingErrors[0], 1);
         EXPECT_EQ(ComParityErrors[0], 1);
         EXPECT_EQ(ComOverruns[0], 0);
         EXPECT_EQ(ComBreaks[0], 0);
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    InstallInt(1);
    PortOut(0x3F9, c.ier);
    c.provoke(peer[0]);
    Pass(5);
    SCOPED_TRACE(c.cause);
    c.check();
    EXPECT_EQ(HostPicIsr(), 0) << "end of interrupt missing";
    RemoveInt(1);
  }
}

TEST_F(SerialDriver, InterruptRoutineWithNothingInServiceServesNoPort) {
  InstallInt(1);
  HostTraceIo(true);
  DisableInterrupts();
  ComISR();  // entered with no line in service
  EnableInterrupts();
  for (const HostIoAccess& a : HostIoTrace()) {
    EXPECT_TRUE(a.port == PIC_COMMAND || a.port == PIC_MASK) << std::hex << a.port;
    if (a.port == PIC_COMMAND && a.write) EXPECT_NE(a.value, PIC_EOI);
  }
  HostTraceIo(false);
  RemoveInt(1);
}

TEST_F(SerialDriver, RingHoldsAtMost255Bytes) {
  SetupCOMPort(1, 9, 8, 0, 1);  // 256 bytes in 67 ms
  InstallInt(1);
  std::string burst;
  for (int i = 0; i < 256; ++i) burst += static_cast<char>(i);
  peer[0].Queue(burst);
  Pass(200);
  uint8_t b = 0;
  for (int i = 0; i < 255; ++i) {
    ASSERT_TRUE(TimedReadCOM(1, b)) << i;
    ASSERT_EQ(b, i);
  }
  b = 0xAA;
  EXPECT_FALSE(TimedReadCOM(1, b));
  EXPECT_EQ(ComError, kComRxTimeout);
  EXPECT_EQ(b, 0xAA);
  RemoveInt(1);
}

// A receiver that never runs dry (data ready in every LSR read): each interrupt takes 256 bytes
// at most and returns; once it behaves, the line is served again.
TEST_F(SerialDriver, ReceiverThatNeverRunsDryIsLeftAfter256Bytes) {
  InstallInt(1);
  HostTraceIo(true);
  HostStickReceiver(1, true, 0x41);
  Pass(5);
  int reads = 0;
  for (const HostIoAccess& a : HostIoTrace()) reads += a.port == 0x3F8 && !a.write;
  HostTraceIo(false);
  EXPECT_EQ(reads, 256);
  HostStickReceiver(1, false);
  uint8_t b = 0;
  while (TimedReadCOM(1, b)) EXPECT_EQ(b, 0x41);
  (void)PortIn(0x3F8);  // the stuck byte read away: the interrupt output drops
  peer[0].Queue("z");
  Pass(5);
  ASSERT_TRUE(TimedReadCOM(1, b));
  EXPECT_EQ(b, 'z');
  RemoveInt(1);
}

TEST_F(SerialDriver, ReceiveTimeOutLastsOneTimeOutOfMachineTime) {
  InstallInt(1);
  uint8_t b = 7;
  const uint64_t start = HostNow();
  EXPECT_FALSE(TimedReadCOM(1, b));
  const double ms = (HostNow() - start) / 1e6;
  EXPECT_NEAR(ms, 300.0, 3.0);
  EXPECT_EQ(b, 7);
  RemoveInt(1);
}

TEST_F(SerialDriver, WriteSendsStraightToTheLine) {
  InstallInt(1);
  HostTraceIo(true);
  EXPECT_TRUE(WriteCOM(1, T("")));
  EXPECT_TRUE(HostIoTrace().empty());
  HostTraceIo(false);
  EXPECT_TRUE(WriteCOM(1, T("at\r")));
  Pass(20);
  EXPECT_EQ(peer[0].SentText(), "at\r");

  HostStickTransmitter(1, true);
  HostTraceIo(true);
  EXPECT_FALSE(WriteCOM(1, T("x")));
  size_t lsrReads = 0;
  for (const HostIoAccess& a : HostIoTrace()) {
    EXPECT_FALSE(a.write && a.port == 0x3F8) << "THR written";
    if (!a.write && a.port == 0x3FD) ++lsrReads;
  }
  HostTraceIo(false);
  EXPECT_EQ(lsrReads, 65535u);
  EXPECT_EQ(ComError, kComTxTimeout);
  HostStickTransmitter(1, false);
  RemoveInt(1);
}

TEST_F(SerialDriver, RingSurvivesRemoveAndInstall) {
  InstallInt(1);
  peer[0].Queue("ok");
  Pass(10);
  RemoveInt(1);
  InstallInt(1);
  uint8_t a = 0, b = 0;
  EXPECT_TRUE(TimedReadCOM(1, a));
  EXPECT_TRUE(TimedReadCOM(1, b));
  EXPECT_EQ(std::string() + char(a) + char(b), "ok");
  RemoveInt(1);
}

TEST_F(SerialDriver, SetupOnAnInstalledPortKeepsTheDivisorUnderTraffic) {
  InstallInt(1);
  std::string traffic(200, 'u');
  peer[0].Queue(traffic);
  for (int i = 0; i < 50; ++i) {
    SetupCOMPort(1, static_cast<BaudCode>(4 + i % 6), 8, 0, 1);
    const HostUartRegs r = HostUart(1);
    ASSERT_EQ(r.divisor, BaudDivisor[4 + i % 6]);
    ASSERT_EQ(r.lcr, 0x03);
    ASSERT_EQ(r.ier, 0x01);
    Pass(1);
  }
  RemoveInt(1);
}

TEST_F(SerialDriver, ExitProcedureUnhooksEveryInstalledPort) {
  const InterruptVector v11 = HostVector(0x0B), v12 = HostVector(0x0C);
  InstallInt(1);
  InstallInt(2);
  ComExitProc();
  EXPECT_EQ(HostVector(0x0B), v11);
  EXPECT_EQ(HostVector(0x0C), v12);
  EXPECT_FALSE(ComInstalled[0]);
  EXPECT_FALSE(ComInstalled[1]);
  EXPECT_EQ(HostPicImr() & 0x18, 0x18);
}

}  // namespace
