// DOS services on the host: the command tail, the current directory as a DOS path, and starting
// a program. A started program is a host executable; what it prints is written onto the model
// screen by the teletype rules, as DOS would show it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "machine/host/dospath.h"
#include "machine/host/echo.h"
#include "machine/host/host.h"
#include "machine/host/hostcore.h"
#include "machine/host/runtime.h"
#include "machine/host/screen.h"
#include "machine/host/terminal.h"
#include "machine/machine.h"

namespace {
constexpr size_t kTailCapacity = 127;
constexpr int kResidentStatus = 49;  // a started program's exit status that means it stayed resident
constexpr uint64_t kBreakGraceNs = 5000000000;  // a started program's time to end after a break is passed on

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

// Starts `path` with `args`; the child's standard output and error go into `output`.
// Gives the DOS error of a refused start, or 0 with `pid` set.
uint16_t Start(const std::string& path, const std::vector<std::string>& args, int output, pid_t* pid) {
  int report[2];  // the child writes its exec failure here; closes on a successful exec
  if (pipe2(report, O_CLOEXEC) != 0) return kNotEnoughMemory;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return kNotEnoughMemory;
  }
  if (child == 0) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    for (int s : signals) signal(s, SIG_DFL);
    dup2(output, 1);
    dup2(output, 2);
    execv(path.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == sizeof error) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return DosErrorFromErrno(error);
  }
  *pid = child;
  return 0;
}

// Shows the child's output until it has ended; gives its wait status. A break that comes by a
// signal meanwhile is passed on to the child; one that outlives kBreakGraceNs is killed.
int Follow(pid_t child, int output) {
  ChildOutput shown;
  char buffer[512];
  int status = 0;
  bool ended = false;
  bool passedOn = false, killed = false;
  uint64_t passedAt = 0;
  for (;;) {
    if (!ended && !passedOn && HostBreakSignal() != 0) {
      kill(child, HostBreakSignal());
      passedOn = true;
      passedAt = HostWallNs();
    }
    if (!ended && passedOn && !killed && HostWallNs() - passedAt > kBreakGraceNs) {
      kill(child, SIGKILL);
      killed = true;
    }
    pollfd p{output, POLLIN, 0};
    int ready = poll(&p, 1, ended ? 0 : 20);
    if (ready > 0) {
      ssize_t n = read(output, buffer, sizeof buffer);
      if (n > 0) {
        shown.Show(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 && ended) break;
      if (n == 0) {  // every writer closed: only the end is left to wait for
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) {
          // The end is looked for now and then, so that a break can still be passed on.
          pollfd none{-1, 0, 0};
          poll(&none, 1, 20);
          continue;
        }
        break;
      }
    }
    if (ended) break;  // ended and nothing more to read now (a descendant may keep the pipe)
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) ended = true;
  }
  return status;
}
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
ProgramRun StartAndFollow(const char* path, const uint8_t* tail, uint8_t tailLength) {
  if (programRunner != nullptr)
    return programRunner(path, std::string(reinterpret_cast<const char*>(tail), tailLength));
  ProgramRun run{0, false};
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
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    run.dosError = kNotEnoughMemory;
    return run;
  }
  // While the program runs, a break typed at the terminal is its own (as with system()), and
  // the terminal is in its own modes.
  struct sigaction ignore {}, savedInt, savedQuit;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &savedInt);
  sigaction(SIGQUIT, &ignore, &savedQuit);
  TerminalSuspend();
  EchoFlush();
  // The program's output starts at the cursor, and the console goes on where the teletype left
  // it, as with the BIOS cursor on DOS: kept inside the current window.
  pid_t child = -1;
  run.dosError = Start(host, SplitAtBlanks(tail, tailLength), output[1], &child);
  close(output[1]);
  if (run.dosError == 0) {
    int status = Follow(child, output[0]);
    run.resident = WIFEXITED(status) && WEXITSTATUS(status) == kResidentStatus;
  }
  close(output[0]);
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
