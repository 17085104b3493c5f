// The simulator on a serial device: here a pseudo-terminal, which has no control lines, with the
// test on its master end as the PC on the cable.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "sim/serialdevice.h"
#include "tests/sim/slippc.h"

namespace {

// The null-modem cable: carrier to the PC on our DTR, CTS on our RTS; the PC's DTR on our DSR
// or carrier detect.
TEST(Device, NullModemWiring) {
  EXPECT_EQ(NullModemOutputs(0x00), 0);                           // switched off
  EXPECT_EQ(NullModemOutputs(0x30), TIOCM_RTS);                   // powered, no call
  EXPECT_EQ(NullModemOutputs(0xB0), TIOCM_RTS | TIOCM_DTR);       // carrier
  const struct { int lines; bool dtr, rts; } inputs[] = {
      {0, false, false}, {TIOCM_DSR, true, false}, {TIOCM_CD, true, false},
      {TIOCM_CTS, false, true}, {TIOCM_DSR | TIOCM_CD | TIOCM_CTS, true, true}, {TIOCM_RI, false, false}};
  for (const auto& c : inputs) {
    bool dtr = false, rts = false;
    NullModemInputs(c.lines, &dtr, &rts);
    EXPECT_EQ(dtr, c.dtr) << c.lines;
    EXPECT_EQ(rts, c.rts) << c.lines;
  }
}

// A whole call over the device: the modem answers, the login is accepted and the gateway
// answers a ping; the call hung up ends the IP session.
TEST(Device, ServesACallOnAPseudoTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  termios t{};
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  Server server("", false, {"--device", slave, "--speed", "38400", "--ip", "loopback"},
                "account=ana:s3creta-palabra\n");
  EXPECT_EQ(server.firstLine(), "device " + slave + " (no control lines)") << server.errors();
  Conn line(Conn::Fd{master});
  line.Send("at\r");
  EXPECT_EQ(Quote(line.Until("OK\r\n")), Quote("at\r\r\nOK\r\n"));
  SlipPc pc(line, false);
  EXPECT_EQ(Quote(pc.LogIn("ana", "s3creta-palabra")), Quote("Your address is 10.0.2.15\r\n"));
  pc.Send(IcmpEcho(kPcIp, kGatewayIp, 5, 6, "over the cable"));
  IpSeen s;
  ASSERT_TRUE(pc.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoIcmp; }));
  EXPECT_EQ(s.data, "over the cable");
  line.Escape();
  line.Send("ath0\r");
  line.Until("OK\r\n");
  EXPECT_EQ(server.Terminate(), 0);
  std::string log = server.Log();
  EXPECT_NE(log.find("ip: session end: the call dropped"), std::string::npos) << log;
}

TEST(Device, ABadDeviceOrSpeedIsRefused) {
  Server missing("", false, {"--device", "/nonexistent/ttyS9"});
  EXPECT_EQ(missing.WaitExit(), 1);
  EXPECT_NE(missing.errors().find("/nonexistent/ttyS9"), std::string::npos) << missing.errors();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  Server speed("", false, {"--device", ptsname(master), "--speed", "31250"});
  EXPECT_EQ(speed.WaitExit(), 2);
  EXPECT_NE(speed.errors().find("zarnsim: --speed 31250: not one of 300,"), std::string::npos) << speed.errors();
  close(master);
}

}  // namespace
