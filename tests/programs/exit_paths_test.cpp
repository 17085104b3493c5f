// Every way a program ends, and what it leaves of the PC: the serial vector, the 8259A's mask
// and in-service bits, the UART's IER, OUT2 and DTR, the interrupt flag and the run time's own
// signal handlers. Built twice: once with the dialer (EXIT_PATHS_DIALER), once with cuelga.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/host/host.h"
#include "machine/host/hostcore.h"
#include "machine/machine.h"
#include "machine/runerrors.h"
#include "serial/uart_regs.h"
#include "tests/programs/dialogue.h"

namespace {

// How DTR (and RTS with it) must be left on the program's port.
enum class Dtr { kUntouched, kRaised, kDropped };

// Where the test breaks in: once the PC has sent `text`, at the next step (kAfterSent), at the
// next byte the line delivers, which the interrupt routine is then receiving (kReceiving), or
// after the first key read (kKeyRead).
enum class When { kNever, kAfterSent, kReceiving, kKeyRead };

struct Break {
  When when = When::kNever;
  std::string text;
  int signal = 0;  // 0: a Ctrl-Break as the machine reports it; else this signal is raised
};

// A fault of the file system, made before the run.
enum class Files { kNormal, kNoSettings, kSettingsIsFolder, kSettingsUnreadable, kCuelgaCnfIsFolder, kCuelgaCnfDiskFull };

struct Way {
  const char* what;
  int port;                 // the port the settings name; the simulator is wired there
  std::string settings;
  std::string scenario;
  std::string tail;         // the command tail
  std::string typed;        // keys typed when the program reads one
  Break brk;
  Files files;
  int exitCode;
  Dtr dtr;
  std::vector<std::string> lines;  // shown in this order ("R ": on red)
  std::string pressAfterEnter = "";  // a key pressed (left pending) once an Enter has been read
};

// ---- Breaking in -----------------------------------------------------------------------------

Break armed;
bool fired;
std::string sentSoFar;
std::string pressAfterEnter;

void Fire() {
  if (fired) return;
  fired = true;
  if (armed.signal == 0)
    HostRequestBreak();
  else
    raise(armed.signal);  // the run time's handler turns it into the break
}

void OnKeyRead(uint8_t key) {
  if (armed.when == When::kKeyRead) Fire();
  if (key == 13 && !pressAfterEnter.empty()) HostQueueKeys(pressAfterEnter, 0);
}

// The simulator, with the test listening in on the line.
class ListeningPeer : public SerialPeer {
 public:
  explicit ListeningPeer(std::unique_ptr<SerialPeer> inner) : inner_(std::move(inner)) {}
  void FromPC(uint8_t byte, uint64_t now) override {
    sentSoFar += static_cast<char>(byte);
    inner_->FromPC(byte, now);
    if (armed.when == When::kAfterSent && Sent()) Fire();
  }
  void ControlLines(bool dtr, bool rts, bool brk, uint64_t now) override { inner_->ControlLines(dtr, rts, brk, now); }
  void LineSettings(uint32_t divisor, uint8_t lcr, uint64_t now) override { inner_->LineSettings(divisor, lcr, now); }
  bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t now) override {
    const bool got = inner_->ToPC(byte, lineErrors, now);
    if (got && armed.when == When::kReceiving && Sent()) Fire();
    return got;
  }
  uint8_t ModemStatus(uint64_t now) override { return inner_->ModemStatus(now); }
  void Advance(uint64_t now) override { inner_->Advance(now); }
  void Close(uint64_t now) override { inner_->Close(now); }

 private:
  static bool Sent() { return sentSoFar.find(armed.text) != std::string::npos; }
  std::unique_ptr<SerialPeer> inner_;
};

// ---- The run time's own state ------------------------------------------------------------------

void FoundHandler(int) {}
const int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT};

struct Handlers {
  struct sigaction of[sizeof kWatchedSignals / sizeof kWatchedSignals[0]];
};

Handlers CurrentHandlers() {
  Handlers h;
  for (size_t i = 0; i < std::size(kWatchedSignals); ++i) sigaction(kWatchedSignals[i], nullptr, &h.of[i]);
  return h;
}

// The C library marks the handlers it installs with its own return trampoline.
constexpr int kRestorer = 0x04000000;

void ExpectSameHandlers(const Handlers& before, const Handlers& after) {
  for (size_t i = 0; i < std::size(kWatchedSignals); ++i) {
    EXPECT_EQ(after.of[i].sa_handler, before.of[i].sa_handler) << "signal " << kWatchedSignals[i];
    EXPECT_EQ(after.of[i].sa_flags & ~kRestorer, before.of[i].sa_flags & ~kRestorer) << "signal " << kWatchedSignals[i];
  }
}

// Puts handlers of the test's own in the break signals for the life of a run, as a shell or a
// parent program leaves its own there; the run must give them back.
class FoundSignalHandlers {
 public:
  FoundSignalHandlers() {
    struct sigaction found {};
    found.sa_handler = FoundHandler;
    sigemptyset(&found.sa_mask);
    for (size_t i = 0; i < std::size(kBreakSignals); ++i) sigaction(kBreakSignals[i], &found, &saved_[i]);
  }
  ~FoundSignalHandlers() {
    for (size_t i = 0; i < std::size(kBreakSignals); ++i) sigaction(kBreakSignals[i], &saved_[i], nullptr);
  }

 private:
  static constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[std::size(kBreakSignals)];
};

// ---- The run ---------------------------------------------------------------------------------

void MakeFiles(TempDir& dir, const char* settingsFile, const Way& w) {
  for (const char* p : {"termin.com", "slipper.exe", "cslipper.exe"})
    std::filesystem::copy_file(std::filesystem::path(ZARN_STANDINS_DIR) / p, dir.path() / p);
  dir.Write("scenario.txt", w.scenario);
  switch (w.files) {
    case Files::kNoSettings: break;
    case Files::kSettingsIsFolder: std::filesystem::create_directory(dir.path() / settingsFile); break;
    // Opens, but its first read fails (nothing is mapped at address 0).
    case Files::kSettingsUnreadable: std::filesystem::create_symlink("/proc/self/mem", dir.path() / settingsFile); break;
    case Files::kCuelgaCnfIsFolder:
      dir.Write(settingsFile, w.settings);
      std::filesystem::create_directory(dir.path() / "cuelga.cnf");
      break;
    case Files::kCuelgaCnfDiskFull:
      dir.Write(settingsFile, w.settings);
      std::filesystem::create_symlink("/dev/full", dir.path() / "cuelga.cnf");
      break;
    case Files::kNormal: dir.Write(settingsFile, w.settings); break;
  }
}

void CheckWayOut(const char* settingsFile, const Way& w) {
  SCOPED_TRACE(w.what);
  TempDir dir;
  MakeFiles(dir, settingsFile, w);
  unsetenv("STANDIN_FAIL");
  FoundSignalHandlers found;

  HostReset();
  auto peer = std::make_unique<ListeningPeer>(MakeSimulatorPeer(w.port, "scenario.txt"));
  HostAttachPeer(w.port, peer.get());
  HostSetCommandTail(w.tail);
  HostTypeOnRead(w.typed);
  HostOnKeyRead(OnKeyRead);
  armed = w.brk;
  fired = false;
  sentSoFar.clear();
  pressAfterEnter = w.pressAfterEnter;

  const int other = w.port == 1 ? 2 : 1;
  const InterruptVector vectorCom1 = HostVector(0x0C), vectorCom2 = HostVector(0x0B);
  const uint8_t imr = HostPicImr(), isr = HostPicIsr();
  const HostUartRegs portBefore = HostUart(w.port), otherBefore = HostUart(other);
  const Handlers handlersBefore = CurrentHandlers();

  const int code = HostRun(ProgramMain);

  HostOnKeyRead(nullptr);
  peer->Close(HostNow());
  HostAttachPeer(w.port, nullptr);
  EXPECT_EQ(code, w.exitCode);
  EXPECT_EQ(fired, w.brk.when != When::kNever) << "the break was never given";

  // The PC as found: vectors, 8259A, the interrupt flag, the run time's handlers, the exit slot.
  EXPECT_EQ(HostVector(0x0C), vectorCom1);
  EXPECT_EQ(HostVector(0x0B), vectorCom2);
  EXPECT_EQ(HostPicImr(), imr);
  EXPECT_EQ(HostPicIsr(), isr) << "an interrupt left in service";
  EXPECT_TRUE(HostInterruptFlag());
  EXPECT_EQ(ExitProc, nullptr);
  ExpectSameHandlers(handlersBefore, CurrentHandlers());

  // The program's port as the driver's removal leaves it, and DTR as this way out leaves it.
  const HostUartRegs u = HostUart(w.port);
  EXPECT_EQ(u.ier, 0);
  EXPECT_EQ(u.mcr & UART_MCR_OUT2, 0);
  const uint8_t lines = u.mcr & (UART_MCR_DTR | UART_MCR_RTS);
  switch (w.dtr) {
    case Dtr::kUntouched: EXPECT_EQ(u.mcr, portBefore.mcr) << "the port was touched"; break;
    case Dtr::kRaised: EXPECT_EQ(lines, UART_MCR_DTR | UART_MCR_RTS) << "DTR and RTS must stay raised"; break;
    case Dtr::kDropped: EXPECT_EQ(lines, 0) << "DTR and RTS must be dropped"; break;
  }
  // The other port untouched.
  const HostUartRegs o = HostUart(other);
  EXPECT_EQ(o.ier, otherBefore.ier);
  EXPECT_EQ(o.lcr, otherBefore.lcr);
  EXPECT_EQ(o.mcr, otherBefore.mcr);
  EXPECT_EQ(o.divisor, otherBefore.divisor);

  Outcome outcome{code, HostConsoleLines(), "", "", "", ""};
  ExpectLinesInOrder(outcome, w.lines);
}

const std::string kAtenciones[] = {"R ***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado",
                                   "R ***¡Apagar el modem!"};

#ifdef EXIT_PATHS_DIALER

const char kDial[] = "numero=555-1234\r\nusuario=demo\r\ntiempo=300\r\n";
const char kPassword[] = "zarn\r";
std::string Dial(const std::string& more) { return kDial + more; }

TEST(DialerExitPaths, LeaveThePcAsFound) {
  const Way ways[] = {
      {"dialled: the call stays up", 1, Dial(""), "", "", kPassword, {}, Files::kNormal, 0, Dtr::kRaised,
       {"---Lanzado el SLIP"}},
      {"dialled on COM2, COM1 untouched", 2, Dial("puerta=com2\r\n"), "", "", kPassword, {}, Files::kNormal, 0,
       Dtr::kRaised, {"---Comprobando el Modem (en Com2:, velocidad=2400, Tiempo=300)", "---Lanzado el SLIP"}},
      {"no answer: no call, no hang-up", 1, Dial(""), "dead=yes\n", "", "", {}, Files::kNormal, 1, Dtr::kRaised,
       {"R ***Imposible establecer la conexion con el servidor SLIP"}},
      {"failed after the call: hung up", 2, Dial("puerta=com2\r\n"), "", "", "a\rb\rc\r", {}, Files::kNormal, 1,
       Dtr::kDropped, {"---Colgado el teléfono"}},
      {"failed after the call, the hang-up fails", 1, Dial(""), "", "", kPassword, {}, Files::kNormal, 1,
       Dtr::kRaised, {"R **El modem no contesta", kAtenciones[0], kAtenciones[1]}, "x"},
      {"usage text", 1, Dial(""), "", " x", "", {}, Files::kNormal, 0, Dtr::kUntouched,
       {"No se admiten argumentos"}},
      {"bad speed", 1, Dial("baudios=1234\r\n"), "", "", "", {}, Files::kNormal, 1, Dtr::kUntouched,
       {"** baudios=1234 no especifica una velocidad correcta"}},
      {"port not a number", 1, Dial("puerta=comx\r\n"), "", "", "", {}, Files::kNormal, 2, Dtr::kUntouched,
       {"** Numero de puerta ilegal"}},
      {"port 5", 1, Dial("puerta=com5\r\n"), "", "", "", {}, Files::kNormal, 3, Dtr::kUntouched,
       {"** Las puertas solo pueden com1, com2, com3 o com4"}},
      {"no settings file", 1, "", "", "", "", {}, Files::kNoSettings, 4, Dtr::kUntouched,
       {"** Imposible abrir zarndial.cnf"}},
      {"settings unreadable", 1, "", "", "", "", {}, Files::kSettingsUnreadable, kErrorFileRead, Dtr::kUntouched,
       {"Runtime error 100"}},
      {"settings file is a folder", 1, "", "", "", "", {}, Files::kSettingsIsFolder, 4, Dtr::kUntouched,
       {"** Imposible abrir zarndial.cnf"}},
      {"cuelga.cnf cannot be created", 2, Dial("puerta=com2\r\n"), "", "", "", {}, Files::kCuelgaCnfIsFolder,
       kErrorFileCreate, Dtr::kRaised, {"Runtime error 102"}},
      {"cuelga.cnf cannot be written", 1, Dial(""), "", "", "", {}, Files::kCuelgaCnfDiskFull, kErrorFileWrite,
       Dtr::kRaised, {"Runtime error 101"}},
      {"no key left for the password: the call stays up", 1, Dial(""), "", "", "", {}, Files::kNormal,
       kErrorConsoleInput, Dtr::kRaised, {"...(Por favor) Palabra de paso de demo: Runtime error 104"}},
      {"Ctrl-Break during the modem check", 1, Dial(""), "", "", "", {When::kAfterSent, "at\r"}, Files::kNormal,
       kExitUserBreak, Dtr::kRaised, {"---Comprobando el Modem (en Com1:, velocidad=2400, Tiempo=300)"}},
      {"Ctrl-Break while a byte is received", 2, Dial("puerta=com2\r\n"), "", "", "",
       {When::kReceiving, "at d 555-1234\r"}, Files::kNormal, kExitUserBreak, Dtr::kRaised, {"---Llamando al servidor"}},
      {"Ctrl-Break during the password entry", 1, Dial(""), "", "", kPassword, {When::kKeyRead}, Files::kNormal,
       kExitUserBreak, Dtr::kRaised, {"---Esperando Petición de Palabra de paso"}},
      {"SIGINT during the dial", 1, Dial(""), "", "", "", {When::kAfterSent, "at d", SIGINT}, Files::kNormal,
       kExitUserBreak, Dtr::kRaised, {"---Llamando al servidor"}},
      {"SIGTERM during the password entry", 2, Dial("puerta=com2\r\n"), "", "", kPassword,
       {When::kKeyRead, "", SIGTERM}, Files::kNormal, kExitUserBreak, Dtr::kRaised, {}},
      {"SIGHUP while a byte is received", 1, Dial(""), "", "", "", {When::kReceiving, "at\r", SIGHUP}, Files::kNormal,
       kExitUserBreak, Dtr::kRaised, {}},
  };
  for (const Way& w : ways) CheckWayOut("zarndial.cnf", w);
}

#else

const char kFromDialer[] = "baudios=2400\r\npuerta=com1\r\ntiempo=300\r\n";
const char kFromDialerCom2[] = "baudios=2400\r\npuerta=com2\r\ntiempo=300\r\n";

TEST(CuelgaExitPaths, LeaveThePcAsFound) {
  const Way ways[] = {
      {"hung up: DTR dropped", 1, kFromDialer, "start=data\n", "", "", {}, Files::kNormal, 0, Dtr::kDropped,
       {"---Colgado el teléfono"}},
      {"hung up on COM2, COM1 untouched", 2, kFromDialerCom2, "start=data\n", "", "", {}, Files::kNormal, 0,
       Dtr::kDropped, {"Colgando conexión modem (com2, 2400 baudios)", "---Colgado el teléfono"}},
      {"dead modem: DTR stays raised", 1, kFromDialer, "dead=yes\n", "", "", {}, Files::kNormal, 1, Dtr::kRaised,
       {kAtenciones[0], kAtenciones[1]}},
      {"dead modem on COM2", 2, kFromDialerCom2, "dead=yes\n", "", "", {}, Files::kNormal, 1, Dtr::kRaised,
       {kAtenciones[0]}},
      {"usage text", 1, kFromDialer, "", " /?", "", {}, Files::kNormal, 0, Dtr::kUntouched,
       {"No se admiten argumentos"}},
      {"bad speed", 1, "baudios=1234\r\n", "", "", "", {}, Files::kNormal, 1, Dtr::kUntouched,
       {"** baudios=1234 no especifica una velocidad correcta"}},
      {"port not a number", 1, "puerta=comx\r\n", "", "", "", {}, Files::kNormal, 2, Dtr::kUntouched,
       {"** Las puertas solo pueden ser la 1 o la 2"}},
      {"time not positive", 1, "tiempo=0\r\n", "", "", "", {}, Files::kNormal, 3, Dtr::kUntouched,
       {"** !El tiempo debe de ser positivo!"}},
      {"no settings file", 1, "", "", "", "", {}, Files::kNoSettings, 4, Dtr::kUntouched,
       {"** Imposible abrir cuelga.cnf"}},
      {"settings unreadable", 1, "", "", "", "", {}, Files::kSettingsUnreadable, kErrorFileRead, Dtr::kUntouched,
       {"Runtime error 100"}},
      {"settings file is a folder", 1, "", "", "", "", {}, Files::kSettingsIsFolder, 4, Dtr::kUntouched,
       {"** Imposible abrir cuelga.cnf"}},
      {"Ctrl-Break during the escape", 1, kFromDialer, "start=data\n", "", "", {When::kAfterSent, "+++"},
       Files::kNormal, kExitUserBreak, Dtr::kRaised, {"---Colgando el telefono (activando modem)"}},
      {"Ctrl-Break while a byte is received", 2, kFromDialerCom2, "", "", "", {When::kReceiving, "at\r"},
       Files::kNormal, kExitUserBreak, Dtr::kRaised, {"---Colgando el telefono (activando modem)"}},
      {"SIGTERM waiting for the answer to at h0", 1, kFromDialer, "", "", "", {When::kAfterSent, "at h0", SIGTERM},
       Files::kNormal, kExitUserBreak, Dtr::kRaised, {"---Colgando el telefono (¡Ya!)"}},
      {"SIGHUP waiting for the answer to at", 2, kFromDialerCom2, "dead=yes\n", "", "",
       {When::kAfterSent, "at\r", SIGHUP}, Files::kNormal, kExitUserBreak, Dtr::kRaised, {}},
  };
  for (const Way& w : ways) CheckWayOut("cuelga.cnf", w);
}

#endif

}  // namespace
