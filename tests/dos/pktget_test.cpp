// Our TCP client end to end in DOSBox: over either driver and either face, through the
// simulator's IP side (loopback only) to small servers on the host's 127.0.0.1 (10.0.2.2 for the
// PC): a file fetched whole, a server that closes early, one that echoes what was sent, a port
// with no server, a Ctrl-Break; the driver's counters shown; the PC as found after each. And the
// two programs in too small a block.
#include <gtest/gtest.h>

#include <sstream>

#include "machine/dos/pack/linkmap.h"
#include "tests/dos/dosrun.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }


uint32_t Crc32(const std::string& data) {
  uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c >> 1 ^ (c & 1 ? 0xEDB88320 : 0);
  }
  return ~c;
}
std::string Hex8(uint32_t v) {
  char s[9];
  snprintf(s, sizeof s, "%08X", v);
  return s;
}

// Bytes of every value, SLIP's END and ESC often among them, in no short period.
std::string Content(size_t n, uint32_t seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    s[i] = static_cast<char>(i % 7 == 0 ? (i % 14 ? 0xC0 : 0xDB) : seed >> 16);
  }
  return s;
}

struct Row {
  const char* name;
  const char* cslip;       // the dialer's setting
  const char* byHand;      // the driver started again by hand for the SLIP face, or nullptr
  size_t size;             // of the file fetched
  bool others = false;     // the early close, the echo, the line and the refused port too
  bool breakFirst = false; // a fetch stopped with Ctrl-Break first
  size_t echoed = 3000;    // what is sent to the echo (more than a time-out's worth of the line:
                           // the acknowledgements that came meanwhile taken before it strikes)
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class DosTcpClient : public testing::TestWithParam<Row> {};

const char kGet[] = "C:\\PKTGET.COM 10.0.2.15 10.0.2.2 10.0.2.2:";

TEST_P(DosTcpClient, FetchesThroughTheDriver) {
  const Row& r = GetParam();
  DosRunOrder order;
  order.name = std::string("pktget-") + r.name;
  order.sim = true;
  order.simArgs = "--ip loopback";
  order.scenario = "connect= 38400\naccount=demo:zarn\n";
  const std::string dir = std::string(ZARN_DOS_RUNS) + "/" + order.name;
  order.server = "python3 " + std::string(ZARN_FILE_SERVER) + " 8080=" + dir + "/FILE.DAT 8081=" + dir +
                 "/FILE.DAT@1000 8082=echo";
  const std::string programs = ProgramDir() + "/";
  order.copies = {"ZARNDIAL.COM", "CUELGA.COM", "PCSTATE.COM"};
  for (const char* p : {"TERMIN.COM", "SLIPPER.EXE", "CSLIPPER.EXE", "PKTGET.COM", "PKTSTAT.COM"})
    order.copies.push_back(programs + p + "=" + p);
  const std::string file = Content(r.size, 7), sent = Content(r.echoed, 11);
  order.files["FILE.DAT"] = file;
  order.files["SEND.DAT"] = sent;
  order.files["ZARNDIAL.CNF"] = std::string("baudios=38400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\n"
                                            "tiempo=300\r\ncslip=") + r.cslip + "\r\n";
  order.files["K.TXT"] = "zarn\\r";
  order.files["NOKEYS.TXT"] = "";
  order.files["BREAK.TXT"] = "{40}\\B";
  order.lines = {"C:\\PCSTATE.COM C:\\S0.TXT", Fed("C:\\K.TXT", "C:\\DIAL.TXT", "C:\\ZARNDIAL.COM")};
  if (r.byHand) {
    order.lines.push_back("C:\\TERMIN.COM 0x66");
    order.lines.push_back(std::string("C:\\") + r.byHand + " com1 vec=0x66 baud=38400");
  }
  order.lines.push_back("C:\\PCSTATE.COM C:\\S1.TXT");
  if (r.breakFirst) {
    order.lines.push_back(Fed("C:\\BREAK.TXT", "C:\\BREAK.RC", kGet + std::string("8080 BREAK.DAT")) + " > C:\\BREAK.OUT");
    order.lines.push_back("C:\\PCSTATE.COM C:\\S1B.TXT");
  }
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\GET.RC", kGet + std::string("8080 GOT.DAT")) + " > C:\\GET.OUT");
  if (r.others) {
    order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\EARLY.RC", kGet + std::string("8081 EARLY.DAT")) + " > C:\\EARLY.OUT");
    order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\ECHO.RC", kGet + std::string("8082 ECHO.DAT send=SEND.DAT")) +
                          " > C:\\ECHO.OUT");
    order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\LINE.RC", kGet + std::string("8082 LINE.DAT line=GET / two  spaces")) +
                          " > C:\\LINE.OUT");
    order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\NONE.RC", kGet + std::string("8079 NONE.DAT")) + " > C:\\NONE.OUT");
  }
  order.lines.push_back("C:\\PKTSTAT.COM > C:\\STAT.OUT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\CUELGA.TXT", "C:\\CUELGA.COM"));
  order.lines.push_back("C:\\PCSTATE.COM C:\\S2.TXT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\NODRV.RC", kGet + std::string("8080 NODRV.DAT")) + " > C:\\NODRV.OUT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\NOSTAT.RC", "C:\\PKTSTAT.COM", "0x66") + " > C:\\NOSTAT.OUT");
  order.seconds = 150;
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  ASSERT_EQ(run.ExitCode("DIAL.TXT"), 0) << run.File("sim.log");

  // The file whole, and the client's CRC-32 the server's.
  const std::string get = run.File("GET.OUT"), server = run.File("server.out");
  EXPECT_EQ(run.ExitCode("GET.RC"), 0) << get;
  EXPECT_TRUE(Has(get, std::string("PKTGET: packet driver at 0x66, class ") + (r.byHand ? "6" : "1"))) << get;
  EXPECT_TRUE(Has(get, "PKTGET: connected, receiving into GOT.DAT")) << get;
  EXPECT_TRUE(Has(get, "PKTGET: " + std::to_string(r.size) + " bytes in ")) << get;
  EXPECT_TRUE(Has(get, "bytes/s, CRC-32 " + Hex8(Crc32(file)))) << get;
  EXPECT_TRUE(Has(server, "8080: sent " + std::to_string(r.size) + " bytes, CRC-32 " + Hex8(Crc32(file)))) << server;
  EXPECT_TRUE(run.File("GOT.DAT") == file) << run.File("GOT.DAT").size() << " bytes";
  if (r.cslip[0] == 's')  // the TCP headers went compressed both ways
    EXPECT_TRUE(Has(run.File("sim.log"), "the PC compresses TCP headers; so does the server from now on"));

  if (r.others) {
    EXPECT_EQ(run.ExitCode("EARLY.RC"), 0) << run.File("EARLY.OUT");
    EXPECT_TRUE(run.File("EARLY.DAT") == file.substr(0, 1000)) << run.File("EARLY.OUT");
    EXPECT_TRUE(Has(run.File("EARLY.OUT"), "PKTGET: 1000 bytes in ")) << run.File("EARLY.OUT");
    // What was sent came back: sent whole, and our FIN after it.
    EXPECT_EQ(run.ExitCode("ECHO.RC"), 0) << run.File("ECHO.OUT");
    EXPECT_TRUE(run.File("ECHO.DAT") == sent) << run.File("ECHO.OUT") << server;
    EXPECT_EQ(run.ExitCode("LINE.RC"), 0) << run.File("LINE.OUT");
    EXPECT_EQ(run.File("LINE.DAT"), "GET / two  spaces\r\n") << run.File("LINE.OUT");
    EXPECT_TRUE(Has(run.File("NONE.OUT"), "PKTGET: 10.0.2.2:8079 refused the connection\r\n")) << run.File("NONE.OUT");
    EXPECT_EQ(run.ExitCode("NONE.RC"), 1);
  }
  if (r.breakFirst) {
    const std::string stopped = run.File("BREAK.OUT");
    EXPECT_EQ(run.ExitCode("BREAK.RC"), 255) << stopped;
    EXPECT_TRUE(Has(stopped, "PKTGET: stopped, ")) << stopped;
    // Its handles and vectors given back: the PC as before it, the next fetch served.
    EXPECT_EQ(WithoutCom1(run.File("S1B.TXT")), WithoutCom1(run.File("S1.TXT")));
  }
  // The driver's counters: what it took and sent, nothing lost.
  const std::string stat = run.File("STAT.OUT");
  EXPECT_TRUE(Has(stat, std::string("PKTSTAT: ") + (r.cslip[0] == 's' ? "CSLIPPER" : "SLIPPER") + " at 0x66, class " +
                            (r.byHand ? "6 (SLIP)" : "1 (Ethernet)")))
      << stat;
  EXPECT_TRUE(Has(stat, "  errors in               0\r\n  errors out              0\r\n  packets lost            0\r\n"))
      << stat;
  std::istringstream rows(stat.substr(stat.find("bytes in")));
  std::string label, in;
  long bytesIn = 0;
  rows >> label >> in >> bytesIn;
  EXPECT_GT(bytesIn, static_cast<long>(r.size)) << stat;
  if (r.others) {  // what went to the echo went once (beside the row's headers and acknowledgements)
    std::istringstream out(stat.substr(stat.find("bytes out")));
    long bytesOut = 0;
    out >> label >> in >> bytesOut;
    EXPECT_LT(bytesOut, static_cast<long>(r.echoed + 4000)) << stat;
  }

  EXPECT_EQ(run.ExitCode("CUELGA.TXT"), 0);
  EXPECT_EQ(WithoutCom1(run.File("S2.TXT")), WithoutCom1(run.File("S0.TXT")));
  EXPECT_TRUE(Has(run.File("NODRV.OUT"), "PKTGET: no packet driver found")) << run.File("NODRV.OUT");
  EXPECT_EQ(run.ExitCode("NODRV.RC"), 2);
  EXPECT_EQ(run.File("NOSTAT.OUT"), "PKTSTAT: no packet driver found at 0x66\r\n");
  EXPECT_EQ(run.ExitCode("NOSTAT.RC"), 2);
}

INSTANTIATE_TEST_SUITE_P(Faces, DosTcpClient,
                         testing::Values(Row{"ethernet", "no", nullptr, 16384, false, true},
                                         Row{"slip", "no", "SLIPPER.EXE", 16384, true, false, 12000},
                                         Row{"compressed_ethernet", "si", nullptr, 16384, true},
                                         Row{"compressed_slip", "si", "CSLIPPER.EXE", 65536}),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// In the block each needs it runs (a wrong command line: the usage, exit code 2); a paragraph
// short it says how much it needs and ends with 8, touching nothing outside its block.
TEST(DosTcpClientMemory, TooLittleMemorySaysTheNeed) {
  DosRunOrder order;
  order.name = "pktget-memory";
  order.copies = {"MEMHOLE.COM", ProgramDir() + "/PKTGET.COM=PKTGET.COM", ProgramDir() + "/PKTSTAT.COM=PKTSTAT.COM"};
  struct Case {
    const char* program;
    int less;
  } cases[] = {{"PKTGET", 0}, {"PKTGET", 1}, {"PKTSTAT", 0}, {"PKTSTAT", 1}};
  std::vector<long> need;
  for (const Case& c : cases) {
    const long end = LinkMapSymbol(ReadFile(ProgramDir() + "/" + c.program + ".COM.map"), "__memory_end");
    need.push_back(end);
    const std::string n = std::to_string(order.lines.size());
    order.lines.push_back("C:\\MEMHOLE.COM " + std::to_string((end + 15) / 16 - c.less) + " C:\\H" + n + ".TXT C:\\" +
                          c.program + ".COM x > C:\\M" + n + ".OUT");
  }
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].program + std::string(cases[i].less ? " short" : " in its block"));
    const std::string n = std::to_string(i), said = run.File("M" + n + ".OUT"), hole = run.File("H" + n + ".TXT");
    const std::string code = cases[i].less ? "8" : "2";
    EXPECT_TRUE(Has(hole, " exit " + code + " chain same above same")) << hole;
    if (cases[i].less)
      EXPECT_EQ(said, std::string(cases[i].program) + ": not enough memory, it needs " + std::to_string(need[i]) +
                          " bytes (" + std::to_string((need[i] + 15) / 16) + " paragraphs)\r\n");
    else
      EXPECT_TRUE(Has(said, std::string("usage: ") + cases[i].program)) << said;
  }
}

// Wrong command lines are refused (exit code 2) before a driver is looked for or a file touched,
// among them a FILE that is also the file to send, however it is written.
TEST(DosTcpClientCommandLine, WrongOnesRefusedWithNothingTouched) {
  DosRunOrder order;
  order.name = "pktget-command-line";
  order.copies = {ProgramDir() + "/PKTGET.COM=PKTGET.COM"};
  order.files["NOKEYS.TXT"] = "";
  order.files["X.DAT"] = "to send";
  struct Case {
    const char* args;
    const char* said;  // "": the usage
  } cases[] = {
      {"10.0.2.15 10.0.2.2 10.0.2.2:0 O.DAT", ""},
      {"10.0.2.15 10.0.2.2 10.0.2.2:65536 O.DAT", ""},
      {"10.0.2.15 10.0.2.2 10.0.2.2:4294967377 O.DAT", ""},
      {"10.0.2.15 10.0.2.2 10.0.2.2 O.DAT", ""},
      {"10.0.2.15 10.0.2.256 10.0.2.2:80 O.DAT", ""},
      {"10.0.2.15 10.0.2 10.0.2.2:80 O.DAT", ""},
      {"10.0.2.15.1 10.0.2.2 10.0.2.2:80 O.DAT", ""},
      {"10.0.2.15 10.0.2.2 10.0.2.2:80", ""},
      {"10.0.2.15 10.0.2.2 10.0.2.2:80 O.DAT send=", ""},
      {"10.0.2.15 10.0.2.2 10.0.2.2:80 O.DAT sent=X.DAT", ""},
      {"10.0.2.15 10.0.2.2 10.0.2.2:80 O.DAT send=X.DAT more", ""},
      {"10.0.2.15 10.0.2.2 10.0.2.2:80 X.DAT send=X.DAT", "PKTGET: X.DAT is the file to send: it would be overwritten\r\n"},
      {"10.0.2.15 10.0.2.2 10.0.2.2:80 c:\\x.dat send=.\\X.DAT",
       "PKTGET: c:\\x.dat is the file to send: it would be overwritten\r\n"},
      {"10.0.2.15 10.0.2.2 10.0.2.2:80 O.DAT send=X.DAT", "PKTGET: no packet driver found (software interrupts 60h to 80h)\r\n"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\C" + n + ".RC", "C:\\PKTGET.COM", cases[i].args) + " > C:\\C" + n +
                          ".OUT");
  }
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].args);
    const std::string n = std::to_string(i), said = run.File("C" + n + ".OUT");
    EXPECT_EQ(run.ExitCode("C" + n + ".RC"), 2);
    EXPECT_TRUE(Has(said, *cases[i].said ? cases[i].said : "usage: PKTGET")) << said;
  }
  EXPECT_EQ(run.File("X.DAT"), "to send");
  EXPECT_FALSE(run.Exists("O.DAT"));
}

// The example batch file stops after a dial that failed (here a settings file without a number):
// neither the ping, the fetch nor the hang-up runs.
TEST(DosOnlineBatch, StopsAfterAFailedDial) {
  DosRunOrder order;
  order.name = "online-nodial";
  order.copies = {"ZARNDIAL.COM", "CUELGA.COM", "ONLINE.BAT"};
  for (const char* p : {"TERMIN.COM", "PKTPING.COM", "PKTGET.COM", "PKTSTAT.COM"})
    order.copies.push_back(ProgramDir() + "/" + p + "=" + p);
  order.files["ZARNDIAL.CNF"] = "baudios=38400\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\n";
  order.files["NOKEYS.TXT"] = "";
  order.lines = {"C:\\KEYFEED.COM /S C:\\NOKEYS.TXT C:\\ONLINE.RC Z:\\COMMAND.COM /C C:\\ONLINE.BAT > C:\\ONLINE.OUT"};
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  EXPECT_EQ(run.ExitCode("ZARNDIAL.RC"), 4) << run.File("ZARNDIAL.RC");
  EXPECT_TRUE(Has(run.File("ONLINE.OUT"), "ZARNDIAL did not bring the link up")) << run.File("ONLINE.OUT");
  for (const char* p : {"PKTPING.RC", "PKTGET.RC", "PKTSTAT.RC", "CUELGA.RC"}) EXPECT_FALSE(run.Exists(p)) << p;
}

}  // namespace
