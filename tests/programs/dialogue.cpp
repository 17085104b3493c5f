#include "tests/programs/dialogue.h"

#include "machine/host/peers/wiring.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>


namespace {
// The separator row wraps without a line end, so the first message shares its log line.
std::string Unframed(const std::string& line) {
  const std::string separator = "\u2550";
  size_t at = 0;
  while (line.compare(at, separator.size(), separator) == 0) at += separator.size();
  return line.substr(at);
}

std::string pressKey;
unsigned typingMs;
void OnKeyRead(uint8_t key) {
  if (typingMs) HostAdvance(typingMs * 1000000ull);
  if (key == 13 && !pressKey.empty()) HostQueueKeys(pressKey, 0);
}
}  // namespace

Outcome Bench::Run(uint8_t (*entry)(), const char* settingsFile, const Dialogue& d) {
  dir_.Write("scenario.txt", d.scenario);
  dir_.Write(settingsFile, d.settings);
  for (const char* p : {"termin.com", "slipper.exe", "cslipper.exe"}) {
    std::filesystem::remove(dir_.path() / p);
    bool leftOut = false;
    for (const std::string& m : d.missing) leftOut |= m == p;
    if (!leftOut)
      std::filesystem::copy_file(std::filesystem::path(ZARN_STANDINS_DIR) / p, dir_.path() / p);
  }
  if (d.driverFails)
    setenv("STANDIN_FAIL", "1", 1);
  else
    unsetenv("STANDIN_FAIL");
  if (d.terminatorFails)
    setenv("STANDIN_TERMIN_FAIL", "1", 1);
  else
    unsetenv("STANDIN_TERMIN_FAIL");
  std::filesystem::remove(dir_.path() / "standins.log");
  std::filesystem::remove(dir_.path() / "zarnsim.log");

  HostReset();
  std::unique_ptr<SerialPeer> modem = d.peer ? nullptr : MakeSimulatorPeer(1, "scenario.txt");
  HostAttachPeer(1, d.peer ? d.peer : modem.get());
  HostTypeOnRead(d.typed);
  pressKey = d.pressAfterEnter;
  typingMs = d.typingMs;
  HostOnKeyRead(OnKeyRead);
  Outcome o;
  o.exitCode = HostRun(entry);
  o.keysKept = HostReadKeysKept();
  HostOnKeyRead(nullptr);
  if (modem) modem->Close(HostNow());
  HostAttachPeer(1, nullptr);
  modem.reset();
  o.lines = HostConsoleLines();
  o.simLog = dir_.Read("zarnsim.log");
  o.standins = dir_.Read("standins.log");
  o.cuelgaCnf = dir_.Read("cuelga.cnf");
  o.screen = HostScreenFileText();
  return o;
}

void ExpectLinesInOrder(const Outcome& o, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& e : expected) {
    const bool red = e.rfind("R ", 0) == 0;
    const std::string text = red ? e.substr(2) : e;
    size_t found = at;
    while (found < o.lines.size() && Unframed(o.lines[found].text) != text) ++found;
    if (found == o.lines.size()) {
      std::string all;
      for (const HostLogLine& l : o.lines) all += (l.red ? "R " : "  ") + l.text + "\n";
      ADD_FAILURE() << "missing, or out of order: \"" << text << "\"\nlog:\n" << all;
      return;
    }
    EXPECT_EQ(o.lines[found].red, red) << text;
    at = found + 1;
  }
}

void ExpectLogInOrder(const Outcome& o, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = o.simLog.find(t, at);
    if (found == std::string::npos) {
      ADD_FAILURE() << "simulator log lacks, or has out of order: " << t << "\nlog:\n" << o.simLog;
      return;
    }
    at = found + t.size();
  }
}

bool LogHas(const Outcome& o, const std::string& line) {
  for (const HostLogLine& l : o.lines)
    if (l.text == line) return true;
  return false;
}
