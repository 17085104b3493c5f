// The run time (exit chain, Halt, RunError, user break) and the keyboard.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "machine/host/host.h"
#include "machine/host/console/keyboard.h"
#include "machine/host/console/terminal.h"
#include "machine/machine.h"
#include "machine/runerrors.h"

namespace {

std::vector<std::string> trace;
ExitProcedure beforeSecond;

void First() { trace.push_back("first"); }
void Second() {
  trace.push_back("second");
  ExitProc = beforeSecond;  // the chain goes on
}
void InstallChain() {
  ExitProc = First;
  beforeSecond = ExitProc;
  ExitProc = Second;
}

uint8_t EndsNormally() {
  InstallChain();
  trace.push_back("main");
  return 3;
}
uint8_t Halts() {
  InstallChain();
  Halt(7);
}
uint8_t FailsWithRunError() {
  InstallChain();
  RunError(kErrorFileCreate);
}
volatile int zero = 0;
uint8_t DividesByZero() {
  InstallChain();
  return static_cast<uint8_t>(100 / zero);
}
uint8_t FailsInTheModemPane() {
  ConsoleWindow(1, 1, 80, 10);
  RunError(kErrorFileRead);
}
uint8_t BreakRequested() {
  InstallChain();
  HostRequestBreak();
  ConsoleWhereX();
  trace.push_back("after the break");
  return 0;
}
int breakSignal;
uint8_t BreakSignalled() {
  InstallChain();
  raise(breakSignal);
  ConsoleWhereX();
  trace.push_back("after the signal");
  return 0;
}
uint8_t HaltsInsideTheChain() {
  ExitProc = [] {
    trace.push_back("halting");
    ExitProc = First;
    Halt(9);
  };
  return 1;
}
uint8_t ReadsOneKey() {
  trace.push_back(std::string(1, static_cast<char>(ReadKey())));
  return 0;
}

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    HostReset();
    trace.clear();
  }
};

TEST_F(Runtime, EveryEndRunsTheExitChainInOrder) {
  using Strings = std::vector<std::string>;
  struct Case {
    const char* name;
    uint8_t (*entry)();
    int code;
    Strings trace;
    std::string row1;
  } cases[] = {
      {"end of the program", EndsNormally, 3, {"main", "second", "first"}, ""},
      {"halt", Halts, 7, {"second", "first"}, ""},
      {"run-time error", FailsWithRunError, 102, {"second", "first"}, "Runtime error 102"},
      {"user break", BreakRequested, 255, {"second", "first"}, ""},
      {"divide error", DividesByZero, 200, {"second", "first"}, "Runtime error 200"},
      {"halt inside the chain", HaltsInsideTheChain, 9, {"halting", "first"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostReset();
    trace.clear();
    EXPECT_EQ(HostRun(c.entry), c.code);
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(ExitProc, nullptr);
    EXPECT_EQ(HostScreenRow(1), c.row1 + std::string(80 - c.row1.size(), ' '));
  }
}

TEST_F(Runtime, RunErrorMessageEndsItsLineAndIsLogged) {
  ConsoleGotoXY(5, 3);
  EXPECT_EQ(HostRun(FailsWithRunError), 102);
  EXPECT_EQ(HostScreenRow(3).substr(4, 18), "Runtime error 102 ");
  EXPECT_EQ(HostCursorX(), 1);
  EXPECT_EQ(HostCursorY(), 4);
  EXPECT_EQ(HostConsoleLog(), "Runtime error 102\n");

  HostReset();
  EXPECT_EQ(HostRun(FailsInTheModemPane), 100);
  EXPECT_EQ(HostScreenRow(1).substr(0, 17), "Runtime error 100");
  EXPECT_EQ(HostConsoleLog(), "Runtime error 100\n");
}

TEST_F(Runtime, BreakSignalsEndTheProgramThroughTheChain) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    HostReset();
    trace.clear();
    breakSignal = signal;
    EXPECT_EQ(HostRun(BreakSignalled), kExitUserBreak);
    EXPECT_EQ(trace, (std::vector<std::string>{"second", "first"}));
    struct sigaction now;
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // the run's own handler is gone
  }
}

TEST_F(Runtime, ScreenFileIsWrittenHoweverTheProgramEnds) {
  std::string path = ::testing::TempDir() + "console_screen_" + std::to_string(getpid());
  for (uint8_t (*entry)() : {EndsNormally, FailsWithRunError, BreakRequested}) {
    HostOptions options;
    options.screenFile = path;
    HostReset(options);
    unlink(path.c_str());
    HostRun(entry);
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string text(20000, '\0');
    text.resize(fread(&text[0], 1, text.size(), file));
    fclose(file);
    EXPECT_EQ(text, HostScreenFileText());
  }
  unlink(path.c_str());
}

// A screen file that cannot be written is said, when the run ends, as the PC's other faults are.
TEST_F(Runtime, AScreenFileThatCannotBeWrittenIsSaid) {
  const std::string folder = ::testing::TempDir();
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder + "no-such-folder-" + std::to_string(getpid()) + "/screen.txt", "No such file or directory"},
      {folder, "Is a directory"},
      {"/dev/full", "No space left on device"},
  };
  for (const Case& c : cases) {
    HostOptions options;
    options.screenFile = c.path;
    HostReset(options);
    ::testing::internal::CaptureStderr();
    HostRun(EndsNormally);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("zarnpc: ZARNPC_SCREEN: can't write " + c.path + ": " + c.reason + "\n"), std::string::npos)
        << said;
  }
  HostReset();
}

// ---- Keyboard -----------------------------------------------------------------------------------

struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void Send(const std::string& bytes) { EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void CloseWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
};

TEST_F(Runtime, QueuedKeysComeAtTheirTimeAndBeforeTheInput) {
  Pipe input;
  input.Send("x");
  KeyboardUseInput(input.fds[0], false);
  HostQueueKeys("pw", 5000000);
  HostQueueKey('q', 0);
  EXPECT_TRUE(KeyPending());
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_FALSE(KeyPending());  // the input waits behind the queue
  EXPECT_EQ(ReadKey(), 'p');
  EXPECT_GE(HostNow(), 5000000u);
  EXPECT_EQ(ReadKey(), 'w');
  EXPECT_EQ(ReadKey(), 'x');
}

TEST_F(Runtime, EachInputByteIsAKeyUntilTheInputEnds) {
  Pipe input;
  input.Send(std::string("a\0\x48", 3));
  input.CloseWriter();
  KeyboardUseInput(input.fds[0], false);
  EXPECT_TRUE(KeyPending());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPending());
  EXPECT_EQ(ReadKey(), 0x48);
  EXPECT_FALSE(KeyPending());
  EXPECT_EQ(HostRun(ReadsOneKey), kErrorConsoleInput);
  EXPECT_EQ(HostScreenRow(1).substr(0, 17), "Runtime error 104");
}

// A terminal that hangs up while a key is awaited is a user break, whether its SIGHUP comes
// before the read sees the end or after it (here never: the test's process does not hold the
// terminal as its own); with SIGHUP ignored (nohup) it is only the end of the input.
TEST_F(Runtime, AHungUpTerminalIsABreakUnlessSighupIsIgnored) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP handled");
    HostReset();
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    close(master);
    KeyboardUseInput(slave, true);
    struct sigaction ignore {}, found {};
    ignore.sa_handler = SIG_IGN;
    if (ignored) sigaction(SIGHUP, &ignore, &found);
    EXPECT_EQ(HostRun(ReadsOneKey), ignored ? kErrorConsoleInput : kExitUserBreak);
    if (ignored) sigaction(SIGHUP, &found, nullptr);
    close(slave);
  }
}

TEST_F(Runtime, KeyReadWithoutAnyInputFails) {
  EXPECT_FALSE(KeyPending());
  EXPECT_EQ(HostRun(ReadsOneKey), kErrorConsoleInput);
  EXPECT_TRUE(trace.empty());
}

bool HandlerInstalled() {
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler != SIG_DFL;
}

// Whether the thread whose /proc stat file is `stat` is asleep (blocked in a call).
bool Sleeping(const std::string& stat) {
  std::ifstream f(stat);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
}

TEST_F(Runtime, BreakWakesABlockedKeyRead) {
  Pipe input;  // open, but nothing ever arrives
  KeyboardUseInput(input.fds[0], false);
  pthread_t reader = pthread_self();
  const std::string state = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
  std::thread breaker([reader, state] {
    // The break once the run has its handler in place and the reader sleeps in its read (up to 5 s).
    for (int i = 0; i < 500 && !(HandlerInstalled() && Sleeping(state)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pthread_kill(reader, SIGINT);
  });
  EXPECT_EQ(HostRun(ReadsOneKey), kExitUserBreak);
  breaker.join();
  EXPECT_TRUE(trace.empty());
}

TEST_F(Runtime, DelayLetsMachineTimePass) {
  uint64_t start = HostNow();
  Delay(200);
  EXPECT_GE(HostNow() - start, 200000000u);
  EXPECT_LT(HostNow() - start, 201000000u);
}

uint8_t DrawsASeparator() {
  ConsoleBackground(1);
  ConsoleWriteChar(0xCD);
  ConsoleGotoXY(1, 3);
  return 0;
}

// Runs `entry` with standard output on a pseudo-terminal of `columns` x `rows` (0 x 0: a pipe,
// of no known size); gives what was written there.
std::string RunOnTerminal(uint8_t (*entry)(), int columns, int rows) {
  int fds[2];
  if (columns == 0) {
    EXPECT_EQ(pipe(fds), 0);
  } else {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    termios raw{};
    cfmakeraw(&raw);  // what the program writes, as it wrote it
    EXPECT_EQ(openpty(&fds[0], &fds[1], nullptr, &raw, &size), 0);
  }
  int standardOutput = dup(1);
  dup2(fds[1], 1);
  HostOptions options;
  options.terminal = true;
  HostReset(options);
  HostRun(entry);
  dup2(standardOutput, 1);
  close(standardOutput);
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  return out;
}

TEST(LiveTerminal, DrawsTheScreenInPlaceAndLeavesItVisible) {
  for (int columns : {0, 80, 132}) {
    SCOPED_TRACE(columns);
    std::string out = RunOnTerminal(DrawsASeparator, columns, columns == 132 ? 43 : 25);
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);  // no alternate screen
    EXPECT_NE(out.find("\x1b[1;1H\x1b[0;37;44m═"), std::string::npos);
    // The final screen with the cursor where the program left it, then the cursor below it.
    const std::string end = "\x1b[3;1H\x1b[?25h\x1b[25;1H\r\n";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
  }
}

uint8_t BreaksInTheModemPane() {
  ConsoleWindow(1, 1, 80, 10);
  ConsoleGotoXY(5, 4);
  HostRequestBreak();
  ConsoleWriteChar('x');
  return 0;
}

TEST(LiveTerminal, AUserBreakLeavesTheCursorBelowTheScreen) {
  std::string out = RunOnTerminal(BreaksInTheModemPane, 80, 25);
  const std::string end = "\x1b[4;6H\x1b[?25h\x1b[25;1H\r\n";
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

// A terminal that cannot show 80 columns and 25 rows gets the headless log instead of a drawing,
// and the fault is said on standard error when the run starts.
TEST(LiveTerminal, TooSmallATerminalGetsTheLog) {
  for (auto [columns, rows] : {std::pair<int, int>{79, 25}, {80, 24}, {40, 12}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    ::testing::internal::CaptureStderr();
    std::string out = RunOnTerminal(DrawsASeparator, columns, rows);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string fault = "zarnpc: the screen needs 80 columns and 25 rows, this terminal has " +
                              std::to_string(columns) + " x " + std::to_string(rows) +
                              ": running with the headless log instead";
    EXPECT_EQ(said, fault + "\n");
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
    EXPECT_EQ(out, "═" + fault + "\n");
  }
}

TEST(TerminalKeys, EscapeSequencesBecomePcKeys) {
  struct Case {
    std::string typed, keys;
  } cases[] = {
      {"\x1b[A", std::string("\0\x48", 2)},     {"\x1b[B", std::string("\0\x50", 2)},
      {"\x1b[D", std::string("\0\x4B", 2)},     {"\x1b[1;5C", std::string("\0\x4D", 2)},
      {"\x1bOP", std::string("\0\x3B", 2)},     {"\x1b[15~", std::string("\0\x3F", 2)},
      {"\x1b[21~", std::string("\0\x44", 2)},   {"\x1b[[B", std::string("\0\x3C", 2)},
      {"\x1b[3~", std::string("\0\x53", 2)},    {"\x7f", "\b"},
      {"\x1b", "\x1b"},                         {"a\r", "a\r"},
      {"a\x1b[Bb", std::string("a\0\x50" "b", 4)}, {"\x1b[99~x", "x"},
      // Numbers longer than any key's are dropped, however long (2^32 + 2 is not Insert).
      {"\x1b[99999999999999999999~x", "x"},    {"\x1b[4294967298~x", "x"},
      {"\x1b[0002~", std::string("\0\x52", 2)},
  };
  for (const Case& c : cases) {
    std::string keys;
    TerminalKeys(reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size(), keys);
    EXPECT_EQ(keys, c.keys) << c.typed.substr(1);
  }
}

}  // namespace
