// Every way ZARNDIAL.COM and CUELGA.COM end in DOSBox, and the PC each leaves: PCSTATE.COM runs
// before the first program of a session and after each one, and records the vectors, the 8259's
// mask and in-service bits, the BIOS break flag, the UARTs' IER, LCR and MCR, and the memory arena. Each way is
// checked against the record taken just before it; a row that repeats an earlier one must end
// the same way, leave the same screen below the modem pane and the same record.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine/dos/pack/linkmap.h"
#include "tests/dos/dosrun.h"

namespace {

// How DTR (and RTS with it) must be left on the program's port.
enum class Dtr { kUntouched, kRaised, kDropped };

// What the program's run leaves of memory and of the packet driver's vector 66h.
enum class Memory {
  kAsBefore,     // everything it held is free again
  kDriverStays,  // the driver it started holds its block and 66h; nothing of the program remains
  kAsAtStart,    // the driver is gone too: as at the session's start
};

struct Way {
  const char* what;
  const char* program;  // ZARNDIAL or CUELGA
  const char* args;
  const char* keys;     // in the key feeder's notation
  int exitCode;
  Dtr dtr;
  Memory memory;
  const char* shown;    // a line of the final screen
  int sameAs = -1;      // the earlier row this one repeats
  const char* settings = nullptr;  // the program's settings file for this run only
  std::vector<std::string> setUp = {}, tearDown = {};  // batch lines around the run
};

struct Session {
  const char* name;
  int port;
  const char* scenario;
  std::vector<Way> ways;
  bool hangUpSettings = false;  // start with the "cuelga.cnf" a dial leaves
};
void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

// ---- The probe's record ------------------------------------------------------------------------

struct Record {
  std::map<std::string, std::string> values;  // "vector 0C" -> "F000:1060", "com1" -> "ier .."
  std::vector<std::string> arena;             // "mcb SEG size N owner NAME"
  std::string text;

  std::string operator[](const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? "(none)" : it->second;
  }
  bool Owns(const std::string& name) const {
    for (const std::string& block : arena)
      if (block.size() > name.size() && block.compare(block.size() - name.size(), name.size(), name) == 0 &&
          block[block.size() - name.size() - 1] == ' ')
        return true;
    return false;
  }
};

Record ReadRecord(const std::string& text) {
  Record r;
  r.text = text;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("mcb ", 0) == 0) {
      r.arena.push_back(line);
      continue;
    }
    size_t key = line.find(' ');
    if (line.rfind("vector ", 0) == 0) key = line.find(' ', key + 1);
    if (key != std::string::npos) r.values[line.substr(0, key)] = line.substr(key + 1);
  }
  return r;
}

// A UART's register from a record's "ier XX lcr XX mcr XX".
int Register(const Record& r, const std::string& com, const std::string& name) {
  std::string line = r[com];
  size_t at = line.find(name + " ");
  return at == std::string::npos ? -1 : std::stoi(line.substr(at + name.size() + 1, 2), nullptr, 16);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The screen's rows (without the colours) from the separator below the modem pane down, or all of
// them when there are no panes or `fromSeparator` is false.
std::string BelowModemPane(const std::string& screenFile, bool fromSeparator = true) {
  std::istringstream in(screenFile);
  std::vector<std::string> rows;
  std::string line;
  while (rows.size() < 25 && std::getline(in, line)) rows.push_back(line);
  size_t from = fromSeparator && rows.size() > 10 && rows[10].rfind("═", 0) == 0 ? 10 : 0;
  std::string text;
  for (size_t i = from; i < rows.size(); ++i) text += rows[i] + "\n";
  return text;
}

// ---- The sessions -----------------------------------------------------------------------------

std::string Settings(int port) {
  return "baudios=2400\r\nnumero=5551234\r\npuerta=com" + std::to_string(port) +
         "\r\nusuario=demo\r\ntiempo=300\r\ncslip=no\r\n";
}

// The dialer's settings without port and speed, for a row to add a faulty one.
#define DIAL_SETTINGS "numero=5551234\r\nusuario=demo\r\ntiempo=300\r\n"
const char kUsage[] = "No se admiten argumentos";
const char kLaunched[] = "---Lanzado el SLIP";
const char kHungUp[] = "---Colgado el teléfono";
const char kOffHook[] = "***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado";

// Dial, hang up, and both once more: the driver holds its memory only between the two.
std::vector<Way> DialAndHangUpTwice() {
  return {
      {"dialled: the call and the driver stay", "ZARNDIAL", "", "zarn\\r", 0, Dtr::kRaised, Memory::kDriverStays,
       kLaunched},
      {"hung up: DTR dropped, driver removed", "CUELGA", "", "", 0, Dtr::kDropped, Memory::kAsAtStart, kHungUp},
      {"dialled again", "ZARNDIAL", "", "zarn\\r", 0, Dtr::kRaised, Memory::kDriverStays, kLaunched, 0},
      {"hung up again", "CUELGA", "", "", 0, Dtr::kDropped, Memory::kAsAtStart, kHungUp, 1},
  };
}

const Session kSessions[] = {
    {"cycle", 1, "", DialAndHangUpTwice()},
    {"cycle_com2", 2, "", DialAndHangUpTwice()},
    {"settings", 1, "",
     {
         {"dialer usage text", "ZARNDIAL", "x", "", 0, Dtr::kUntouched, Memory::kAsBefore, kUsage},
         {"dialer usage text again", "ZARNDIAL", "x", "", 0, Dtr::kUntouched, Memory::kAsBefore, kUsage, 0},
         {"cuelga usage text", "CUELGA", "/?", "", 0, Dtr::kUntouched, Memory::kAsBefore, kUsage},
         {"cuelga usage text again", "CUELGA", "/?", "", 0, Dtr::kUntouched, Memory::kAsBefore, kUsage, 2},
         {"no cuelga.cnf", "CUELGA", "", "", 4, Dtr::kUntouched, Memory::kAsBefore, "** Imposible abrir cuelga.cnf"},
         {"no cuelga.cnf again", "CUELGA", "", "", 4, Dtr::kUntouched, Memory::kAsBefore,
          "** Imposible abrir cuelga.cnf", 4},
         {"no zarndial.cnf", "ZARNDIAL", "", "", 4, Dtr::kUntouched, Memory::kAsBefore,
          "** Imposible abrir zarndial.cnf", -1, nullptr, {"ren ZARNDIAL.CNF ZARNDIAL.OFF"}},
         {"no zarndial.cnf again", "ZARNDIAL", "", "", 4, Dtr::kUntouched, Memory::kAsBefore,
          "** Imposible abrir zarndial.cnf", 6, nullptr, {}, {"ren ZARNDIAL.OFF ZARNDIAL.CNF"}},
         {"dialer: bad speed", "ZARNDIAL", "", "", 1, Dtr::kUntouched, Memory::kAsBefore,
          "** baudios=1234 no especifica una velocidad correcta", -1, DIAL_SETTINGS "baudios=1234\r\n"},
         {"dialer: port not a number", "ZARNDIAL", "", "", 2, Dtr::kUntouched, Memory::kAsBefore,
          "** Numero de puerta ilegal", -1, DIAL_SETTINGS "puerta=comx\r\n"},
         {"dialer: port 5", "ZARNDIAL", "", "", 3, Dtr::kUntouched, Memory::kAsBefore,
          "** Las puertas solo pueden com1, com2, com3 o com4", -1, DIAL_SETTINGS "puerta=com5\r\n"},
         {"cuelga: bad speed", "CUELGA", "", "", 1, Dtr::kUntouched, Memory::kAsBefore,
          "** baudios=1234 no especifica una velocidad correcta", -1, "baudios=1234\r\n"},
         {"cuelga: port not a number", "CUELGA", "", "", 2, Dtr::kUntouched, Memory::kAsBefore,
          "** Las puertas solo pueden ser la 1 o la 2", -1, "puerta=comx\r\n"},
         {"cuelga: time not positive", "CUELGA", "", "", 3, Dtr::kUntouched, Memory::kAsBefore,
          "** !El tiempo debe de ser positivo!", -1, "tiempo=0\r\n"},
         {"cuelga.cnf cannot be created", "ZARNDIAL", "", "", 102, Dtr::kRaised, Memory::kAsBefore,
          "Runtime error 102", -1, nullptr, {"md CUELGA.CNF"}},
         {"cuelga.cnf cannot be created again", "ZARNDIAL", "", "", 102, Dtr::kRaised, Memory::kAsBefore,
          "Runtime error 102", 14},
         // DOS refuses to open a folder as a file: to cuelga it is missing.
         {"cuelga.cnf a folder", "CUELGA", "", "", 4, Dtr::kUntouched, Memory::kAsBefore,
          "** Imposible abrir cuelga.cnf", -1, nullptr, {}, {"rd CUELGA.CNF"}},
     }},
    {"failed", 1, "",
     {
         {"wrong passwords: hung up", "ZARNDIAL", "", "uno\\rdos\\rtres\\r", 1, Dtr::kDropped, Memory::kAsBefore,
          kHungUp},
         {"wrong passwords again", "ZARNDIAL", "", "uno\\rdos\\rtres\\r", 1, Dtr::kDropped, Memory::kAsBefore,
          kHungUp, 0},
     }},
    // The break comes while the dialer waits for the modem to connect (the dial takes 8 s);
    // cuelga then hangs the half-made call up (with no driver there is nothing to remove).
    {"break_dialling", 1, "dial_ms=8000\n",
     {
         {"Ctrl-Break while dialling", "ZARNDIAL", "", "{60}\\B", 255, Dtr::kRaised, Memory::kAsBefore,
          "---Llamando al servidor"},
         {"hang-up after the break", "CUELGA", "", "", 0, Dtr::kDropped, Memory::kAsBefore, kHungUp},
         {"Ctrl-Break while dialling again", "ZARNDIAL", "", "{60}\\B", 255, Dtr::kRaised, Memory::kAsBefore,
          "---Llamando al servidor", 0},
         {"hang-up after the break again", "CUELGA", "", "", 0, Dtr::kDropped, Memory::kAsBefore, kHungUp, 1},
     }},
    {"break_password", 1, "",
     {
         {"Ctrl-Break at the password", "ZARNDIAL", "", "\\B", 255, Dtr::kRaised, Memory::kAsBefore,
          "...(Por favor) Palabra de paso de demo:"},
         {"hang-up after the break", "CUELGA", "", "", 0, Dtr::kDropped, Memory::kAsBefore, kHungUp},
         {"Ctrl-Break at the password again", "ZARNDIAL", "", "\\B", 255, Dtr::kRaised, Memory::kAsBefore,
          "...(Por favor) Palabra de paso de demo:", 0},
     }},
    // With no "tiempo=" line the dialer writes tiempo=200 for cuelga, whose waits must still outlast
    // the modem's guard time around "+++".
    {"default_time", 1, "",
     {
         {"dialled with the default time-out", "ZARNDIAL", "", "zarn\\r", 0, Dtr::kRaised, Memory::kDriverStays,
          kLaunched, -1, "baudios=2400\r\nnumero=5551234\r\npuerta=com1\r\nusuario=demo\r\n"},
         {"hung up with the tiempo=200 it wrote", "CUELGA", "", "", 0, Dtr::kDropped, Memory::kAsAtStart, kHungUp},
     }},
    {"dead_dialer", 1, "dead=yes\n",
     {
         {"no answer: no call, no hang-up", "ZARNDIAL", "", "", 1, Dtr::kRaised, Memory::kAsBefore,
          "***Imposible establecer la conexion con el servidor SLIP"},
     }},
    {"dead_cuelga", 1, "dead=yes\n",
     {
         {"dead modem: DTR stays raised", "CUELGA", "", "", 1, Dtr::kRaised, Memory::kAsBefore, kOffHook},
         {"Ctrl-Break while cuelga waits", "CUELGA", "", "{20}\\B", 255, Dtr::kRaised, Memory::kAsBefore,
          "---Colgando el telefono (activando modem)"},
         {"dead modem again", "CUELGA", "", "", 1, Dtr::kRaised, Memory::kAsBefore, kOffHook, 0},
         {"Ctrl-Break while cuelga waits again", "CUELGA", "", "{20}\\B", 255, Dtr::kRaised, Memory::kAsBefore,
          "---Colgando el telefono (activando modem)", 1},
     },
     true},
};

// ---- The check ----------------------------------------------------------------------------------

class DosExitPaths : public testing::TestWithParam<Session> {};

TEST_P(DosExitPaths, LeaveThePcAsTheWayOutDocuments) {
  const Session& s = GetParam();
  DosRunOrder order;
  order.name = std::string("exit-") + s.name;
  order.sim = true;
  order.simPort = s.port;
  order.scenario = s.scenario;
  order.copies = {"ZARNDIAL.COM", "CUELGA.COM", "TERMIN.COM", "PKTDRV.COM=SLIPPER.EXE", "PCSTATE.COM"};
  order.files["ZARNDIAL.CNF"] = order.files["ZARNDIAL.ORG"] = Settings(s.port);
  if (s.hangUpSettings)
    order.files["CUELGA.CNF"] = order.files["CUELGA.ORG"] =
        "baudios=2400\r\npuerta=com" + std::to_string(s.port) + "\r\ntiempo=300\r\n";
  order.lines = {"C:\\PCSTATE.COM C:\\S0.TXT"};
  for (size_t i = 0; i < s.ways.size(); ++i) {
    const Way& w = s.ways[i];
    const std::string n = std::to_string(i);
    order.files["K" + n + ".TXT"] = w.keys;
    const std::string settings = std::string("C:\\") + w.program + ".CNF";
    if (w.settings) {
      order.files["W" + n + ".CNF"] = w.settings;
      order.lines.push_back("copy C:\\W" + n + ".CNF " + settings + " > NUL");
    }
    order.lines.insert(order.lines.end(), w.setUp.begin(), w.setUp.end());
    order.lines.push_back("cls");
    order.lines.push_back(Fed("C:\\K" + n + ".TXT", "C:\\R" + n + ".TXT", std::string("C:\\") + w.program + ".COM", w.args));
    order.lines.push_back("C:\\SCRDUMP.COM C:\\W" + n + ".BIN");
    order.lines.push_back("C:\\PCSTATE.COM C:\\S" + std::to_string(i + 1) + ".TXT");
    order.lines.insert(order.lines.end(), w.tearDown.begin(), w.tearDown.end());
    if (w.settings) {  // the session's own settings back, or none
      const std::string original = std::string("C:\\") + w.program + ".ORG";
      if (order.files.count(std::string(w.program) + ".ORG"))
        order.lines.push_back("copy " + original + " " + settings + " > NUL");
      else
        order.lines.push_back("del " + settings);
    }
  }
  order.seconds = 100;
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");

  std::vector<Record> records;
  for (size_t i = 0; i <= s.ways.size(); ++i) records.push_back(ReadRecord(run.File("S" + std::to_string(i) + ".TXT")));
  ASSERT_FALSE(records[0].arena.empty()) << records[0].text;
  const std::string com = "com" + std::to_string(s.port), other = s.port == 1 ? "com2" : "com1";

  for (size_t i = 0; i < s.ways.size(); ++i) {
    const Way& w = s.ways[i];
    SCOPED_TRACE(w.what);
    const Record &before = records[i], &after = records[i + 1], &start = records[0];
    ASSERT_FALSE(after.arena.empty()) << "no record after this run: " << after.text;
    const std::string screen = run.File("w" + std::to_string(i) + ".txt");
    const std::string rows = BelowModemPane(screen, false);
    EXPECT_EQ(run.ExitCode("R" + std::to_string(i) + ".TXT"), w.exitCode) << rows;
    EXPECT_TRUE(Has(rows, w.shown)) << rows;

    // The serial vectors, the run time's own and the 8259A as found.
    for (const char* v : {"vector 00", "vector 0B", "vector 0C", "vector 1B", "vector 23", "vector 24"})
      EXPECT_EQ(after[v], before[v]) << v;
    EXPECT_EQ(after["mask"], before["mask"]) << "the serial line's bit among them";
    EXPECT_EQ(after["isr"], "00") << "an interrupt left in service";
    EXPECT_EQ(after["break"], "00") << "the BIOS break flag left set: DOS would take the break again";

    // The port as the driver's removal leaves it, DTR as the way out documents; the other
    // port untouched.
    const int ier = Register(after, com, "ier"), mcr = Register(after, com, "mcr");
    EXPECT_EQ(ier, 0) << after[com];
    EXPECT_EQ(mcr & 0x08, 0) << "OUT2 " << after[com];
    EXPECT_EQ(Register(after, com, "lcr") & 0x80, 0) << "DLAB " << after[com];
    switch (w.dtr) {
      case Dtr::kUntouched: EXPECT_EQ(after[com], before[com]) << "the port was touched"; break;
      case Dtr::kRaised: EXPECT_EQ(mcr & 0x03, 0x03) << "DTR and RTS must stay raised: " << after[com]; break;
      case Dtr::kDropped: EXPECT_EQ(mcr & 0x03, 0) << "DTR and RTS must be dropped: " << after[com]; break;
    }
    EXPECT_EQ(after[other], before[other]);

    // Memory: what the program held is free again.
    switch (w.memory) {
      case Memory::kAsBefore:
        EXPECT_EQ(after["vector 66"], before["vector 66"]);
        EXPECT_EQ(after["largest"], before["largest"]);
        EXPECT_EQ(after.arena, before.arena) << after.text;
        break;
      case Memory::kDriverStays:
        EXPECT_NE(after["vector 66"], before["vector 66"]);
        EXPECT_TRUE(after.Owns("SLIPPER")) << after.text;
        EXPECT_FALSE(after.Owns(w.program)) << after.text;
        EXPECT_FALSE(after.Owns("KEYFEED")) << after.text;
        EXPECT_LT(std::stoi(after["largest"]), std::stoi(before["largest"]));
        break;
      case Memory::kAsAtStart:
        EXPECT_EQ(after["vector 66"], start["vector 66"]);
        EXPECT_EQ(after["largest"], start["largest"]);
        EXPECT_EQ(after.arena, start.arena) << after.text;
        break;
    }

    // A second run in the same session behaves as the first.
    if (w.sameAs >= 0) {
      ASSERT_LT(w.sameAs, static_cast<int>(i));
      ASSERT_STREQ(s.ways[w.sameAs].program, w.program);
      const std::string first = run.File("w" + std::to_string(w.sameAs) + ".txt");
      EXPECT_EQ(BelowModemPane(screen), BelowModemPane(first));
      EXPECT_EQ(after.text, records[w.sameAs + 1].text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dos, DosExitPaths, testing::ValuesIn(kSessions),
                         [](const testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

// ---- Too little memory ------------------------------------------------------------------------
// Each program started by MEMHOLE.COM in a free block of a given size, with memory right above it
// held (as by a resident driver): in the block it needs, one paragraph less, and far less (the
// holes of 17.5 KB and 13.5 KB that a driver left on a real PC). A packed program needs its block
// to reach past the copy of its file that it unpacks from, which lies above its memory; the probe,
// a program of the same run time that is not packed, needs its memory.

struct Squeeze {
  const char* what;
  const char* program;
  int paragraphs;  // > 0: the block; <= 0: that many paragraphs more than the program needs
};
void PrintTo(const Squeeze& s, std::ostream* os) { *os << s.what; }

// The paragraphs a program needs: its memory rounded to a paragraph, then (when packed) its file.
int NeededParagraphs(const std::string& program) {
  const bool packed = program != "PROBE";
  const std::string com = (packed ? ProgramDir() : FixtureDir()) + "/" + program + ".COM";
  const long memoryEnd = LinkMapSymbol(ReadFile(com + ".map"), "__memory_end");
  const long file = packed ? static_cast<long>(std::filesystem::file_size(com)) : 0;
  return static_cast<int>(((memoryEnd + 15) / 16 * 16 + file + 15) / 16);
}

TEST(DosMemory, TooLittleMemorySaysSoAndTouchesNothingOutsideTheBlock) {
  const Squeeze rows[] = {
      {"zarndial in the block it needs", "ZARNDIAL", 0},
      {"zarndial one paragraph short", "ZARNDIAL", -1},
      {"zarndial in 17.5 KB", "ZARNDIAL", 1120},
      {"cuelga in the block it needs", "CUELGA", 0},
      {"cuelga one paragraph short", "CUELGA", -1},
      {"cuelga in 13.5 KB", "CUELGA", 864},
      {"probe in the block it needs", "PROBE", 0},
      {"probe one paragraph short", "PROBE", -1},
  };
  DosRunOrder order;
  order.name = "memory";
  order.copies = {"ZARNDIAL.COM", "CUELGA.COM", "PROBE.COM", "PCSTATE.COM", "MEMHOLE.COM"};
  order.lines = {"C:\\PCSTATE.COM C:\\S0.TXT"};
  std::vector<int> holes;
  for (const Squeeze& row : rows) {
    const std::string n = std::to_string(holes.size());
    holes.push_back(row.paragraphs > 0 ? row.paragraphs : NeededParagraphs(row.program) + row.paragraphs);
    order.lines.push_back("cls");
    order.lines.push_back("C:\\MEMHOLE.COM " + std::to_string(holes.back()) + " C:\\H" + n + ".TXT C:\\" + row.program +
                          (row.program == std::string("PROBE") ? ".COM halt" : ".COM x"));
    order.lines.push_back("C:\\SCRDUMP.COM C:\\W" + n + ".BIN");
    order.lines.push_back("C:\\PCSTATE.COM C:\\S" + std::to_string(holes.size()) + ".TXT");
  }
  DosRunResult run = RunInDosBox(order);
  ASSERT_EQ(run.status, 0) << run.File("runner.out");

  for (size_t i = 0; i < holes.size(); ++i) {
    const Squeeze& row = rows[i];
    SCOPED_TRACE(row.what);
    const bool enough = row.paragraphs == 0, probe = row.program == std::string("PROBE");
    const int need = NeededParagraphs(row.program);
    const std::string exitCode = !enough ? "8" : probe ? "7" : "0";
    const std::string shown = enough ? (probe ? "first exit procedure" : kUsage)
                              : probe ? "***Memoria insuficiente"
                                      : "***Memoria insuficiente: hacen falta " + std::to_string((need * 16 + 1023) / 1024) + " KB";
    const std::string screen = BelowModemPane(run.File("w" + std::to_string(i) + ".txt"), false);
    EXPECT_EQ(run.File("H" + std::to_string(i) + ".TXT").substr(0, 64),
              "hole " + std::to_string(holes[i]) + " exit " + exitCode + " chain same above same\r\n")
        << run.File("H" + std::to_string(i) + ".TXT");
    EXPECT_TRUE(Has(screen, shown)) << screen;
    const Record before = ReadRecord(run.File("S" + std::to_string(i) + ".TXT")),
                 after = ReadRecord(run.File("S" + std::to_string(i + 1) + ".TXT"));
    ASSERT_FALSE(after.arena.empty()) << after.text;
    EXPECT_EQ(after.text, before.text);
  }
}

}  // namespace
