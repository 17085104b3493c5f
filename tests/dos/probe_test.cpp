// The DOS run time and seam, through the probe program and the stand-ins, in DOSBox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/dos/dosrun.h"

namespace {

DosRunResult RunProbe(const std::string& name, const std::string& args, const std::string& keys = "",
                      std::vector<std::string> extra = {}) {
  DosRunOrder order;
  order.name = name;
  order.copies = {"PROBE.COM"};
  order.copies.insert(order.copies.end(), extra.begin(), extra.end());
  order.files["K.TXT"] = keys;
  order.lines = {"C:\\VECPROBE.COM C:\\BEFORE.TXT", Fed("C:\\K.TXT", "C:\\R.TXT", "C:\\PROBE.COM", args),
                "C:\\VECPROBE.COM C:\\AFTER.TXT"};
  DosRunResult run = RunInDosBox(order);
  EXPECT_EQ(run.status, 0) << run.File("runner.out") << run.File("dosbox.log");
  return run;
}

// The ways a program ends: each runs the exit chain (the second procedure puts the first back),
// reports run-time errors, and leaves the vectors and the interrupt mask as it found them.
struct Ending {
  const char* args;
  const char* keys;
  int exitCode;
  const char* text;  // what the screen shows, in order
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.args; }

class ProbeEnding : public testing::TestWithParam<Ending> {};

TEST_P(ProbeEnding, RunsTheExitChainAndRestoresTheMachine) {
  const Ending& e = GetParam();
  DosRunResult run = RunProbe(std::string("end-") + e.args, e.args, e.keys);
  EXPECT_EQ(run.ExitCode("R.TXT"), e.exitCode) << run.File("R.TXT");
  EXPECT_NE(run.Text().find(e.text), std::string::npos) << run.Text();
  EXPECT_EQ(run.File("AFTER.TXT"), run.File("BEFORE.TXT"));
  EXPECT_FALSE(run.File("BEFORE.TXT").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dos, ProbeEnding,
    testing::Values(Ending{"halt", "", 7, "second exit procedure\nfirst exit procedure\n"},
                    Ending{"error", "", 101, "Runtime error 101\nsecond exit procedure\nfirst exit procedure\n"},
                    Ending{"divide", "", 200, "Runtime error 200\nsecond exit procedure\nfirst exit procedure\n"},
                    Ending{"poll", "{10}\\B", 255, "second exit procedure\nfirst exit procedure\n"},
                    Ending{"read", "{10}\\B", 255, "second exit procedure\nfirst exit procedure\n"}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.args); });

TEST(DosProbe, KeysArriveOnlyWhenReadUnlessTimed) {
  // Keys read through INT 16h: a typed-when-asked key is never pending before the read; an
  // extended key reads as 0 and its scan code; a timed key becomes pending on its own.
  DosRunResult run = RunProbe("keys", "keys", "ab\\x3B00q{3}x");
  EXPECT_EQ(run.ExitCode("R.TXT"), 0);
  EXPECT_EQ(run.Row(1), "pending 0 keys 61 62 00 3B 71 then 78") << run.Text();
}

TEST(DosProbe, FilesAreBytesThroughHandles) {
  DosRunResult run = RunProbe("files", "files");
  EXPECT_EQ(run.Row(1), "written read 7 then 0 closed missing refused [hello]") << run.Text();
  EXPECT_EQ(run.File("T.TXT"), "hello\r\n");
}

TEST(DosProbe, CurrentDirectoryAndTail) {
  DosRunOrder order;
  order.name = "dir";
  order.copies = {"PROBE.COM"};
  order.files["K.TXT"] = "";
  order.files["SUB/DEEP/KEEP.TXT"] = "";
  order.lines = {Fed("C:\\K.TXT", "C:\\R1.TXT", "C:\\PROBE.COM", "dir  two  blanks"), "cd SUB\\DEEP",
                Fed("C:\\K.TXT", "C:\\R2.TXT", "C:\\PROBE.COM", "dir")};
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Row(1), "dir [C:\\] tail [ dir  two  blanks]") << run.Text();
  EXPECT_EQ(run.Row(2), "dir [C:\\SUB\\DEEP] tail [ dir]") << run.Text();
}

TEST(DosProbe, StartsProgramsAndSeesThemStayResident) {
  // The stand-in driver stays resident and logs its tail; the stand-in terminator finds nothing
  // first, then removes it and puts the vector back. All with the run time's vectors swapped out.
  // With the driver right above, a handler runs on the main stack (its own was lent for the start);
  // once the driver is gone, the next start gives it back.
  DosRunResult run = RunProbe("run", "run", "", {"TERMIN.COM", "PKTDRV.COM=SLIPPER.EXE"});
  // What a started program prints shows below its name; the console's cursor follows it.
  EXPECT_EQ(run.Text().substr(0, run.Text().find("\n\n")),
            "C:\\NOSUCH.COM\n"
            "error 2 ended\n"
            "C:\\TERMIN.COM\n"
            "No packet driver found at 0x66\n"
            "error 0 ended\n"
            "C:\\SLIPPER.EXE\n"
            "slipper.exe packet driver installed: com2 vec=0x66 baud=19200 ether\n"
            "error 0 resident\n"
            "handler on the main stack\n"
            "C:\\TERMIN.COM\n"
            "Packet driver slipper.exe at 0x66 removed\n"
            "error 0 ended\n"
            "C:\\VECPROBE.COM\n"
            "error 0 ended\n"
            "handler on its own stack")
      << run.Text();
  // With the run time's vectors handed back, a started program finds those of before the probe.
  EXPECT_EQ(run.File("DURING.TXT"), run.File("BEFORE.TXT"));
  EXPECT_NE(run.File("SLIPPER.LOG").find("tail=[com2 vec=0x66 baud=19200 ether]"), std::string::npos)
      << run.File("SLIPPER.LOG");
  std::string termin = run.File("TERMIN.LOG");
  EXPECT_NE(termin.find("termin 0x66: no packet driver\r\ntermin 0x66: driver at "), std::string::npos) << termin;
  EXPECT_NE(termin.find("info ok, terminated, vector back to F000:1060, freed"), std::string::npos) << termin;
  EXPECT_EQ(run.File("AFTER.TXT"), run.File("BEFORE.TXT"));
}

// Channel 0 of the timer as DOSBox's BIOS leaves it (mode 3, its count falling by two each input
// clock) and as other BIOSes do (mode 2, by one): PITMODE.COM sets the mode before the probe and
// puts mode 3 back after it.
class ProbeTimer : public testing::TestWithParam<int> {};

TEST_P(ProbeTimer, ReceiveTimeOutsAndDelaysFollowTheTimer) {
  // 65535 polls last about 300 ms (5.5 ticks) and Delay(1000) about 18 ticks, measured on the
  // emulated BIOS clock, at a speed far above a 386's.
  const int mode = GetParam();
  DosRunOrder order;
  order.name = "pace-mode" + std::to_string(mode);
  order.copies = {"PROBE.COM", "PITMODE.COM"};
  order.files["K.TXT"] = "";
  order.lines = {"C:\\PITMODE.COM " + std::to_string(mode) + " C:\\PIT.TXT", Fed("C:\\K.TXT", "C:\\R.TXT", "C:\\PROBE.COM", "pace"),
                 "C:\\PITMODE.COM 3 C:\\BACK.TXT"};
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  const std::string status = mode == 2 ? "34" : "36";
  EXPECT_EQ(run.File("PIT.TXT"), "status 36 then " + status + "\r\n");
  EXPECT_EQ(run.File("BACK.TXT"), "status " + status + " then 36\r\n");
  int a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(std::sscanf(run.Row(1).c_str(), "time-outs %d %d %d delay %d", &a, &b, &c, &d), 4) << run.Text();
  for (int ticks : {a, b, c}) {
    EXPECT_GE(ticks, 5);
    EXPECT_LE(ticks, 7);
  }
  EXPECT_GE(d, 17);
  EXPECT_LE(d, 20);
  // The mode from the read-back status, and the same from the measurement that stands in for it
  // where the status names neither mode.
  const std::string shift = mode == 2 ? "1" : "0";
  EXPECT_EQ(run.Row(2), "timer status " + status + " shift " + shift + " calibrated " + shift) << run.Text();
}

INSTANTIATE_TEST_SUITE_P(Dos, ProbeTimer, testing::Values(3, 2),
                         [](const testing::TestParamInfo<int>& info) { return "mode" + std::to_string(info.param); });

TEST(DosProbe, ConsoleMatchesTheHostMachineCellByCell) {
  DosRunResult run = RunProbe("screen", "screen");
  std::string hostScreen = run.dir + "/host-screen.txt";
  std::string command = "ZARNPC_SCREEN='" + hostScreen + "' '" + HostProbe() + "' screen < /dev/null > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(hostScreen);
  std::stringstream host;
  host << in.rdbuf();
  EXPECT_EQ(run.screenText, host.str());
}

}  // namespace
