#include "tests/fuzz/program_target.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "machine/host/host.h"
#include "machine/host/console/screen.h"
#include "serial/comport.h"
#include "machine/chips.h"
#include "tests/fuzz/fuzzpeer.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/screen_checks.h"

namespace {
const int kRates[6] = {1200, 2400, 4800, 9600, 19200, 38400};

struct Run {
  bool dialer;
  int port;          // the port the program uses (0: none of COM1 to COM4)
  int tiempo;
  bool cslip;
  ProgramRun terminator, driver;
  MachineBefore before;
  std::vector<std::string> started;  // "name|tail" of each program start
  bool driverResident = false;       // the driver was started and stayed resident
  bool layoutSeen = false;
  bool closing = false;  // the dialer's closing after a failed hang-up has begun
  uint32_t panesSoundAt = 0;  // the screen's change count when the panes were last found sound
  FuzzPeer* peer = nullptr;
  uint64_t timeCap = 0;
} run;

const char* BaseName(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// The port must be free while another program has it: the serial vectors, the mask and the UART
// as the driver's removal leaves them.
void CheckPortReleased(const char* when) {
  const std::string w = when;
  FUZZ_CHECK(HostVector(0x0B) == run.before.irq3 && HostVector(0x0C) == run.before.irq4,
             w + ": a serial vector is still taken");
  FUZZ_CHECK(HostPicImr() == run.before.imr, w + ": the 8259A mask is not as found");
  if (run.port >= 1 && run.port <= 4) {
    const HostUartRegs u = HostUart(run.port);
    FUZZ_CHECK(u.ier == 0 && (u.mcr & UART_MCR_OUT2) == 0, w + ": the UART still interrupts");
  }
}

// The panes stand as laid out while the program talks on its port and while another program
// runs. The closing sequence moves them; it comes after the port is given up, but for the dialer's
// failed hang-up, which leaves the interrupt to the exit procedure: once its last warning is out,
// the dialogue is over. A screen that has not changed since it was last found sound is sound.
void CheckPanes(const char* when) {
  const uint32_t changes = Screen().changes;
  if (run.closing || (run.layoutSeen && changes == run.panesSoundAt)) return;
  if (!run.layoutSeen) run.layoutSeen = SeparatorDrawn();
  if (!run.layoutSeen) return;
  const std::string fault = LayoutFault(false);
  if (!fault.empty() && run.dialer && HostConsoleLog().find("***¡Apagar el modem!") != std::string::npos) {
    run.closing = true;
    return;
  }
  FUZZ_CHECK(fault.empty(), std::string(when) + ": " + fault);
  run.panesSoundAt = changes;
}

ProgramRun Runner(const char* path, const std::string& tail) {
  const std::string name = BaseName(path);
  FUZZ_CHECK(std::string(path).rfind("C:\\", 0) == 0, "a program started by a path not on C: " + std::string(path));
  run.started.push_back(name + "|" + tail);
  CheckPortReleased(("starting " + name).c_str());
  CheckPanes(("starting " + name).c_str());
  if (name == "termin.com") {
    FUZZ_CHECK(tail == " 0x66", "termin.com started with \"" + tail + "\"");
    return run.terminator;
  }
  FUZZ_CHECK(run.dialer, "cuelga started " + name);
  FUZZ_CHECK(name == (run.cslip ? "cslipper.exe" : "slipper.exe"), "the wrong driver started: " + name);
  bool known = false;
  for (int rate : kRates)
    known |= tail == "com" + std::to_string(run.port) + " vec=0x66 baud=" + std::to_string(rate) + " ether";
  FUZZ_CHECK(known, "the driver started with \"" + tail + "\"");
  run.driverResident = run.driver.dosError == 0 && run.driver.resident;
  return run.driver;
}

void OnEvent() {
  CheckRings();
  FUZZ_CHECK(HostNow() <= run.timeCap, "the program ran past every time-out it has");
  if (run.port >= 1 && ComInstalled[run.port - 1]) CheckPanes("during the dialogue");
}

ProgramRun Outcome(uint8_t choice) {
  switch (choice & 3) {
    case 0: return ProgramRun{0, true, 0};
    case 1: return ProgramRun{0, false, 0};
    case 2: return ProgramRun{2, false, 0};
    default: return ProgramRun{8, false, 0};
  }
}
}  // namespace

void RunWholeProgram(uint8_t (*entry)(), bool dialer, const uint8_t* data, size_t size) {
  FuzzEnterFolder();
  FuzzEmptyFolder();
  FuzzBytes in(data, size);
  const uint8_t a = in.Byte(), b = in.Byte(), c = in.Byte();
  run = Run();
  run.dialer = dialer;
  const int rate = kRates[a % 6];
  run.cslip = dialer && (a & 0x40) != 0;
  run.terminator = ProgramRun{static_cast<uint16_t>((c & 1) ? 2 : 0), false, 0};
  run.driver = Outcome(static_cast<uint8_t>(c >> 1));
  std::string settings = "baudios=" + std::to_string(rate) + "\r\n";
  if (dialer) {
    run.port = 1 + ((a >> 3) & 3);
    run.tiempo = 20 + b % 20;  // one receive time-out for each modem check
    settings += "numero=5551234\r\nusuario=demo\r\n";
    if (run.cslip) settings += "cslip=si\r\n";
    settings += "puerta=com" + std::to_string(run.port) + "\r\n";
  } else {
    const char digits[] = "12340592";
    const char digit = digits[(a >> 3) & 7];
    run.port = digit >= '1' && digit <= '4' ? digit - '0' : 0;
    run.tiempo = 40 + b % 40;  // one receive time-out for each wait of the hang-up
    settings += std::string("puerta=com") + digit + "\r\n";
  }
  settings += "tiempo=" + std::to_string(run.tiempo) + "\r\n";
  FuzzWriteFile(dialer ? "zarndial.cnf" : "cuelga.cnf", settings);

  HostReset(FuzzMachine());
  const uint64_t t = TimeoutNs();
  // Three time-outs of silence: enough for the waits of one receive time-out (the modem checks,
  // the hang-up); the longer waits of the call are ended by a key instead.
  const int wired = run.port >= 1 ? run.port : 1;
  FuzzPeer peer(wired, in.Take(size), 3 * t);
  run.peer = &peer;
  peer.onEvent = OnEvent;
  HostAttachPeer(wired, &peer);
  if (dialer) {
    const std::string typed = std::string(kSecretPassword) + "\r";
    HostTypeOnRead(typed + typed + typed);
  }
  HostSetProgramRunner(Runner);
  run.before = SnapshotMachine();
  // Every wait of a run at most its whole budget, every byte at most one time-out, the pauses.
  run.timeCap = (24 * static_cast<uint64_t>(run.tiempo) + 16) * t + 30000000000ull;

  const int code = HostRun(entry);
  run.timeCap += peer.delivered() * t;
  HostAttachPeer(wired, nullptr);
  HostSetProgramRunner(nullptr);

  static const bool show = getenv("ZARN_FUZZ_SHOW") != nullptr;  // to look at one input's run
  if (show) {
    fprintf(stderr, "exit code %d at %llu ns, %zu bytes given, sent \"%s\"\n%s\n", code,
            static_cast<unsigned long long>(HostNow()), peer.delivered(), peer.sent().c_str(),
            HostConsoleLog().c_str());
    for (const std::string& s : run.started) fprintf(stderr, "started %s\n", s.c_str());
  }
  FUZZ_CHECK(code == 0 || code == 1, "exit code " + std::to_string(code));
  FUZZ_CHECK(DocumentedExitCode(code), "undocumented exit code");
  CheckMachineAfter(run.before);
  FUZZ_CHECK(HostNow() <= run.timeCap, "the program ran past every time-out it has");
  const std::string layout = LayoutFault(true);
  FUZZ_CHECK(layout.empty(), "after the closing: " + layout);
  const std::string secret = SecretSeen();
  FUZZ_CHECK(secret.empty(), secret);
  const bool dtr = run.port >= 1 && (HostUart(run.port).mcr & UART_MCR_DTR) != 0;
  if (dialer) {
    FUZZ_CHECK((code == 0) == run.driverResident, "exit code " + std::to_string(code) + " but the driver " +
                                                      (run.driverResident ? "is" : "is not") + " resident");
    if (code == 0) FUZZ_CHECK(dtr, "the call is up but DTR is down");
    FUZZ_CHECK(!run.started.empty() || code == 1, "exit code 0 without starting the driver");
    if (!run.started.empty()) FUZZ_CHECK(run.started[0].rfind("termin.com|", 0) == 0, "the driver started first");
    FUZZ_CHECK(run.started.size() <= 2, "too many programs started");
    std::string written;
    for (const auto& f : FuzzFolderFiles())
      if (f.first == "cuelga.cnf") written = f.second;
    FUZZ_CHECK(written == "baudios=" + std::to_string(rate) + "\r\npuerta=com" + std::to_string(run.port) +
                              "\r\ntiempo=" + std::to_string(run.tiempo) + "\r\n",
               "cuelga.cnf holds \"" + written + "\"");
  } else {
    FUZZ_CHECK(run.started.size() == 1, "termin.com not started exactly once");
    if (code == 0) {
      FUZZ_CHECK(run.terminator.dosError == 0, "exit code 0 though the driver was not removed");
      FUZZ_CHECK(!dtr, "hung up with exit code 0 but DTR is up");
    }
  }
  // The run's memory goes with it (the log, the keys, the programs started): libFuzzer runs an
  // input again, hunting for a leak, whenever a run ends holding more than it began with.
  run = Run();
  HostReset(FuzzMachine());
}
