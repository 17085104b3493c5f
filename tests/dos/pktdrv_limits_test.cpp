// Our packet drivers and their two helpers in DOSBox where they must refuse: too small a block,
// and a command line they cannot serve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/dos/pack/linkmap.h"
#include "tests/dos/dosrun.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The bytes a program's block must hold: its memory as its link map gives it.
long NeededBytes(const std::string& file) { return LinkMapSymbol(ReadFile(ProgramDir() + "/" + file + ".map"), "__memory_end"); }

// Each program started by MEMHOLE.COM in a free block with memory right above it held: in the block
// it needs it runs (and ends on the missing port or driver, COM1 being off), one paragraph less
// and far less it says what it needs and ends with exit code 8; neither the memory arena nor the
// memory above its block changes.
TEST(DosPacketDriverMemory, TooSmallABlockIsRefusedBeforeAnythingOutsideIt) {
  struct Row {
    const char* file;
    const char* name;
    const char* tail;
    int farLess;            // paragraphs
    int exitWithEnough;
    const char* saysWithEnough;
  };
  const Row programs[] = {
      {"SLIPPER.EXE", "SLIPPER", "com1 vec=0x66", 600, 1, "SLIPPER: no serial port at 3F8, not installed"},
      {"CSLIPPER.EXE", "CSLIPPER", "com1 vec=0x66", 950, 1, "CSLIPPER: no serial port at 3F8, not installed"},
      {"TERMIN.COM", "TERMIN", "0x66", 250, 1, "No packet driver found at 0x66"},
      {"PKTPING.COM", "PKTPING", "10.0.2.15 10.0.2.2", 500, 2, "PKTPING: no packet driver found"},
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
    for (int paragraphs : {need, need - 1, row.farLess}) {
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

}  // namespace
