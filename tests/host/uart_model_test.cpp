// The 8250 model seen through the I/O ports: interrupt identification, read side effects, line
// timing, receive pacing and overrun, modem status, and what the peer is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "machine/host/host.h"
#include "machine/host/board/uart.h"
#include "tests/support/script_peer.h"

using namespace pcmodel;

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint64_t kUs = 1000, kMs = 1000000;

uint8_t In(uint8_t offset) { return PortIn(uint16_t(kCom1 + offset)); }
void Out(uint8_t offset, uint8_t value) { PortOut(uint16_t(kCom1 + offset), value); }

class UartModel : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { HostAttachPeer(1, nullptr); }

  void Fresh() {
    HostReset();
    peer = ScriptPeer();
    HostAttachPeer(1, &peer);
  }
  static void SetDivisor(uint16_t divisor) {
    Out(UART_LCR, UART_LCR_DLAB | 0x03);
    Out(UART_DLL, uint8_t(divisor));
    Out(UART_DLM, uint8_t(divisor >> 8));
    Out(UART_LCR, 0x03);
  }
  static uint64_t CharacterNs(uint32_t divisor) { return uint64_t(divisor) * 10 * 1000000000ull / 115200; }

  // Every cause at once: a received byte with a framing error, CTS risen, THR empty reported.
  void AllCauses(uint8_t ier) {
    peer.Queue("x", 0, UART_LSR_FE);
    peer.SetModemStatus(UART_MSR_CTS);
    HostAdvance(2 * kMs);
    Out(UART_IER, ier);
  }

  ScriptPeer peer;
};

TEST_F(UartModel, PowerOnState) {
  HostUartRegs r = HostUart(1);
  EXPECT_EQ(r.lcr, 0);
  EXPECT_EQ(r.mcr, 0);
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.iir, UART_IIR_NO_INT);
  EXPECT_EQ(r.lsr, UART_LSR_THRE | UART_LSR_TEMT);
}

TEST_F(UartModel, CausesByPriorityGatedByIer) {
  struct Case {
    uint8_t ier, iir;
  } cases[] = {
      {0x0F, UART_IIR_RLSI}, {0x0B, UART_IIR_RDI}, {0x0A, UART_IIR_THRI}, {0x08, UART_IIR_MSI},
      {0x04, UART_IIR_RLSI}, {0x01, UART_IIR_RDI}, {0x02, UART_IIR_THRI}, {0x00, UART_IIR_NO_INT},
  };
  for (const Case& c : cases) {
    Fresh();
    AllCauses(c.ier);
    EXPECT_EQ(HostUart(1).iir, c.iir) << "IER " << int(c.ier);
  }
}

TEST_F(UartModel, ReadsClearTheirCausesInTurn) {
  AllCauses(0x0F);
  struct Step {
    uint8_t offset;
    uint8_t mask, value;  // what the read gives, under the mask
    uint8_t iirAfter;
  } steps[] = {
      {UART_IIR, 0xFF, UART_IIR_RLSI, UART_IIR_RLSI},   // reporting line status clears nothing
      {UART_LSR, 0x1F, UART_LSR_FE | UART_LSR_DR, UART_IIR_RDI},
      {UART_LSR, 0x1F, UART_LSR_DR, UART_IIR_RDI},       // the error went with the first read
      {UART_IIR, 0xFF, UART_IIR_RDI, UART_IIR_RDI},      // nor does reporting received data
      {UART_RX, 0xFF, 'x', UART_IIR_THRI},
      {UART_IIR, 0xFF, UART_IIR_THRI, UART_IIR_MSI},     // reporting THR empty clears it
      {UART_MSR, 0xFF, UART_MSR_CTS | UART_MSR_DCTS, UART_IIR_NO_INT},
      {UART_MSR, 0xFF, UART_MSR_CTS, UART_IIR_NO_INT},
  };
  int n = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(In(s.offset) & s.mask, s.value) << "step " << n;
    EXPECT_EQ(HostUart(1).iir, s.iirAfter) << "step " << n;
    ++n;
  }
}

TEST_F(UartModel, ThrEmptyCauseFollowsTheTransmitter) {
  Out(UART_IER, UART_IER_THRI);
  EXPECT_EQ(HostUart(1).iir, UART_IIR_THRI);  // enabled while THR is empty
  Out(UART_TX, 'a');
  EXPECT_EQ(HostUart(1).iir, UART_IIR_NO_INT);
  HostAdvance(2 * kMs);
  EXPECT_EQ(HostUart(1).iir, UART_IIR_THRI);  // raised again when the byte has gone
}

TEST_F(UartModel, ThrBusyForTenBitTimes) {
  for (uint16_t divisor : {48, 12, 0}) {
    Fresh();
    SetDivisor(divisor);
    uint64_t ns = CharacterNs(divisor ? divisor : 65536);
    uint64_t start = HostNow();
    Out(UART_TX, 'A');
    HostAdvance(start + ns - 20 * kUs - HostNow());
    EXPECT_EQ(In(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), 0) << divisor;
    EXPECT_TRUE(peer.sent().empty()) << divisor;
    HostAdvance(40 * kUs);
    EXPECT_EQ(In(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE | UART_LSR_TEMT) << divisor;
    ASSERT_EQ(peer.sent().size(), 1u) << divisor;
    EXPECT_EQ(peer.sent()[0].byte, 'A');
    EXPECT_GE(peer.sent()[0].at, start + ns);
    EXPECT_LE(peer.sent()[0].at, start + ns + 20 * kUs);
  }
}

TEST_F(UartModel, StuckTransmitterNeverReady) {
  HostStickTransmitter(1, true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(In(UART_LSR) & UART_LSR_THRE, 0);
  HostStickTransmitter(1, false);
  EXPECT_NE(In(UART_LSR) & UART_LSR_THRE, 0);
}

TEST_F(UartModel, ReceivePacedAndOverrun) {
  SetDivisor(48);
  HostAdvance(10 * kMs);
  const uint64_t ns = CharacterNs(48);
  peer.Queue("ABC", HostNow());
  HostAdvance(10 * ns);
  ASSERT_EQ(peer.given().size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    uint64_t gap = peer.given()[i].at - peer.given()[i - 1].at;
    EXPECT_GE(gap, ns);
    EXPECT_LE(gap, ns + 20 * kUs);
  }
  // Nobody read RBR: the last byte is there, the ones before it were overrun.
  EXPECT_EQ(HostUart(1).rbr, 'C');
  EXPECT_EQ(In(UART_LSR) & (UART_LSR_OE | UART_LSR_DR), UART_LSR_OE | UART_LSR_DR);
  EXPECT_EQ(In(UART_LSR) & (UART_LSR_OE | UART_LSR_DR), UART_LSR_DR);
  EXPECT_EQ(In(UART_RX), 'C');
  EXPECT_EQ(In(UART_LSR) & UART_LSR_DR, 0);
}

TEST_F(UartModel, NewRateTakesEffectAtOnce) {
  SetDivisor(0);  // 65536: a character lasts over five seconds
  HostAdvance(10 * kMs);
  SetDivisor(12);
  peer.Queue("a", HostNow());
  HostAdvance(3 * kMs);
  EXPECT_NE(In(UART_LSR) & UART_LSR_DR, 0);
}

TEST_F(UartModel, ReceiverAsksAtMostOncePerCharacter) {
  SetDivisor(12);
  HostAdvance(20 * kMs);
  for (size_t i = 1; i < peer.asked().size(); ++i) {
    EXPECT_GE(peer.asked()[i] - peer.asked()[i - 1], CharacterNs(12)) << i;
  }
}

TEST_F(UartModel, ModemStatusDeltas) {
  struct Case {
    uint8_t from, to, deltas;
  } cases[] = {
      {0x00, UART_MSR_CTS, UART_MSR_DCTS},
      {UART_MSR_DSR, 0x00, UART_MSR_DDSR},
      {UART_MSR_RI, 0x00, UART_MSR_TERI},    // only the trailing edge of ring counts
      {0x00, UART_MSR_RI, 0x00},
      {0x00, UART_MSR_DCD | UART_MSR_CTS, UART_MSR_DDCD | UART_MSR_DCTS},
      {UART_MSR_DCD, UART_MSR_DCD, 0x00},
  };
  for (const Case& c : cases) {
    Fresh();
    peer.SetModemStatus(c.from);
    HostAdvance(500 * kUs);
    In(UART_MSR);
    peer.SetModemStatus(c.to);
    HostAdvance(500 * kUs);
    EXPECT_EQ(In(UART_MSR), c.to | c.deltas) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(In(UART_MSR), c.to);
  }
}

TEST_F(UartModel, PeerToldOfControlLinesAndLineSettings) {
  // Attaching tells the peer the state once.
  ASSERT_EQ(peer.lines().size(), 1u);
  ASSERT_EQ(peer.settings().size(), 1u);
  EXPECT_EQ(peer.settings()[0].divisor, 12u);
  struct Step {
    uint8_t offset, value;
    size_t lines, settings;  // how many reports the peer has had after the write
  } steps[] = {
      {UART_MCR, UART_MCR_DTR, 2, 1},
      {UART_MCR, UART_MCR_DTR | UART_MCR_OUT2, 2, 1},  // OUT2 is not a line
      {UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2, 3, 1},
      {UART_LCR, UART_LCR_SBC | 0x03, 4, 2},            // break and frame
      {UART_LCR, UART_LCR_DLAB | 0x03, 5, 2},           // DLAB is neither
      {UART_DLL, 0x00, 5, 3},
      {UART_DLM, 0x00, 5, 3},                            // no change
      {UART_LCR, 0x03, 5, 3},
  };
  for (const Step& s : steps) {
    Out(s.offset, s.value);
    EXPECT_EQ(peer.lines().size(), s.lines) << int(s.offset) << " " << int(s.value);
    EXPECT_EQ(peer.settings().size(), s.settings) << int(s.offset) << " " << int(s.value);
  }
  EXPECT_TRUE(peer.lines()[2].dtr && peer.lines()[2].rts && !peer.lines()[2].brk);
  EXPECT_TRUE(peer.lines()[3].brk);
  EXPECT_FALSE(peer.lines()[4].brk);
  EXPECT_EQ(peer.settings()[1].lcr, 0x03);
  EXPECT_EQ(peer.settings()[2].divisor, 65536u);  // a divisor of 0
}

TEST_F(UartModel, DivisorLatchSharesTheFirstTwoOffsets) {
  Out(UART_IER, 0x05);
  SetDivisor(0x1234);
  Out(UART_LCR, UART_LCR_DLAB | 0x03);
  EXPECT_EQ(In(UART_DLL), 0x34);
  EXPECT_EQ(In(UART_DLM), 0x12);
  Out(UART_LCR, 0x03);
  EXPECT_EQ(In(UART_IER), 0x05);
  Out(UART_SCR, 0x5A);
  EXPECT_EQ(In(UART_SCR), 0x5A);
  EXPECT_EQ(HostUart(1).divisor, 0x1234);
}

// A far end whose modem-status inputs change on a timetable and which may say when it next has
// something (a byte due, other inputs): the machine then leaves calls to it out, but the PC must
// see exactly what it sees without the promise.
class TimetablePeer : public ScriptPeer {
 public:
  explicit TimetablePeer(bool promises) : promises_(promises) {}
  std::vector<std::pair<uint64_t, uint8_t>> inputs;  // from each time on, in order

  uint8_t ModemStatus(uint64_t now) override {
    uint8_t value = 0;
    for (const auto& change : inputs)
      if (change.first <= now) value = change.second;
    return value;
  }
  uint64_t NextAdvanceAt(uint64_t now) override { return promises_ ? UINT64_MAX : now; }
  uint64_t QuietUntil(uint64_t now) override {
    if (!promises_) return now;
    const uint64_t next = std::min(NextDueAt(), InputsSteadyUntil(now));
    return next > now ? next : now;
  }
  uint64_t InputsSteadyUntil(uint64_t now) override {
    if (!promises_) return now;
    uint64_t next = UINT64_MAX;
    for (const auto& change : inputs)
      if (change.first > now && change.first < next) next = change.first;
    return next;
  }

 private:
  bool promises_;
};

std::string seen;  // what the PC saw, and when

void RecordingHandler() {
  const uint8_t iir = In(UART_IIR);
  const uint8_t value = iir == UART_IIR_RDI ? In(UART_RX) : In(UART_MSR);
  seen += std::to_string(HostNow()) + ":" + std::to_string(iir) + "," + std::to_string(value) + " ";
  PortOut(0x20, 0x20);
}

// Delays, polls with interrupts off and on, a byte sent and waited for, received bytes and
// modem-status changes taken by an interrupt handler: the whole record.
std::string RunTimetable(bool promises) {
  HostReset();
  TimetablePeer peer(promises);
  peer.Queue("hello", 3 * kMs);
  peer.Queue("x", 50 * kMs + 7 * kUs);
  peer.Queue("yz!", 360 * kMs);
  peer.Queue("#", 420 * kMs);
  peer.inputs = {{0, UART_MSR_CTS}, {7 * kMs, UART_MSR_CTS | UART_MSR_DSR},
                 {120 * kMs + 3 * kUs, UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD}, {200 * kMs, 0},
                 {361 * kMs + 5 * kUs, UART_MSR_DCD}};
  HostAttachPeer(1, &peer);
  seen.clear();
  SetInterruptVector(0x0C, HandlerVector(RecordingHandler));
  Out(UART_LCR, UART_LCR_DLAB | 0x03);
  Out(UART_DLL, 12);
  Out(UART_DLM, 0);
  Out(UART_LCR, 0x03);
  Out(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  Out(UART_IER, UART_IER_RDI | UART_IER_MSI);
  PortOut(0x21, HostPicImr() & ~0x10);
  HostAdvance(10 * kMs);
  for (int i = 0; i < 20000; ++i) {
    DisableInterrupts();
    EnableInterrupts();
  }
  Out(UART_TX, 'a');
  while (!(In(UART_LSR) & UART_LSR_THRE)) {
  }
  HostAdvance(37 * kUs);
  HostAdvance(100 * kMs);
  HostAdvance(150 * kMs + 1);
  // Polls again while bytes arrive and the inputs change between them, now and then writing
  // the scratch register; later, after a quiet while, the rate, and a byte comes at the new one.
  for (int i = 0; i < 20000; ++i) {
    DisableInterrupts();
    EnableInterrupts();
    if (i < 8000 && i % 5 == 0) Out(UART_SCR, uint8_t(i));
    if (i == 12000) Out(UART_LCR, UART_LCR_DLAB | 0x03);
    if (i == 13000) {
      Out(UART_DLL, 7);
      Out(UART_LCR, 0x03);
    }
  }
  std::string record = seen + "| now " + std::to_string(HostNow());
  for (const auto& e : peer.given()) record += " given " + std::to_string(e.byte) + "@" + std::to_string(e.at);
  for (const auto& e : peer.sent()) record += " sent " + std::to_string(e.byte) + "@" + std::to_string(e.at);
  HostAttachPeer(1, nullptr);
  return record;
}

TEST_F(UartModel, PeersPromisesChangeNothingThePcSees) {
  const std::string plain = RunTimetable(false);
  EXPECT_EQ(RunTimetable(true), plain);
  EXPECT_NE(plain.find("given 120@"), std::string::npos) << plain;  // 'x' arrived
  EXPECT_NE(plain.find("given 35@"), std::string::npos) << plain;   // and so did the last, '#'
  EXPECT_NE(plain.find(":0,"), std::string::npos) << plain;          // a modem-status interrupt
  EXPECT_NE(plain.find("sent 97@"), std::string::npos) << plain;
}

}  // namespace
