// The DOSBox runner itself: its time limit holds against a DOS program that never gives the
// processor back, and a run's folder may have blanks in its path.
#include <gtest/gtest.h>

#include "tests/dos/dosrun.h"

namespace {

TEST(DosRunner, TheTimeLimitEndsARunThatNeverYields) {
  DosRunOrder order;
  order.name = "runner-spin";
  order.files["SPIN.COM"] = "\xFA\xEB\xFE";  // cli, jmp $
  order.lines = {"C:\\SPIN.COM"};
  order.seconds = 3;
  DosRunResult run = RunInDosBox(order);
  EXPECT_EQ(run.status, 124) << run.File("runner.out");
}

// The simulator's log and scenario lie in the run's folder, here one whose path has a blank.
TEST(DosRunner, AFolderWithABlankInItsPath) {
  DosRunOrder order;
  order.name = "runner blank/cuelga";
  order.sim = true;
  order.scenario = "echo=no\n";  // its file in the folder too
  order.copies = {"CUELGA.COM", "TERMIN.COM"};
  order.files["CUELGA.CNF"] = "baudios=2400\r\npuerta=com1\r\ntiempo=300\r\n";
  order.files["K.TXT"] = "";
  order.lines = {Fed("C:\\K.TXT", "C:\\CUELGA.TXT", "C:\\CUELGA.COM")};
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out") << run.File("peer.out");
  EXPECT_EQ(run.ExitCode("CUELGA.TXT"), 0) << run.Text();
  std::string log = run.File("sim.log");
  EXPECT_NE(log.find("command \"at h0\""), std::string::npos) << log;
}

}  // namespace
