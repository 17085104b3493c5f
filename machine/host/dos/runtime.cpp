// The run time: the exit chain, Halt, RunError, the user break, and the run of a program.
#include "machine/host/dos/runtime.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/host/console/echo.h"
#include "machine/host/host.h"
#include "machine/host/board/hostcore.h"
#include "machine/host/console/keyboard.h"
#include "machine/host/console/output.h"
#include "machine/host/console/screen.h"
#include "machine/host/console/terminal.h"
#include "machine/host/peers/wiring.h"
#include "machine/runerrors.h"

ExitProcedure ExitProc = nullptr;

// In a sanitizer build a finding ends the process without a signal; its run time calls this back.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {
const int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kBreakSignals / sizeof kBreakSignals[0];
// A crash (or Ctrl-\\) ends the process as it would anyway, but with the terminal as it was.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGQUIT};
constexpr int kCrashCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

HostOptions runOptions;
std::jmp_buf* landing = nullptr;  // set while HostRun runs a program
int exitCode = 0;
bool inExitChain = false;
volatile sig_atomic_t breakSignal = 0;  // the signal that requested the pending break, if one did
bool breakTaken = false;                // a break is ending the run

bool handlersInstalled = false;
bool handlersOurs = false;
struct sigaction foundHandlers[kSignalCount];
struct sigaction foundPipeHandler;
struct sigaction foundDivideHandler;
struct sigaction foundCrashHandlers[kCrashCount];

void OnBreakSignal(int signal) {
  breakSignal = signal;
  HostRequestBreak();
}

// A divide error is a run-time error, as INT 0 is on the PC. The signal is synchronous, so the
// program's code stands at the faulting instruction and can be left from here.
void OnDivideError(int) { RunError(kErrorDivide); }

void OnCrash(int signal) {
  TerminalEmergencyRestore();
  raise(signal);  // the handler was reset: the default action follows
}

struct sigaction OurHandler(int index) {
  // A signal ignored when the run started stays ignored, as a background job expects.
  if (foundHandlers[index].sa_handler == SIG_IGN) return foundHandlers[index];
  struct sigaction ours {};
  ours.sa_handler = OnBreakSignal;  // no SA_RESTART: a blocking key read wakes up
  sigemptyset(&ours.sa_mask);
  return ours;
}

void InstallHandlers() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kBreakSignals[i], nullptr, &foundHandlers[i]);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction ours = OurHandler(i);
    sigaction(kBreakSignals[i], &ours, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;  // a closed standard output must not end the program
  sigaction(SIGPIPE, &ignore, &foundPipeHandler);
  struct sigaction divide {};
  divide.sa_handler = OnDivideError;
  divide.sa_flags = SA_NODEFER;  // it is left by a jump, never by a return
  sigemptyset(&divide.sa_mask);
  sigaction(SIGFPE, &divide, &foundDivideHandler);
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_RESETHAND;
  sigemptyset(&crash.sa_mask);
  for (int i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &crash, &foundCrashHandlers[i]);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(TerminalEmergencyRestore);
  handlersInstalled = handlersOurs = true;
}

void RemoveHandlers() {
  if (!handlersInstalled) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kBreakSignals[i], &foundHandlers[i], nullptr);
  sigaction(SIGPIPE, &foundPipeHandler, nullptr);
  sigaction(SIGFPE, &foundDivideHandler, nullptr);
  for (int i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &foundCrashHandlers[i], nullptr);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
  handlersInstalled = handlersOurs = false;
}

void RunExitChain() {
  inExitChain = true;
  while (ExitProc != nullptr) {
    ExitProcedure procedure = ExitProc;
    ExitProc = nullptr;
    procedure();
  }
  inExitChain = false;
}

bool drawn = false;  // the run draws on a live terminal

// The final screen into `path`; a file that cannot be written is a fault of the PC's set-up.
void WriteScreenFile(const std::string& path) {
  const std::string text = HostScreenFileText();
  FILE* file = std::fopen(path.c_str(), "wb");
  int error = file == nullptr ? errno : 0;
  if (file != nullptr) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) error = errno;
    if (std::fclose(file) != 0 && error == 0) error = errno;
  }
  if (error != 0) HostFault("ZARNPC_SCREEN: can't write " + path + ": " + std::strerror(error));
}

void StartRun() {
  InstallHandlers();
  int input = KeyboardInput();
  drawn = TerminalStart(runOptions.terminal, input >= 0 && isatty(input));
  if (runOptions.terminal && !drawn) EchoToStdout(true);
}

// However the program ended: the ports let go, the screen file, the terminal as it was, and the
// faults of the PC said again where they are seen: below the screen, or at the end of the log.
void FinishRun() {
  HostClosePorts();
  if (!runOptions.screenFile.empty()) WriteScreenFile(runOptions.screenFile);
  if (!drawn)
    for (const std::string& fault : HostFaults()) EchoText(fault + "\n");
  EchoFlush();
  TerminalStop();
  if (drawn) {
    for (const std::string& fault : HostFaults()) WriteOut(2, (fault + "\n").data(), fault.size() + 1);
  }
  HostClearFaults();
  RemoveHandlers();
}

[[noreturn]] void EndProgram(int code) {
  exitCode = code;
  RunExitChain();
  if (landing != nullptr) std::longjmp(*landing, 1);
  // Not inside HostRun (a test calling the seam directly): end the process the same way.
  FinishRun();
  std::exit(code);
}
}  // namespace

void RuntimeBreakSignal(int signal) { OnBreakSignal(signal); }

void RuntimeSwapSignals() {
  if (!handlersInstalled) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (kBreakSignals[i] != SIGINT) continue;
    struct sigaction ours = OurHandler(i);
    sigaction(kBreakSignals[i], handlersOurs ? &foundHandlers[i] : &ours, nullptr);
  }
  handlersOurs = !handlersOurs;
}

void Halt(uint8_t code) { EndProgram(code); }

void RunError(uint8_t number) {
  // A plain buffer: EndProgram leaves by a jump, which would skip a string's destructor.
  char message[24];
  snprintf(message, sizeof message, "Runtime error %u", static_cast<unsigned>(number));
  bool modemPane = ScreenInModemPane();
  for (const char* c = message; *c != '\0'; ++c) ScreenWrite(static_cast<uint8_t>(*c));
  ScreenWrite(13);
  ScreenWrite(10);
  if (modemPane) EchoText(std::string(message) + "\n");  // the log shows it wherever it was written
  EndProgram(number);
}

int HostBreakSignal() { return HostBreakRequested() ? breakSignal : 0; }

// What the board and the console ask of the run time (HostRunTime, hostcore.h).
namespace {
bool Breaking() { return HostBreakRequested() || breakTaken; }

void TerminalHungUp() {
  // The kernel wakes the terminal's readers before it sends the session SIGHUP: the hang-up seen
  // first is the same break. With SIGHUP ignored (nohup) the keyboard is just gone.
  for (int i = 0; i < kSignalCount; ++i)
    if (kBreakSignals[i] == SIGHUP && handlersOurs && foundHandlers[i].sa_handler != SIG_IGN) OnBreakSignal(SIGHUP);
}

void BreakCheck() {
  if (!HostBreakRequested() || landing == nullptr || inExitChain) return;
  HostClearBreak();
  breakSignal = 0;
  breakTaken = true;
  EndProgram(kExitUserBreak);
}
}  // namespace

int HostRun(uint8_t (*entry)()) {
  std::jmp_buf here;
  std::jmp_buf* outer = landing;
  StartRun();
  landing = &here;
  if (setjmp(here) == 0) EndProgram(entry());
  landing = outer;
  inExitChain = false;
  HostClearBreak();  // a break that came while the chain ran is spent with the run
  FinishRun();
  breakTaken = false;
  breakSignal = 0;
  return exitCode;
}

void HostReset(const HostOptions& options) {
  HostResetHardware(options);
  HostRegisterRunTime({BreakCheck, Breaking, TerminalHungUp, RunError});
  runOptions = options;
  ScreenReset(options);
  KeyboardReset(options.wallClock);
  ExitProc = nullptr;
  exitCode = 0;
  inExitChain = false;
  HostClearBreak();
  breakSignal = 0;
  breakTaken = false;
  HostSetCommandTail("");
}
