// Our packet driver end to end in DOSBox: the dialer starts it against the simulator's IP side
// (loopback only), our ping goes through nothing but the packet driver interface, then CUELGA
// removes it with our TERMIN.COM and the PC is as before.
#include <gtest/gtest.h>

#include "tests/dos/dosrun.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Com1(const std::string& record, const std::string& name) {
  size_t at = record.find("com1");
  if (at == std::string::npos || (at = record.find(name + " ", at)) == std::string::npos) return -1;
  return std::stoi(record.substr(at + name.size() + 1, 2), nullptr, 16);
}

struct Face {
  const char* name;
  const char* cslip;        // the dialer's setting
  const char* driver;       // the one it starts
  const char* driverTail;   // started again by hand after the dialer's, or nullptr
  const char* driverSays;   // a line the driver shows
  const char* pingSays;     // a line the ping shows
  bool breakFirst = false;  // a long ping stopped with Ctrl-Break first: the next one still runs
};
void PrintTo(const Face& f, std::ostream* os) { *os << f.name; }

class DosPacketDriver : public testing::TestWithParam<Face> {};

TEST_P(DosPacketDriver, DialedPingedThroughItAndRemoved) {
  const Face& f = GetParam();
  DosRunOrder order;
  order.name = std::string("pktdrv-") + f.name;
  order.sim = true;
  order.simArgs = "--ip loopback";
  order.scenario = "connect= 38400\naccount=demo:zarn\n";
  const std::string programs = ProgramDir() + "/";
  order.copies = {"ZARNDIAL.COM", "CUELGA.COM", "PCSTATE.COM", programs + "TERMIN.COM=TERMIN.COM",
                  programs + "SLIPPER.EXE=SLIPPER.EXE", programs + "CSLIPPER.EXE=CSLIPPER.EXE",
                  programs + "PKTPING.COM=PKTPING.COM"};
  order.files["ZARNDIAL.CNF"] = std::string("baudios=38400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\n"
                                            "tiempo=300\r\ncslip=") + f.cslip + "\r\n";
  order.files["K.TXT"] = "zarn\\r";
  order.files["NOKEYS.TXT"] = "";
  order.lines = {"C:\\PCSTATE.COM C:\\S0.TXT", Fed("C:\\K.TXT", "C:\\DIAL.TXT", "C:\\ZARNDIAL.COM"),
                 "C:\\SCRDUMP.COM C:\\DIAL.BIN"};
  if (f.driverTail) {
    order.lines.push_back("C:\\TERMIN.COM 0x66");
    // A reply left in the port, unread, as the driver starts: the FIFO reset drops it, and the
    // receive condition it leaves behind must not silence the line.
    order.copies.push_back("PINGGW.COM");
    order.lines.push_back("C:\\PINGGW.COM 10.0.2.15 10.0.2.2 unread > C:\\LEFT.OUT");
    order.lines.push_back(std::string("C:\\SLIPPER.EXE ") + f.driverTail + " > C:\\DRIVER.OUT");
    // A receiver that uses the whole stack the driver gives it (1024 bytes, 12 of them its own
    // frame) at each buffer request: the driver's counters and the pings after it are unharmed.
    order.copies.push_back("STACKRX.COM");
    order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\STACK.TXT", "C:\\STACKRX.COM", "10.0.2.15 10.0.2.2 1012") +
                          " > C:\\STACK.OUT");
  }
  order.lines.push_back("C:\\PCSTATE.COM C:\\S1.TXT");
  order.files["BREAK.TXT"] = "{40}\\B";
  if (f.breakFirst)
    order.lines.push_back(Fed("C:\\BREAK.TXT", "C:\\BREAK.RC", "C:\\PKTPING.COM", "10.0.2.15 10.0.2.2 1000") +
                          " > C:\\BREAK.OUT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\PING.TXT", "C:\\PKTPING.COM", "10.0.2.15 10.0.2.2 3") +
                        " > C:\\PING.OUT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\FLOOD.TXT", "C:\\PKTPING.COM", "10.0.2.15 10.0.2.2 8 size=1006 flood") +
                        " > C:\\FLOOD.OUT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\CUELGA.TXT", "C:\\CUELGA.COM"));
  order.lines.push_back("C:\\PCSTATE.COM C:\\S2.TXT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\NODRV.TXT", "C:\\PKTPING.COM", "10.0.2.15 10.0.2.2") +
                        " > C:\\NODRV.OUT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\TERMIN.TXT", "C:\\TERMIN.COM", "0x66") + " > C:\\TERMIN.OUT");
  order.seconds = 90;
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  const std::string dial = ReadFile(run.dir + "/dial.txt");
  EXPECT_EQ(run.ExitCode("DIAL.TXT"), 0) << dial;
  EXPECT_TRUE(Has(dial, std::string(f.driver) + " packet driver at 0x66: Ethernet (class 1), address 02:5A:52:4E:00:01"))
      << dial;
  EXPECT_TRUE(Has(dial + run.File("DRIVER.OUT"), f.driverSays)) << run.File("DRIVER.OUT");

  if (f.driverTail) {
    EXPECT_TRUE(Has(run.File("LEFT.OUT"), "PINGGW: reply left unread")) << run.File("LEFT.OUT");
    EXPECT_EQ(run.File("STACK.OUT"), "STACKRX: depth 1012: reply yes, packets in +1, lost +0\r\n");
    EXPECT_EQ(run.ExitCode("STACK.TXT"), 0);
  }
  const std::string ping = run.File("PING.OUT");
  EXPECT_EQ(run.ExitCode("PING.TXT"), 0) << ping;
  EXPECT_TRUE(Has(ping, f.pingSays)) << ping;
  for (const char* seq : {"seq 1, 67 bytes, ttl 255", "seq 2, 67 bytes, ttl 255", "seq 3, 67 bytes, ttl 255"})
    EXPECT_TRUE(Has(ping, std::string("Reply from 10.0.2.2: ") + seq)) << ping;
  EXPECT_TRUE(Has(ping, "PKTPING: 3 sent, 3 received")) << ping;
  // The largest packets, two under way at a time, every byte value in them: none lost.
  const std::string flood = run.File("FLOOD.OUT");
  EXPECT_EQ(run.ExitCode("FLOOD.TXT"), 0) << flood;
  EXPECT_TRUE(Has(flood, "PKTPING: flood of 1006-byte echoes: 8048 bytes each way in ")) << flood;
  EXPECT_TRUE(Has(flood, "PKTPING: 8 sent, 8 received")) << flood;

  // While it is resident it holds 66h and its memory; once CUELGA has run TERMIN.COM everything is
  // as before the dialer: vectors, the 8259A's mask, the memory arena, the port's interrupts.
  const std::string before = run.File("S0.TXT"), resident = run.File("S1.TXT"), after = run.File("S2.TXT");
  EXPECT_TRUE(Has(resident, std::string("owner ") + (f.driverTail ? "SLIPPER" : f.driver))) << resident;
  EXPECT_NE(Com1(resident, "ier"), 0) << resident;
  EXPECT_EQ(run.ExitCode("CUELGA.TXT"), 0) << run.File("cuelga.txt");
  EXPECT_EQ(WithoutCom1(after), WithoutCom1(before)) << after;
  EXPECT_EQ(Com1(after, "ier"), Com1(before, "ier")) << after;
  EXPECT_EQ(Com1(after, "mcr") & 0x08, Com1(before, "mcr") & 0x08) << after;
  // With no driver left, the ping and the terminator say so.
  EXPECT_TRUE(Has(run.File("NODRV.OUT"), "PKTPING: no packet driver found")) << run.File("NODRV.OUT");
  EXPECT_EQ(run.ExitCode("NODRV.TXT"), 2);
  EXPECT_EQ(run.File("TERMIN.OUT"), "No packet driver found at 0x66\r\n");
  EXPECT_EQ(run.ExitCode("TERMIN.TXT"), 1);
  if (f.breakFirst) {
    const std::string stopped = run.File("BREAK.OUT");
    EXPECT_TRUE(Has(stopped, "Reply from 10.0.2.2: seq 1,")) << stopped;
    EXPECT_TRUE(Has(stopped, "PKTPING: stopped\r\nPKTPING: ")) << stopped;
    EXPECT_EQ(run.ExitCode("BREAK.RC"), 1) << stopped;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, DosPacketDriver,
    testing::Values(
        Face{"ethernet", "no", "SLIPPER", nullptr, "SLIPPER packet driver at 0x66: Ethernet (class 1)",
             "PKTPING: 10.0.2.2 is at 02:5A:52:4E:00:02", true},
        Face{"slip", "no", "SLIPPER", "com1 vec=0x66 baud=38400", "SLIPPER packet driver at 0x66: SLIP (class 6)",
             "PKTPING: packet driver at 0x66, class 6"},
        Face{"compressed", "si", "CSLIPPER", nullptr, "  on 3F8 IRQ 4, 38400 bit/s, 16550A FIFO, TCP headers compressed (CSLIP)",
             "PKTPING: 10.0.2.2 is at 02:5A:52:4E:00:02"}),
    [](const testing::TestParamInfo<Face>& info) { return std::string(info.param.name); });

}  // namespace
