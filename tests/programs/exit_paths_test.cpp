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
#include "machine/host/peers/wiring.h"
#include "machine/machine.h"
#include "machine/runerrors.h"
#include "machine/chips.h"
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

// One way out, by its named fields (those left out: COM1, nothing special).
struct Way {
  const char* what;
  int port = 1;             // the port the settings name; the simulator is wired there
  std::string settings;
  std::string scenario;
  std::string tail;         // the command tail
  std::string typed;        // keys typed when the program reads one
  Break brk;
  Files files = Files::kNormal;
  int exitCode;
  Dtr dtr;
  std::vector<std::string> lines;  // shown in this order ("R ": on red)
  std::string pressAfterEnter;     // a key pressed (left pending) once an Enter has been read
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
      {.what = "dialled: the call stays up", .settings = Dial(""), .typed = kPassword, .exitCode = 0,
       .dtr = Dtr::kRaised, .lines = {"---Lanzado el SLIP"}},
      {.what = "dialled on COM2, COM1 untouched", .port = 2, .settings = Dial("puerta=com2\r\n"),
       .typed = kPassword, .exitCode = 0, .dtr = Dtr::kRaised,
       .lines = {"---Comprobando el Modem (en Com2:, velocidad=2400, Tiempo=300)", "---Lanzado el SLIP"}},
      {.what = "no answer: no call, no hang-up", .settings = Dial(""), .scenario = "dead=yes\n", .exitCode = 1,
       .dtr = Dtr::kRaised, .lines = {"R ***Imposible establecer la conexion con el servidor SLIP"}},
      {.what = "failed after the call: hung up", .port = 2, .settings = Dial("puerta=com2\r\n"),
       .typed = "a\rb\rc\r", .exitCode = 1, .dtr = Dtr::kDropped, .lines = {"---Colgado el teléfono"}},
      {.what = "failed after the call, the hang-up fails", .settings = Dial(""), .typed = kPassword,
       .exitCode = 1, .dtr = Dtr::kRaised,
       .lines = {"R **El modem no contesta", kAtenciones[0], kAtenciones[1]}, .pressAfterEnter = "x"},
      {.what = "usage text", .settings = Dial(""), .tail = " x", .exitCode = 0, .dtr = Dtr::kUntouched,
       .lines = {"No se admiten argumentos"}},
      {.what = "bad speed", .settings = Dial("baudios=1234\r\n"), .exitCode = 1, .dtr = Dtr::kUntouched,
       .lines = {"** baudios=1234 no especifica una velocidad correcta"}},
      {.what = "port not a number", .settings = Dial("puerta=comx\r\n"), .exitCode = 2, .dtr = Dtr::kUntouched,
       .lines = {"** Numero de puerta ilegal"}},
      {.what = "port 5", .settings = Dial("puerta=com5\r\n"), .exitCode = 3, .dtr = Dtr::kUntouched,
       .lines = {"** Las puertas solo pueden com1, com2, com3 o com4"}},
      {.what = "no settings file", .files = Files::kNoSettings, .exitCode = 4,
       .dtr = Dtr::kUntouched, .lines = {"** Imposible abrir zarndial.cnf"}},
      {.what = "settings unreadable", .files = Files::kSettingsUnreadable,
       .exitCode = kErrorFileRead, .dtr = Dtr::kUntouched, .lines = {"Runtime error 100"}},
      {.what = "settings file is a folder", .files = Files::kSettingsIsFolder, .exitCode = 4,
       .dtr = Dtr::kUntouched, .lines = {"** Imposible abrir zarndial.cnf"}},
      {.what = "cuelga.cnf cannot be created", .port = 2, .settings = Dial("puerta=com2\r\n"),
       .files = Files::kCuelgaCnfIsFolder, .exitCode = kErrorFileCreate, .dtr = Dtr::kRaised,
       .lines = {"Runtime error 102"}},
      {.what = "cuelga.cnf cannot be written", .settings = Dial(""), .files = Files::kCuelgaCnfDiskFull,
       .exitCode = kErrorFileWrite, .dtr = Dtr::kRaised, .lines = {"Runtime error 101"}},
      {.what = "no key left for the password: the call stays up", .settings = Dial(""),
       .exitCode = kErrorConsoleInput, .dtr = Dtr::kRaised,
       .lines = {"...(Por favor) Palabra de paso de demo: Runtime error 104"}},
      {.what = "Ctrl-Break during the modem check", .settings = Dial(""), .brk = {When::kAfterSent, "at\r"},
       .exitCode = kExitUserBreak, .dtr = Dtr::kRaised,
       .lines = {"---Comprobando el Modem (en Com1:, velocidad=2400, Tiempo=300)"}},
      {.what = "Ctrl-Break while a byte is received", .port = 2, .settings = Dial("puerta=com2\r\n"),
       .brk = {When::kReceiving, "at d 555-1234\r"}, .exitCode = kExitUserBreak, .dtr = Dtr::kRaised,
       .lines = {"---Llamando al servidor"}},
      {.what = "Ctrl-Break during the password entry", .settings = Dial(""), .typed = kPassword,
       .brk = {When::kKeyRead}, .exitCode = kExitUserBreak, .dtr = Dtr::kRaised,
       .lines = {"---Esperando Petición de Palabra de paso"}},
      {.what = "SIGINT during the dial", .settings = Dial(""), .brk = {When::kAfterSent, "at d", SIGINT},
       .exitCode = kExitUserBreak, .dtr = Dtr::kRaised, .lines = {"---Llamando al servidor"}},
      {.what = "SIGTERM during the password entry", .port = 2, .settings = Dial("puerta=com2\r\n"),
       .typed = kPassword, .brk = {When::kKeyRead, "", SIGTERM}, .exitCode = kExitUserBreak,
       .dtr = Dtr::kRaised, .lines = {}},
      {.what = "SIGHUP while a byte is received", .settings = Dial(""),
       .brk = {When::kReceiving, "at\r", SIGHUP}, .exitCode = kExitUserBreak, .dtr = Dtr::kRaised, .lines = {}},
  };
  for (const Way& w : ways) CheckWayOut("zarndial.cnf", w);
}

#else

const char kFromDialer[] = "baudios=2400\r\npuerta=com1\r\ntiempo=300\r\n";
const char kFromDialerCom2[] = "baudios=2400\r\npuerta=com2\r\ntiempo=300\r\n";

TEST(CuelgaExitPaths, LeaveThePcAsFound) {
  const Way ways[] = {
      {.what = "hung up: DTR dropped", .settings = kFromDialer, .scenario = "start=data\n", .exitCode = 0,
       .dtr = Dtr::kDropped, .lines = {"---Colgado el teléfono"}},
      {.what = "hung up on COM2, COM1 untouched", .port = 2, .settings = kFromDialerCom2,
       .scenario = "start=data\n", .exitCode = 0, .dtr = Dtr::kDropped,
       .lines = {"Colgando conexión modem (com2, 2400 baudios)", "---Colgado el teléfono"}},
      {.what = "dead modem: DTR stays raised", .settings = kFromDialer, .scenario = "dead=yes\n", .exitCode = 1,
       .dtr = Dtr::kRaised, .lines = {kAtenciones[0], kAtenciones[1]}},
      {.what = "dead modem on COM2", .port = 2, .settings = kFromDialerCom2, .scenario = "dead=yes\n",
       .exitCode = 1, .dtr = Dtr::kRaised, .lines = {kAtenciones[0]}},
      {.what = "usage text", .settings = kFromDialer, .tail = " /?", .exitCode = 0, .dtr = Dtr::kUntouched,
       .lines = {"No se admiten argumentos"}},
      {.what = "bad speed", .settings = "baudios=1234\r\n", .exitCode = 1, .dtr = Dtr::kUntouched,
       .lines = {"** baudios=1234 no especifica una velocidad correcta"}},
      {.what = "port not a number", .settings = "puerta=comx\r\n", .exitCode = 2, .dtr = Dtr::kUntouched,
       .lines = {"** Las puertas solo pueden ser la 1 o la 2"}},
      {.what = "time not positive", .settings = "tiempo=0\r\n", .exitCode = 3, .dtr = Dtr::kUntouched,
       .lines = {"** !El tiempo debe de ser positivo!"}},
      {.what = "no settings file", .files = Files::kNoSettings, .exitCode = 4,
       .dtr = Dtr::kUntouched, .lines = {"** Imposible abrir cuelga.cnf"}},
      {.what = "settings unreadable", .files = Files::kSettingsUnreadable,
       .exitCode = kErrorFileRead, .dtr = Dtr::kUntouched, .lines = {"Runtime error 100"}},
      {.what = "settings file is a folder", .files = Files::kSettingsIsFolder, .exitCode = 4,
       .dtr = Dtr::kUntouched, .lines = {"** Imposible abrir cuelga.cnf"}},
      {.what = "Ctrl-Break during the escape", .settings = kFromDialer, .scenario = "start=data\n",
       .brk = {When::kAfterSent, "+++"}, .exitCode = kExitUserBreak, .dtr = Dtr::kRaised,
       .lines = {"---Colgando el telefono (activando modem)"}},
      {.what = "Ctrl-Break while a byte is received", .port = 2, .settings = kFromDialerCom2,
       .brk = {When::kReceiving, "at\r"}, .exitCode = kExitUserBreak, .dtr = Dtr::kRaised,
       .lines = {"---Colgando el telefono (activando modem)"}},
      {.what = "SIGTERM waiting for the answer to at h0", .settings = kFromDialer,
       .brk = {When::kAfterSent, "at h0", SIGTERM}, .exitCode = kExitUserBreak, .dtr = Dtr::kRaised,
       .lines = {"---Colgando el telefono (¡Ya!)"}},
      {.what = "SIGHUP waiting for the answer to at", .port = 2, .settings = kFromDialerCom2,
       .scenario = "dead=yes\n", .brk = {When::kAfterSent, "at\r", SIGHUP}, .exitCode = kExitUserBreak,
       .dtr = Dtr::kRaised, .lines = {}},
  };
  for (const Way& w : ways) CheckWayOut("cuelga.cnf", w);
}

#endif

}  // namespace
