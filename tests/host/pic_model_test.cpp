// The 8259A model and interrupt entry: register reads, end of interrupt, masking, edge
// detection, and when the processor takes an interrupt from a UART.
#include <gtest/gtest.h>

#include <string>

#include "machine/host/host.h"
#include "machine/host/board/uart.h"
#include "tests/support/script_peer.h"

using namespace pcmodel;

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8;

std::string calls;        // which handlers ran, in order ("!": entered with the flag set)
bool endOfInterrupt;      // whether the handlers send EOI
bool nestCom2;            // the COM1 handler lets COM2's interrupt in

void Com1Handler() {
  calls += HostInterruptFlag() ? "1!" : "1";
  PortIn(kCom1 + UART_RX);
  if (nestCom2) {
    EnableInterrupts();
    HostAdvance(2 * kMs);
    DisableInterrupts();
  }
  if (endOfInterrupt) PortOut(0x20, 0x20);
  calls += "/1";
}

void Com2Handler() {
  calls += HostInterruptFlag() ? "2!" : "2";
  PortIn(kCom2 + UART_RX);
  if (endOfInterrupt) PortOut(0x20, 0x20);
  calls += "/2";
}

class PicModel : public ::testing::Test {
 protected:
  void SetUp() override {
    HostReset();
    calls.clear();
    endOfInterrupt = true;
    nestCom2 = false;
    HostAttachPeer(1, &com1);
    HostAttachPeer(2, &com2);
  }
  void TearDown() override {
    HostAttachPeer(1, nullptr);
    HostAttachPeer(2, nullptr);
  }
  // The UART's received-data interrupt on, OUT2 as given.
  static void Arm(uint16_t base, bool out2) {
    PortOut(base + UART_MCR, out2 ? UART_MCR_OUT2 : 0);
    PortOut(base + UART_IER, UART_IER_RDI);
  }
  static void Hook() {
    SetInterruptVector(0x0C, HandlerVector(Com1Handler));
    SetInterruptVector(0x0B, HandlerVector(Com2Handler));
  }
  static void Unmask(uint8_t bits) { PortOut(0x21, PortIn(0x21) & ~bits); }

  ScriptPeer com1, com2;
};

TEST_F(PicModel, RegistersAndPriority) {
  EXPECT_EQ(HostPicImr(), 0xB8);
  EXPECT_EQ(PortIn(0x21), 0xB8);
  DisableInterrupts();
  Arm(kCom1, true);
  Arm(kCom2, true);
  Unmask(0x18);
  com1.Queue("a");
  com2.Queue("b");
  HostAdvance(2 * kMs);
  // Reads of the command port give IRR until OCW3 selects ISR, and the choice sticks.
  struct Step {
    uint8_t ocw3;  // 0: none
    uint8_t expect;
  } reads[] = {{0, 0x18}, {0x0B, 0x00}, {0, 0x00}, {0x0A, 0x18}, {0, 0x18}};
  for (const Step& r : reads) {
    if (r.ocw3) PortOut(0x20, r.ocw3);
    EXPECT_EQ(PortIn(0x20), r.expect) << int(r.ocw3);
  }
  // IRQ 3 has the higher priority; IRQ 4 waits behind it until its end of interrupt.
  endOfInterrupt = false;
  Hook();
  EnableInterrupts();
  EXPECT_EQ(calls, "2/2");
  EXPECT_EQ(HostPicIsr(), 0x08);
  EXPECT_EQ(HostPicIrr(), 0x10);
  PortOut(0x20, 0x20);
  EXPECT_EQ(calls, "2/21/1");
  EXPECT_EQ(HostPicIsr(), 0x10);
  EXPECT_EQ(HostPicIrr(), 0x00);
}

TEST_F(PicModel, WhenAnInterruptIsTaken) {
  struct Case {
    const char* name;
    bool flag, masked, inService, out2, enabled;
    const char* calls;
  } cases[] = {
      {"all set", true, false, false, true, true, "1/1"},
      {"flag clear", false, false, false, true, true, ""},
      {"line masked", true, true, false, true, true, ""},
      {"higher line in service", true, false, true, true, true, ""},
      {"OUT2 off", true, false, false, false, true, ""},
      {"cause not enabled", true, false, false, true, false, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    Hook();
    DisableInterrupts();
    if (c.inService) {
      // COM2's interrupt taken and never ended: IRQ 3 stays in service.
      endOfInterrupt = false;
      Arm(kCom2, true);
      Unmask(0x08);
      com2.Queue("b");
      HostAdvance(2 * kMs);
      EnableInterrupts();
      DisableInterrupts();
      ASSERT_EQ(HostPicIsr(), 0x08) << c.name;
      calls.clear();
      endOfInterrupt = true;
    }
    PortOut(kCom1 + UART_MCR, c.out2 ? UART_MCR_OUT2 : 0);
    PortOut(kCom1 + UART_IER, c.enabled ? UART_IER_RDI : 0);
    if (!c.masked) Unmask(0x10);
    com1.Queue("a");
    HostAdvance(2 * kMs);
    if (c.flag) EnableInterrupts();
    HostAdvance(2 * kMs);
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(HostInterruptFlag(), c.flag) << c.name;
  }
}

TEST_F(PicModel, RequestWaitsForEndOfInterruptAndFallsWithItsLine) {
  Hook();
  Arm(kCom1, true);
  endOfInterrupt = false;
  Unmask(0x10);
  com1.Queue("a");
  HostAdvance(2 * kMs);
  EXPECT_EQ(calls, "1/1");
  // A second byte raises the line again, but IRQ 4 is still in service: the request waits.
  com1.Queue("b");
  HostAdvance(2 * kMs);
  EXPECT_EQ(HostPicIrr(), 0x10);
  EXPECT_EQ(calls, "1/1");
  PortOut(0x20, 0x20);
  EXPECT_EQ(calls, "1/11/1");
  // A request whose line falls before it is taken is gone (edge-triggered).
  DisableInterrupts();
  com1.Queue("c");
  HostAdvance(2 * kMs);
  PortOut(0x20, 0x20);
  EXPECT_EQ(HostPicIrr(), 0x10);
  PortIn(kCom1 + UART_RX);
  EXPECT_EQ(HostPicIrr(), 0x00);
  EnableInterrupts();
  EXPECT_EQ(calls, "1/11/1");
}

TEST_F(PicModel, NestedInterruptAndEndOfInterrupt) {
  Hook();
  nestCom2 = true;
  DisableInterrupts();
  Arm(kCom1, true);
  Arm(kCom2, true);
  Unmask(0x18);
  com1.Queue("a");
  HostAdvance(2 * kMs);
  com2.Queue("b", HostNow() + kMs);
  endOfInterrupt = false;
  EnableInterrupts();
  EXPECT_EQ(calls, "12/2/1");
  // Both in service; a non-specific EOI ends the one with the highest priority.
  EXPECT_EQ(HostPicIsr(), 0x18);
  PortOut(0x20, 0x20);
  EXPECT_EQ(HostPicIsr(), 0x10);
  PortOut(0x20, 0x20);
  EXPECT_EQ(HostPicIsr(), 0x00);
}

TEST_F(PicModel, VectorsAtResetAndHandlerValues) {
  for (int a = 0; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) ASSERT_NE(HostVector(uint8_t(a)), HostVector(uint8_t(b)));
  }
  InterruptVector one = HandlerVector(Com1Handler);
  EXPECT_EQ(HandlerVector(Com1Handler), one);
  EXPECT_NE(HandlerVector(Com2Handler), one);
  for (int n = 0; n < 256; ++n) EXPECT_NE(HostVector(uint8_t(n)), one);
  SetInterruptVector(0x0C, one);
  EXPECT_EQ(GetInterruptVector(0x0C), one);
}

TEST_F(PicModel, StandInBiosHandlerEndsTheInterrupt) {
  Arm(kCom1, true);
  Unmask(0x10);
  com1.Queue("a");
  HostAdvance(2 * kMs);
  EXPECT_EQ(HostPicIsr(), 0x00);
  EXPECT_TRUE(HostInterruptFlag());
}

TEST_F(PicModel, FlagSaveAndRestore) {
  uint16_t outer = SaveAndDisableInterrupts();
  EXPECT_FALSE(HostInterruptFlag());
  uint16_t inner = SaveAndDisableInterrupts();
  RestoreInterrupts(inner);
  EXPECT_FALSE(HostInterruptFlag());
  RestoreInterrupts(outer);
  EXPECT_TRUE(HostInterruptFlag());
}

}  // namespace
