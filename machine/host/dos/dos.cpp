// DOS services on the host: the command tail, the current directory as a DOS path, and starting
// a program. A started program is a host executable; what it prints is written onto the model
// screen by the teletype rules, as DOS would show it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "machine/host/dos/childrun.h"
#include "machine/host/dos/dospath.h"
#include "machine/host/console/echo.h"
#include "machine/host/host.h"
#include "machine/host/board/hostcore.h"
#include "machine/host/dos/runtime.h"
#include "machine/host/console/screen.h"
#include "machine/host/console/terminal.h"
#include "machine/machine.h"

namespace {
constexpr size_t kTailCapacity = 127;
constexpr int kResidentStatus = 49;  // a started program's exit status that means it stayed resident

enum DosError : uint16_t {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kNotEnoughMemory = 8,
  kInvalidFormat = 11,
};

std::string commandTail;
ProgramRun (*programRunner)(const char* path, const std::string& tail) = nullptr;

uint16_t DosErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ELOOP: case ENAMETOOLONG: return kPathNotFound;
    case ENOMEM: case E2BIG: case EAGAIN: return kNotEnoughMemory;
    case ENOEXEC: case ELIBBAD: case EINVAL: return kInvalidFormat;
    default: return kAccessDenied;
  }
}

std::vector<std::string> SplitAtBlanks(const uint8_t* tail, uint8_t length) {
  std::vector<std::string> words;
  std::string word;
  for (int i = 0; i <= length; ++i) {
    if (i == length || tail[i] == ' ' || tail[i] == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(tail[i]);
    }
  }
  return words;
}

// Shows what the started program prints: on the model screen as the BIOS teletype writes it
// (a lone line feed of a host program is its line end), and in the headless log.
class ChildOutput {
 public:
  void Show(const char* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      uint8_t c = static_cast<uint8_t>(bytes[i]);
      if (c == '\n' && previous_ != '\r') ScreenTeletype('\r');
      ScreenTeletype(c);
      previous_ = c;
      if (c != '\r') text += static_cast<char>(c);
    }
    EchoText(text);
    TerminalRefresh(false);
  }

 private:
  uint8_t previous_ = 0;
};

}  // namespace

void HostSetCommandTail(const std::string& tail) { commandTail = tail.substr(0, kTailCapacity); }

uint8_t GetCommandTail(uint8_t tail[127]) {
  memcpy(tail, commandTail.data(), commandTail.size());
  HostStep();
  return static_cast<uint8_t>(commandTail.size());
}

void QueryCurrentDirectory(char* directory, uint16_t capacity) {
  {  // gone before the step, which may end the program by a jump
    std::string dos = "C:\\";
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) != nullptr) dos = DosPathFromHost(cwd.data());
    if (capacity > 0) {
      size_t n = dos.size() < capacity ? dos.size() : capacity - 1u;
      memcpy(directory, dos.data(), n);
      directory[n] = '\0';
    }
  }
  HostStep();
}

void HostSetProgramRunner(ProgramRun (*runner)(const char* path, const std::string& tail)) {
  programRunner = runner;
}

namespace {
// SIGINT while a started program runs: Ctrl-C typed at the terminal (sent by the kernel, to the
// whole foreground group) is the program's own; one sent by another process to us alone is a
// break from outside, as SIGTERM is.
void OnInterruptWhileChildRuns(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code <= 0) RuntimeBreakSignal(signal);  // SI_USER, SI_QUEUE, SI_TKILL
}

ProgramRun StartAndFollow(const char* path, const uint8_t* tail, uint8_t tailLength) {
  if (programRunner != nullptr)
    return programRunner(path, std::string(reinterpret_cast<const char*>(tail), tailLength));
  ProgramRun run{0, false, 0};
  std::string host = HostPathFromDos(path);
  struct stat st;
  switch (FindPathIgnoringCase(host)) {
    case PathLookup::kNoFile: run.dosError = kFileNotFound; break;
    case PathLookup::kNoDirectory: run.dosError = kPathNotFound; break;
    case PathLookup::kFound:
      if (stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) run.dosError = kAccessDenied;
      break;
  }
  if (run.dosError != 0) return run;
  // While the program runs, a break typed at the terminal is its own (as with system()), and
  // the terminal is in its own modes.
  struct sigaction ignore {}, savedInt, savedQuit, interrupt {};
  ignore.sa_handler = SIG_IGN;
  interrupt.sa_sigaction = OnInterruptWhileChildRuns;
  interrupt.sa_flags = SA_SIGINFO;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, nullptr, &savedInt);
  // A run that started with SIGINT ignored (a background job) keeps ignoring it.
  sigaction(SIGINT, savedInt.sa_handler == SIG_IGN ? &ignore : &interrupt, nullptr);
  sigaction(SIGQUIT, &ignore, &savedQuit);
  TerminalSuspend();
  EchoFlush();
  // The program's output starts at the cursor, and the console goes on where the teletype left
  // it, as with the BIOS cursor on DOS: kept inside the current window.
  ChildOutput shown;
  const ChildEnd end = RunChild(host, SplitAtBlanks(tail, tailLength),
                                [&shown](const char* bytes, size_t count) { shown.Show(bytes, count); });
  if (end.startError != 0) {
    run.dosError = DosErrorFromErrno(end.startError);
  } else {
    run.resident = WIFEXITED(end.status) && WEXITSTATUS(end.status) == kResidentStatus;
    run.exitCode = WIFEXITED(end.status) ? (uint8_t)WEXITSTATUS(end.status) : 0;
  }
  ScreenCursorIntoWindow();
  TerminalResume();
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  TerminalRefresh(true);
  return run;
}
}  // namespace

// The step comes once the run's own objects are gone: a break it takes ends the program by a jump.
ProgramRun RunProgram(const char* path, const uint8_t* tail, uint8_t tailLength) {
  ProgramRun run = StartAndFollow(path, tail, tailLength);
  HostStep();
  return run;
}

void SwapRuntimeVectors() {
  RuntimeSwapSignals();
  HostStep();
}
