#include "tests/fuzz/settings_target.h"

#include "machine/host/console/cp437.h"
#include "machine/runerrors.h"
#include "tests/fuzz/harness.h"

namespace {
bool stopped;  // the program got past its reader and was stopped there

// A peer on every port: the first change of the line set-up ends the program (a user break).
class StopPeer : public SerialPeer {
 public:
  bool armed = false;
  void FromPC(uint8_t, uint64_t) override {}
  void ControlLines(bool, bool, bool, uint64_t) override { Stop(); }
  void LineSettings(uint32_t, uint8_t, uint64_t) override { Stop(); }
  bool ToPC(uint8_t*, uint8_t*, uint64_t) override { return false; }
  uint8_t ModemStatus(uint64_t) override { return 0; }

 private:
  void Stop() {
    if (!armed) return;
    stopped = true;
    HostRequestBreak();
  }
};

ProgramRun StopRunner(const char*, const std::string&) {
  stopped = true;
  HostRequestBreak();
  return ProgramRun{2, false, 0};
}

// The console log that `lines` written as whole lines leave.
std::string ExpectedLog(const std::vector<std::string>& lines) {
  std::string log;
  for (const std::string& line : lines) {
    for (unsigned char c : line) {
      if (c == 7 || c == 8 || c == 13) continue;
      log += c == 10 ? "\n" : Cp437Glyph(c);
    }
    log += "\n";
  }
  return log;
}

std::string Show(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    }
  }
  return s;
}
}  // namespace

void RunSettingsCase(const ReaderProgram& program, const uint8_t* data, size_t size) {
  FuzzEnterFolder();
  const std::string file(reinterpret_cast<const char*>(data), size);
  FuzzWriteFile(program.file, file);
  HostOptions options;
  HostReset(options);
  StopPeer peers[4];
  for (int port = 1; port <= 4; ++port) HostAttachPeer(port, &peers[port - 1]);
  for (StopPeer& p : peers) p.armed = true;
  HostSetProgramRunner(StopRunner);
  stopped = false;
  const MachineBefore before = SnapshotMachine();

  const int code = HostRun(program.entry);

  for (int port = 1; port <= 4; ++port) HostAttachPeer(port, nullptr);
  HostSetProgramRunner(nullptr);
  auto input = [&file] { return "file \"" + Show(file) + "\": "; };  // only for a finding
  FUZZ_CHECK(DocumentedExitCode(code), input() + "undocumented exit code " + std::to_string(code));
  CheckMachineAfter(before);

  const SettingsOutcome want = program.model(file);
  if (!want.accepted) {
    FUZZ_CHECK(!stopped, input() + "the reader accepted settings it must refuse");
    FUZZ_CHECK(code == want.exitCode,
               input() + "exit code " + std::to_string(code) + ", expected " + std::to_string(want.exitCode));
    const std::string log = HostConsoleLog(), expected = ExpectedLog(want.messages);
    FUZZ_CHECK(log == expected, input() + "messages \"" + log + "\", expected \"" + expected + "\"");
    return;
  }
  FUZZ_CHECK(stopped && code == kExitUserBreak,
             input() + "the reader refused good settings with exit code " + std::to_string(code) + ": " +
                 HostConsoleLog());
  SettingsOutcome got{};
  program.settings(got);
  FUZZ_CHECK(got.codbaudios == want.codbaudios, input() + "codbaudios " + std::to_string(got.codbaudios) +
                                                    ", expected " + std::to_string(want.codbaudios));
  FUZZ_CHECK(got.puerta == want.puerta,
             input() + "puerta " + std::to_string(got.puerta) + ", expected " + std::to_string(want.puerta));
  FUZZ_CHECK(got.tiempo == want.tiempo,
             input() + "tiempo " + std::to_string(got.tiempo) + ", expected " + std::to_string(want.tiempo));
  if (program.dialer) {
    FUZZ_CHECK(got.numero == want.numero, input() + "numero \"" + Show(got.numero) + "\"");
    FUZZ_CHECK(got.usuario == want.usuario, input() + "usuario \"" + Show(got.usuario) + "\"");
    FUZZ_CHECK(got.cslip == want.cslip, input() + "cslip");
  }
}
