// Files, the current directory as a DOS path, and starting programs (with the stand-ins).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/host/dos/dospath.h"
#include "machine/host/host.h"
#include "machine/machine.h"
#include "tests/support/temp_dir.h"

namespace {

std::string CurrentDirectory(uint16_t capacity = 256) {
  char directory[256];
  QueryCurrentDirectory(directory, capacity);
  return directory;
}

ProgramRun Start(const std::string& path, const std::string& tail) {
  return RunProgram(path.c_str(), reinterpret_cast<const uint8_t*>(tail.data()), static_cast<uint8_t>(tail.size()));
}

void Write(const std::string& text) {
  for (unsigned char c : text) ConsoleWriteChar(c);
}

class DosServices : public ::testing::Test {
 protected:
  void SetUp() override { HostReset(); }
  // The DOS path of `name` in the test's folder.
  std::string Dos(const std::string& name) const { return DosPathFromHost(dir.path().string()) + "\\" + name; }
  void Install(const char* built, const std::string& name) const {
    std::filesystem::copy_file(built, dir.path() / name);
  }
  TempDir dir;
};

TEST(DosPaths, HostAndDosPathsMapBothWays) {
  struct Case {
    std::string host, dos;
  } cases[] = {{"/", "C:\\"}, {"/home/u/net", "C:\\home\\u\\net"}, {"/tmp", "C:\\tmp"}};
  for (const Case& c : cases) {
    EXPECT_EQ(DosPathFromHost(c.host), c.dos);
    EXPECT_EQ(HostPathFromDos(c.dos), c.host);
  }
  EXPECT_EQ(HostPathFromDos("C:\\NET\\termin.com"), "/NET/termin.com");
  EXPECT_EQ(HostPathFromDos("termin.com"), "termin.com");
}

TEST_F(DosServices, CurrentDirectoryIsAPathOnDriveC) {
  std::string expected = "C:" + dir.path().string();
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(CurrentDirectory(), expected);
  EXPECT_EQ(CurrentDirectory(5), expected.substr(0, 4));  // cut to fit, still NUL-ended
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(CurrentDirectory(), "C:\\");
}

TEST_F(DosServices, FilesAreFoundWhateverTheCaseOfTheirName) {
  FileHandle out = FileCreate("Cuelga.CNF");
  ASSERT_NE(out, kNoFile);
  EXPECT_TRUE(FileWrite(out, reinterpret_cast<const uint8_t*>("puerta=2\r\n"), 10));
  EXPECT_TRUE(FileClose(out));

  FileHandle in = FileOpenRead("cuelga.cnf");
  ASSERT_NE(in, kNoFile);
  uint8_t buffer[64];
  EXPECT_EQ(FileRead(in, buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "puerta=2\r\n");
  EXPECT_EQ(FileRead(in, buffer, sizeof buffer), 0);
  EXPECT_TRUE(FileClose(in));

  // Created again under another case, it is the same file that is replaced.
  out = FileCreate("CUELGA.cnf");
  EXPECT_TRUE(FileWrite(out, reinterpret_cast<const uint8_t*>("x"), 1));
  EXPECT_TRUE(FileClose(out));
  EXPECT_EQ(dir.Read("Cuelga.CNF"), "x");
  EXPECT_FALSE(dir.Exists("CUELGA.cnf"));
}

TEST_F(DosServices, FailingFileOperationsGiveTheirFailureValue) {
  uint8_t buffer[4] = {};
  EXPECT_EQ(FileOpenRead("missing.cnf"), kNoFile);
  EXPECT_EQ(FileCreate("nodir/x.cnf"), kNoFile);
  EXPECT_EQ(FileRead(kNoFile, buffer, 4), -1);
  EXPECT_FALSE(FileWrite(kNoFile, buffer, 4));
  EXPECT_FALSE(FileClose(kNoFile));
  dir.Write("ro.cnf", "abc");
  FileHandle in = FileOpenRead("RO.CNF");
  ASSERT_NE(in, kNoFile);
  EXPECT_FALSE(FileWrite(in, buffer, 1));  // opened for reading only
  EXPECT_TRUE(FileClose(in));
}

TEST_F(DosServices, RefusedStartsGiveDosErrors) {
  Install(STANDIN_TERMIN, "TERMIN.COM");
  dir.Write("plain.exe", "not a program\r\n");
  chmod((dir.path() / "plain.exe").c_str(), 0755);
  dir.Write("noexec.com", "\x7f" "ELF");
  chmod((dir.path() / "noexec.com").c_str(), 0644);
  std::filesystem::create_directory(dir.path() / "sub");
  struct Case {
    std::string path;
    uint16_t dosError;
  } cases[] = {
      {Dos("termin.com"), 0},          {Dos("missing.exe"), 2},     {Dos("nodir\\termin.com"), 3},
      {Dos("TERMIN.COM\\x.exe"), 3},   {Dos("noexec.com"), 5},      {Dos("sub"), 5},
      {Dos("plain.exe"), 11},
  };
  for (const Case& c : cases) {
    ProgramRun run = Start(c.path, " 0x66");
    EXPECT_EQ(run.dosError, c.dosError) << c.path;
    EXPECT_FALSE(run.resident) << c.path;
  }
  EXPECT_EQ(dir.Read("standins.log"), "termin.com: 0x66\n");
}

TEST_F(DosServices, StandInsLogTheirTailAndStayResident) {
  Install(STANDIN_TERMIN, "termin.com");
  Install(STANDIN_SLIPPER, "SLIPPER.EXE");
  Install(STANDIN_CSLIPPER, "cslipper.exe");
  struct Step {
    std::string program, tail;
    bool fail, resident, marker;
  } steps[] = {
      {"termin.com", " 0x66", false, false, false},
      {"slipper.exe", "com1 vec=0x66 baud=2400 ether", false, true, true},
      {"termin.com", " 0x66", false, false, false},
      {"cslipper.exe", "com2 vec=0x66 baud=19200 ether", false, true, true},
      {"slipper.exe", "com1 vec=0x66 baud=2400 ether", true, false, true},
  };
  std::string log;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.program + (s.fail ? " failing" : ""));
    if (s.fail) setenv("STANDIN_FAIL", "1", 1);
    ProgramRun run = Start(Dos(s.program), s.tail);
    unsetenv("STANDIN_FAIL");
    EXPECT_EQ(run.dosError, 0);
    EXPECT_EQ(run.resident, s.resident);
    EXPECT_EQ(dir.Exists("pktdrv.res"), s.marker);
    log += s.program + ": " + s.tail.substr(s.tail[0] == ' ') + "\n";
  }
  EXPECT_EQ(dir.Read("standins.log"), log);
  EXPECT_EQ(dir.Read("pktdrv.res"), "cslipper.exe\n");
}

TEST_F(DosServices, ProgramOutputGoesOntoTheScreenAtTheCursor) {
  Install(STANDIN_TERMIN, "termin.com");
  const std::string line = "No packet driver found at 0x66";
  ConsoleWindow(1, 12, 80, 24);
  ConsoleBackground(1);
  ConsoleClear();
  ConsoleGotoXY(4, 3);
  EXPECT_EQ(Start(Dos("termin.com"), " 0x66").dosError, 0);
  EXPECT_EQ(HostScreenRow(14).substr(3, line.size() + 1), line + " ");
  EXPECT_EQ(HostScreenCell(4, 14).attr, 0x17);  // the teletype keeps the cells' colours
  EXPECT_EQ(ConsoleWhereX(), 1);                // the console goes on below the program's line
  EXPECT_EQ(ConsoleWhereY(), 4);
  EXPECT_EQ(HostConsoleLog(), line + "\n");

  // On the last row the whole screen scrolls, whatever the window.
  HostReset();
  Write("top\r\nsecond");
  ConsoleWindow(1, 25, 80, 25);
  EXPECT_EQ(Start(Dos("termin.com"), " 0x66").dosError, 0);
  EXPECT_EQ(HostScreenRow(1).substr(0, 7), "second ");
  EXPECT_EQ(HostScreenRow(24).substr(0, line.size()), line);
  EXPECT_EQ(HostScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(HostCursorY(), 25);
}

// A program started with the cursor on the window's last rows: the window scrolls first, so that
// the program's lines land inside it on its colour and the screen above it does not move.
TEST_F(DosServices, AProgramStartedAtTheWindowsBottomGetsRowsInsideIt) {
  Install(STANDIN_TERMIN, "termin.com");
  const std::string line = "No packet driver found at 0x66";
  Write("above");
  ConsoleWindow(1, 12, 80, 24);
  ConsoleBackground(1);
  ConsoleClear();
  for (int i = 1; i <= 12; ++i) Write("line " + std::to_string(i) + "\r\n");
  ASSERT_EQ(ConsoleWhereY(), 13);  // the window's last row
  EXPECT_EQ(Start(Dos("termin.com"), " 0x66").dosError, 0);
  const int landed = 24 - (kProgramRows - 1);
  EXPECT_EQ(HostScreenRow(landed - 1).substr(0, 8), "line 12 ");
  EXPECT_EQ(HostScreenRow(landed).substr(0, line.size() + 1), line + " ");
  for (int x : {1, 40, 80}) EXPECT_EQ(HostScreenCell(x, landed).attr, 0x17) << x;
  EXPECT_EQ(HostScreenRow(1).substr(0, 6), "above ");
  EXPECT_EQ(HostScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(ConsoleWhereY(), landed - 11 + 1);  // the console goes on below the program's line
}

std::vector<bool> oursAtEachStep;
bool OursNow() {
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
}
uint8_t SwapsTwice() {
  oursAtEachStep.push_back(OursNow());
  SwapRuntimeVectors();
  oursAtEachStep.push_back(OursNow());
  SwapRuntimeVectors();
  oursAtEachStep.push_back(OursNow());
  return 0;
}

TEST_F(DosServices, SwapRuntimeVectorsHandsTheBreakSignalsBackAndTakesThemAgain) {
  EXPECT_EQ(HostRun(SwapsTwice), 0);
  EXPECT_EQ(oursAtEachStep, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(OursNow());
}

}  // namespace
