// Our packet drivers and their two helpers in DOSBox where they must refuse: too small a block,
// and a command line they cannot serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "machine/dos/pack/linkmap.h"
#include "tests/dos/dosrun.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The bytes a program's block must hold: its memory as its link map gives it.
long NeededBytes(const std::string& file) { return LinkMapSymbol(ReadFile(ProgramDir() + "/" + file + ".map"), "__memory_end"); }

// Each program started by MEMHOLE.COM in a free block with memory right above it held: in the block
// it needs it runs (and ends on the missing port or driver, COM1 being off); one paragraph less,
// and in the least block DOS loads it in, it says what it needs and ends with exit code 8. Neither
// the memory arena nor the memory above its block changes.
TEST(DosPacketDriverMemory, TooSmallABlockIsRefusedBeforeAnythingOutsideIt) {
  struct Row {
    const char* file;
    const char* name;
    const char* tail;
    int exitWithEnough;
    const char* saysWithEnough;
  };
  const Row programs[] = {
      {"SLIPPER.EXE", "SLIPPER", "com1 vec=0x66", 1, "SLIPPER: no serial port at 3F8, not installed"},
      {"CSLIPPER.EXE", "CSLIPPER", "com1 vec=0x66", 1, "CSLIPPER: no serial port at 3F8, not installed"},
      {"TERMIN.COM", "TERMIN", "0x66", 1, "No packet driver found at 0x66"},
      {"PKTPING.COM", "PKTPING", "10.0.2.15 10.0.2.2", 2, "PKTPING: no packet driver found"},
  };
  struct Case {
    const Row* row;
    int paragraphs;
    bool enough;
  };
  std::vector<Case> cases;
  DosRunOrder order;
  order.name = "pktdrv-memory";
  order.copies = {"PCSTATE.COM", "MEMHOLE.COM"};
  order.lines = {"C:\\PCSTATE.COM C:\\S0.TXT"};
  for (const Row& row : programs) {
    order.copies.push_back(ProgramDir() + "/" + row.file + "=" + row.file);
    const int need = static_cast<int>((NeededBytes(row.file) + 15) / 16);
    // Far less: the least block DOSBox loads a .COM in, its file and 32 paragraphs.
    const int least = static_cast<int>((std::filesystem::file_size(ProgramDir() + "/" + row.file) + 15) / 16 + 33);
    for (int paragraphs : {need, need - 1, least}) {
      const std::string n = std::to_string(cases.size());
      cases.push_back({&row, paragraphs, paragraphs == need});
      order.lines.push_back("C:\\MEMHOLE.COM " + std::to_string(paragraphs) + " C:\\H" + n + ".TXT C:\\" + row.file + " " +
                            row.tail + " > C:\\O" + n + ".TXT");
      order.lines.push_back("C:\\PCSTATE.COM C:\\S" + std::to_string(cases.size()) + ".TXT");
    }
  }
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string n = std::to_string(i);
    SCOPED_TRACE(std::string(c.row->name) + " in " + std::to_string(c.paragraphs) + " paragraphs");
    const long need = NeededBytes(c.row->file);
    const std::string exitCode = c.enough ? std::to_string(c.row->exitWithEnough) : "8";
    EXPECT_EQ(run.File("H" + n + ".TXT").substr(0, 64),
              "hole " + std::to_string(c.paragraphs) + " exit " + exitCode + " chain same above same\r\n")
        << run.File("H" + n + ".TXT");
    const std::string says = c.enough ? c.row->saysWithEnough
                                      : std::string(c.row->name) + ": not enough memory, it needs " + std::to_string(need) +
                                            " bytes (" + std::to_string((need + 15) / 16) + " paragraphs)\r\n";
    EXPECT_TRUE(Has(run.File("O" + n + ".TXT"), says)) << run.File("O" + n + ".TXT");
    EXPECT_EQ(run.File("S" + std::to_string(i + 1) + ".TXT"), run.File("S" + n + ".TXT"));
  }
}

// The dialer started in a hole that, once the call is up and it holds less of it, leaves enough
// for DOS to load CSLIPPER but not what CSLIPPER needs: the driver says what it needs and does
// not stay; the dialer says so and hangs up, and the memory arena is as before.
// (Memory above the hole is not compared: DOSBox's loader writes the first stack frame of each
// program the dialer starts at FFFEh of its segment, above its block, before its first instruction.)
TEST(DosPacketDriverMemory, DialerStartingADriverInTooSmallABlock) {
  DosRunOrder order;
  order.name = "pktdrv-memory-dialer";
  order.sim = true;
  order.scenario = "connect= 38400\naccount=demo:zarn\n";
  order.copies = {"ZARNDIAL.COM", "CUELGA.COM", "MEMHOLE.COM", ProgramDir() + "/TERMIN.COM=TERMIN.COM",
                  ProgramDir() + "/CSLIPPER.EXE=CSLIPPER.EXE"};
  order.files["ZARNDIAL.CNF"] = "baudios=38400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\ntiempo=300\r\ncslip=si\r\n";
  order.files["K.TXT"] = "zarn\\r";
  const std::string com = ProgramDir() + "/ZARNDIAL.COM", map = ReadFile(com + ".map");
  const long dialer = LinkMapSymbol(map, "__memory_end") + static_cast<long>(std::filesystem::file_size(com));
  // While the driver runs the dialer holds its memory up to the code it runs only before it
  // starts a program (lent to DOS with the interrupt stack);
  // what it leaves must be enough for DOS to load the driver (DOSBox: its file and 32 paragraphs)
  // and less than the driver needs: halfway between the two.
  const std::string driver = ProgramDir() + "/CSLIPPER.EXE";
  const long loads = (static_cast<long>(std::filesystem::file_size(driver)) + 15) / 16 + 33;
  const long needs = (NeededBytes("CSLIPPER.EXE") + 15) / 16;
  ASSERT_LT(loads + 40, needs) << "the driver's file is nearly all of its memory: no such block";
  const long held = (LinkMapSymbol(map, "__lent_start") + 15) / 16 + 1;
  const int hole = static_cast<int>(std::max((dialer + 15) / 16, held + (loads + needs) / 2));
  order.lines = {Fed("C:\\K.TXT", "C:\\DIAL.TXT", "C:\\MEMHOLE.COM", std::to_string(hole) + " C:\\H.TXT C:\\ZARNDIAL.COM") +
                 " > C:\\DIAL.OUT"};
  order.seconds = 90;
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");
  const std::string dial = run.File("DIAL.OUT");
  const std::string fate = "hole " + std::to_string(hole) + " exit 1 chain same";
  EXPECT_EQ(run.File("H.TXT").substr(0, fate.size()), fate) << run.File("H.TXT");
  EXPECT_TRUE(Has(dial, "CSLIPPER: not enough memory, it needs " + std::to_string(NeededBytes("CSLIPPER.EXE")) + " bytes"))
      << dial;
  EXPECT_TRUE(Has(run.Text(), "El packet driver no ha quedado residente")) << run.Text();
}

// What the drivers cannot serve, refused with a line that says why (exit code 1, nothing left
// resident): an IRQ the UART's interrupt never comes in at (COM1 is on IRQ 4; irq=2 is IRQ 9 on an
// AT), a vector a hardware interrupt or the expanded memory manager (DOSBox's) holds, and a UART
// another copy already serves, also behind a resident program hooked over it,
// which makes TERMIN say so (exit code 2). The usage texts fit the screen; /? asks for them (exit code 0).
TEST(DosPacketDriverRefusals, WhatCannotWorkIsRefusedAndSaid) {
  DosRunOrder order;
  order.name = "pktdrv-refusals";
  order.sim = true;
  order.copies = {"PCSTATE.COM", "HOOKVEC.COM"};
  for (const char* p : {"SLIPPER.EXE", "CSLIPPER.EXE", "TERMIN.COM", "PKTPING.COM"})
    order.copies.push_back(ProgramDir() + "/" + p + "=" + p);
  order.files["NOKEYS.TXT"] = "";
  struct Usage {
    const char* program;
    const char* tail;
    int exitCode;
  } usages[] = {{"SLIPPER.EXE", "/?", 0}, {"CSLIPPER.EXE", "com1 vec=0x66 ethernet", 1}, {"TERMIN.COM", "/?", 0},
                {"TERMIN.COM", "0x99", 3}, {"PKTPING.COM", "/?", 0}};
  for (size_t i = 0; i < std::size(usages); ++i) {
    const std::string n = std::to_string(i);
    order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\U" + n + ".RC", std::string("C:\\") + usages[i].program, usages[i].tail) +
                          " > C:\\U" + n + ".OUT");
  }
  const char* refusals[] = {"port=0x3F8 irq=3 vec=0x66", "port=0x3F8 irq=2 vec=0x66", "com1 vec=0x76", "com1 vec=0x67"};
  for (size_t i = 0; i < std::size(refusals); ++i) {
    const std::string n = std::to_string(i);
    order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\R" + n + ".RC", "C:\\SLIPPER.EXE", refusals[i]) + " > C:\\R" + n + ".OUT");
  }
  order.lines.push_back("C:\\PCSTATE.COM C:\\S0.TXT");
  order.lines.push_back("C:\\SLIPPER.EXE com1 vec=0x66 > C:\\FIRST.OUT");
  order.lines.push_back("C:\\PCSTATE.COM C:\\S1.TXT");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\SECOND.RC", "C:\\CSLIPPER.EXE", "com1 vec=0x68") + " > C:\\SECOND.OUT");
  order.lines.push_back("C:\\PCSTATE.COM C:\\S2.TXT");
  order.lines.push_back("C:\\HOOKVEC.COM 0x66");
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\HOOKED.RC", "C:\\TERMIN.COM", "0x66") + " > C:\\HOOKED.OUT");
  // The hook hides the driver from a look at the vector only: a second copy still sees it there.
  order.lines.push_back(Fed("C:\\NOKEYS.TXT", "C:\\BEHIND.RC", "C:\\CSLIPPER.EXE", "com1 vec=0x68") + " > C:\\BEHIND.OUT");
  order.lines.push_back("C:\\PCSTATE.COM C:\\S3.TXT");
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");

  for (size_t i = 0; i < std::size(usages); ++i) {
    const std::string n = std::to_string(i), text = run.File("U" + n + ".OUT");
    SCOPED_TRACE(std::string(usages[i].program) + " " + usages[i].tail);
    EXPECT_EQ(run.ExitCode("U" + n + ".RC"), usages[i].exitCode) << text;
    EXPECT_TRUE(Has(text, "usage: ")) << text;
    EXPECT_EQ(Has(text, "what is"), usages[i].exitCode == 1) << text;
    size_t longest = 0;
    for (size_t at = 0, end; at < text.size(); at = end + 2) {
      end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      longest = std::max(longest, end - at);
    }
    EXPECT_LT(longest, 80u) << text;
  }
  const char* refused[] = {"SLIPPER: 3F8 gives no interrupt on IRQ 3, not installed\r\n",
                           "SLIPPER: 3F8 gives no interrupt on IRQ 9, not installed\r\n",
                           "SLIPPER: 0x76 is the interrupt of IRQ 14, not installed\r\n",
                           "SLIPPER: 0x67 is the expanded memory manager's interrupt, not installed\r\n"};
  for (size_t i = 0; i < std::size(refusals); ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(run.File("R" + n + ".OUT"), refused[i]);
    EXPECT_EQ(run.ExitCode("R" + n + ".RC"), 1);
  }
  EXPECT_EQ(run.File("S0.TXT").find("SLIPPER"), std::string::npos) << run.File("S0.TXT");
  EXPECT_TRUE(Has(run.File("FIRST.OUT"), "SLIPPER packet driver at 0x66: SLIP (class 6)")) << run.File("FIRST.OUT");
  EXPECT_EQ(run.File("SECOND.OUT"), "CSLIPPER: the packet driver at 0x66 already serves 3F8 or IRQ 4, not installed\r\n");
  EXPECT_EQ(run.ExitCode("SECOND.RC"), 1);
  EXPECT_EQ(run.File("S2.TXT"), run.File("S1.TXT"));
  const std::string hooked = run.File("HOOKED.OUT");
  EXPECT_TRUE(Has(hooked, "0x66 is hooked by a program at ")) << hooked;
  EXPECT_TRUE(Has(hooked, " over the packet driver at ")) << hooked;
  EXPECT_TRUE(Has(hooked, "still resident")) << hooked;
  EXPECT_EQ(run.ExitCode("HOOKED.RC"), 2) << hooked;
  EXPECT_EQ(run.File("BEHIND.OUT"), "CSLIPPER: the packet driver at 0x66 already serves 3F8 or IRQ 4, not installed\r\n");
  EXPECT_EQ(run.ExitCode("BEHIND.RC"), 1);
  const std::string hookedState = run.File("S3.TXT");
  EXPECT_EQ(hookedState.find("CSLIPPER"), std::string::npos) << hookedState;
}

}  // namespace
