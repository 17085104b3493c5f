// The standalone program over TCP on 127.0.0.1, on the wall clock: each wait is for an answer,
// with a generous limit, never a check of how long something took.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "sim/simlog.h"
#include "tests/sim/standalone.h"

namespace {

// Runs zarnsim with `args` until it ends by itself (killed after 5 s): its exit code (-1 when it
// had to be killed) and what it wrote on standard error.
std::pair<int, std::string> RunAlone(const std::vector<std::string>& args) {
  int err[2];
  if (pipe(err) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    std::vector<const char*> argv = {ZARNSIM_EXE};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(err[1]);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(err[0]);
  return {ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(Standalone, RefusesAPortOutOfRange) {
  for (const char* listen : {"127.0.0.1:99999", "127.0.0.1:65536", "127.0.0.1:abc", "127.0.0.1:", "127.0.0.1:-1",
                             "127.0.0.1:80x", "127.0.0.1:000000080"}) {
    auto [code, err] = RunAlone({"--listen", listen});
    EXPECT_EQ(code, 2) << listen;
    EXPECT_EQ(err, std::string("zarnsim: --listen ") + listen +
                       ": the port must be a number from 1 to 65535 (0: any free port)\n");
  }
  auto [code, err] = RunAlone({"--listen", "localhost:5555"});
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "zarnsim: --listen localhost:5555: not an IPv4 address\n");
}

TEST(Standalone, RefusesABadSpeedByItsValue) {
  for (const char* speed : {"abc", "99999999999999999999", "0", "1234", "-5", "", "9600x", "300000"}) {
    auto [code, err] = RunAlone({"--device", "/dev/null", "--speed", speed});
    EXPECT_EQ(code, 2) << speed;
    EXPECT_EQ(err, std::string("zarnsim: --speed ") + speed +
                       ": not one of 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 bit/s\n");
  }
  auto [code, err] = RunAlone({"--listen", "127.0.0.1:0", "--speed", "9600"});
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "zarnsim: --speed goes with --device\n");
}

// A command line the program cannot take is refused (exit code 2) by what is wrong in it, and
// nothing is served.
TEST(Standalone, RefusesACommandLineByWhatIsWrong) {
  struct Row {
    std::vector<std::string> args;
    const char* said;
  };
  const Row rows[] = {
      {{"--ip", "lan", "--listen", "127.0.0.1:0"}, "zarnsim: --ip lan: not one of loopback, nat\n"},
      {{"--listen", "127.0.0.1:0", "--encoding", "raw|dosbox"}, "zarnsim: --encoding raw|dosbox: not one of raw, dosbox\n"},
      {{"--listen", "5555"}, "zarnsim: --listen 5555: not HOST:PORT (127.0.0.1:5555)\n"},
      {{"--listen", "127.0.0.1:0", "--log"}, "zarnsim: --log FILE: the value is missing\n"},
      {{"--listen", "127.0.0.1:0", "-ip"}, "zarnsim: unknown option -ip (zarnsim --help lists them)\n"},
      {{"--pty", "--once"}, "zarnsim: --once goes with --listen\n"},
      {{"--pty", "--lines", "2"}, "zarnsim: --lines goes with --listen\n"},
      {{"--pty", "--device", "/dev/null"}, "zarnsim: --pty and --device: one kind of line at a time\n"},
  };
  for (const Row& row : rows) {
    auto [code, err] = RunAlone(row.args);
    EXPECT_EQ(code, 2) << row.said;
    EXPECT_EQ(err, row.said);
  }
  auto [code, err] = RunAlone({"--log", "x.log"});
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err.rfind("usage: zarnsim [COMMON] --listen HOST:PORT", 0), 0u) << err;
  EXPECT_NE(err.find("zarnsim --help explains the options\n"), std::string::npos) << err;
}

// Listening where other machines reach it is said at start; a loopback address is not. (The
// unreadable scenario ends the run before anything listens.)
TEST(Standalone, SaysWhenOtherMachinesCanCall) {
  struct Row {
    std::vector<std::string> args;
    const char* said;
  };
  const std::string missing = "/nonexistent/zarnsim-scenario.txt";
  const std::string unread = "zarnsim: cannot read scenario file " + missing + ": No such file or directory\n";
  const Row rows[] = {
      {{"--listen", "0.0.0.0:5555"},
       "zarnsim: --listen 0.0.0.0:5555: every interface of this machine answers: the modem and the login are "
       "reachable from the network (127.0.0.1 keeps them to this machine)\n"},
      {{"--listen", "192.168.1.9:5555", "--ip", "loopback"},
       "zarnsim: --listen 192.168.1.9:5555: other machines can call: the modem, the login and the IP side (this "
       "machine's 127.0.0.1) are reachable from the network (127.0.0.1 keeps them to this machine)\n"},
      {{"--listen", "127.0.0.2:5555", "--ip", "loopback"}, ""},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--scenario", missing});
    auto [code, err] = RunAlone(args);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, row.said + unread);
  }
}

// A log that takes nothing is said on standard error (once), as the program's other faults are.
TEST(Standalone, ALogThatCannotBeWrittenIsSaid) {
  Server server("raw", false, {"--log", "/dev/full"});
  ASSERT_GT(server.port(), 0);
  {
    Conn c(server.port());
    ASSERT_TRUE(c.ok());
    c.Send("at\r");
    EXPECT_EQ(Quote(c.Until("OK\r\n")), Quote("at\r\r\nOK\r\n"));
    c.Send("at\r");
    EXPECT_EQ(Quote(c.Until("OK\r\n")), Quote("at\r\r\nOK\r\n"));
  }
  EXPECT_EQ(server.Terminate(), 0);
  EXPECT_EQ(server.LateErrors(), "zarnsim: cannot write log file /dev/full: No space left on device\n");
}

TEST(Standalone, RawKeepsTheCallAcrossConnections) {
  Server server("raw", false);
  ASSERT_GT(server.port(), 0);
  {
    Conn c(server.port());
    ASSERT_TRUE(c.ok());
    c.Send("at\r");
    EXPECT_EQ(Quote(c.Until("OK\r\n")), Quote("at\r\r\nOK\r\n"));
    c.Send("at d 555-1234\r");
    EXPECT_EQ(Quote(c.Until("2400\r\n")), Quote("at d 555-1234\r\r\nCONNECT 2400\r\n"));
    c.Send("\r");
    EXPECT_EQ(Quote(c.Until("Usuario: ")), Quote("\r\nUsuario: "));
  }
  Conn again(server.port());
  ASSERT_TRUE(again.ok());
  // The server, waiting for a login name, echoes the escape.
  EXPECT_EQ(Quote(again.Escape()), Quote("+++\r\nOK\r\n"));
  again.Send("ath0\r");
  EXPECT_EQ(Quote(again.Until("OK\r\n")), Quote("ath0\r\r\nOK\r\n"));
  EXPECT_EQ(server.Terminate(), 0);
  std::string log = server.Log();
  EXPECT_NE(log.find("call down: H0"), std::string::npos) << log;
}

// Sends on `fd` until the program takes nothing more for a while (it then waits in its write of
// the modem's echo, which nobody reads); the bytes sent.
size_t FillUntilStuck(int fd) {
  const std::string chunk(4096, 'a');
  size_t sent = 0;
  for (int idle = 0; idle < 50 && sent < (64u << 20);) {
    pollfd p{fd, POLLOUT, 0};
    ssize_t n = poll(&p, 1, 20) > 0 ? write(fd, chunk.data(), chunk.size()) : -1;
    if (n > 0) {
      sent += static_cast<size_t>(n);
      idle = 0;
    } else {
      ++idle;
    }
  }
  return sent;
}

// The CPU time (user and system) the child `pid` has used so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);   // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Once stuck, the program waits for the PC to take its bytes rather than spin: over a second it
// uses a small part of a core (a loop that spins uses all of the second it gets).
void ExpectNoSpin(pid_t pid) {
  double before = CpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(CpuSeconds(pid) - before, 0.5);
}

// A PC that sends without ever reading fills the line with the modem's echo until the
// program's write waits; the program waits without spinning, and a stop still ends it, on TCP
// and on a pseudo-terminal.
TEST(Standalone, APcThatReadsNothingDoesNotHoldTheStop) {
  Server server("raw", false);
  ASSERT_GT(server.port(), 0);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(server.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  size_t sent = FillUntilStuck(fd);
  ExpectNoSpin(server.pid());
  EXPECT_EQ(server.Terminate(), 0) << sent << " bytes sent";
  close(fd);
}

TEST(Standalone, APcThatReadsNothingOnThePtyDoesNotHoldTheStop) {
  Server server("", false, {"--pty"});
  ASSERT_EQ(server.firstLine().rfind("pty ", 0), 0u) << server.firstLine();
  int fd = open(server.firstLine().substr(4).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  size_t sent = FillUntilStuck(fd);
  ExpectNoSpin(server.pid());
  EXPECT_EQ(server.Terminate(), 0) << sent << " bytes sent";
  close(fd);
}

TEST(Standalone, DosboxEncodingCarriesLinesAndEscapedFF) {
  Server server("dosbox", true);
  ASSERT_GT(server.port(), 0);
  Conn c(server.port());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(Quote(c.Until("\xFF\x03")), Quote("\xFF\x03"));   // CTS and DSR on
  c.Send(std::string("\xFF\x00\xFF\x00\xFF\x00", 6));          // what DOSBox sends on connect
  c.Send("\xFF\x03");                                         // the program raises DTR and RTS
  c.Send("at\xFF\xFF\r");                                     // a data 0xFF comes back doubled
  EXPECT_EQ(Quote(c.Until("ERROR\r\n")), Quote("at\xFF\xFF\r\r\nERROR\r\n"));
  c.Send("atd1\r");
  c.Until("CONNECT 2400\r\n");
  c.Send(std::string("\xFF\x01\xFF\x03", 4));                 // a pulse: nothing happens
  c.Quiet(200);
  c.Send("\r");
  EXPECT_EQ(Quote(c.Until("Usuario: ")), Quote("\r\nUsuario: "));
  c.Send("\xFF\x01");                                         // DTR dropped for good
  EXPECT_EQ(Quote(c.Until("NO CARRIER\r\n")), Quote("\r\nNO CARRIER\r\n"));
  c.Close();
  EXPECT_EQ(server.WaitExit(), 0);   // --once
  std::string log = server.Log();
  EXPECT_NE(log.find("DTR pulse of"), std::string::npos) << log;
  EXPECT_NE(log.find("call down: DTR dropped"), std::string::npos) << log;
}

// Each connection has a modem of its own in command mode, which costs no line; a line is taken
// when a dial connects. With every line in a call a dial meets a busy line (BUSY, or NO CARRIER
// under X0), and the connection stays usable; silent connections hold no line either. Past its
// share of the connections a caller is told so and closed.
TEST(StandaloneLines, ALineIsTakenByACallNotByAConnection) {
  Server server("raw", false, {"--lines", "1"});
  ASSERT_GT(server.port(), 0);
  Conn a(server.port()), b(server.port());
  ASSERT_TRUE(a.ok() && b.ok());
  std::vector<std::unique_ptr<Conn>> silent;
  for (int i = 0; i < 10; ++i) silent.push_back(std::make_unique<Conn>(server.port()));
  a.Send("ats7=45\r");
  EXPECT_EQ(Quote(a.Until("OK\r\n")), Quote("ats7=45\r\r\nOK\r\n"));
  b.Send("ats7?\r");
  EXPECT_EQ(Quote(b.Until("OK\r\n")), Quote("ats7?\r\r\n030\r\n\r\nOK\r\n"));   // a modem of its own
  a.Send("atd1\r");
  EXPECT_EQ(Quote(a.Until("2400\r\n")), Quote("atd1\r\r\nCONNECT 2400\r\n"));
  b.Send("atd2\r");
  EXPECT_EQ(Quote(b.Until("BUSY\r\n")), Quote("atd2\r\r\nBUSY\r\n"));
  b.Send("atx0d2\r");
  EXPECT_EQ(Quote(b.Until("CARRIER\r\n")), Quote("atx0d2\r\r\nNO CARRIER\r\n"));
  b.Send("at\r");
  EXPECT_EQ(Quote(b.Until("OK\r\n")), Quote("at\r\r\nOK\r\n"));
  EXPECT_EQ(Quote(a.Escape()), Quote("+++\r\nOK\r\n"));   // the server's login prompt echoes it
  a.Send("ath0\r");
  a.Until("OK\r\n");
  b.Send("atd3\r");   // the line is free again
  EXPECT_EQ(Quote(b.Until("CONNECT\r\n")), Quote("atd3\r\r\nCONNECT\r\n"));   // X0: no speed

  // 68 connections at once for one line, of which one user may hold 34.
  while (silent.size() < 32) silent.push_back(std::make_unique<Conn>(server.port()));   // 34 with a and b
  b.Send("\r");
  b.Until("Usuario: ");   // all taken in by now
  Conn late(server.port());
  ASSERT_TRUE(late.ok());
  EXPECT_EQ(Quote(late.Until("\r\n")), Quote("all 34 connections one user may hold in use\r\n"));
  EXPECT_EQ(Quote(late.Take(1000)), Quote(""));   // and closed
  EXPECT_EQ(server.Terminate(), 0);
  std::string log = server.Log();
  EXPECT_NE(log.find(" conn2 all 1 lines in calls"), std::string::npos) << log;
  EXPECT_NE(log.find(" conn1 line 1 free"), std::string::npos) << log;
  EXPECT_NE(log.find("connection refused: all 34 connections one user may hold in use (1 refused so far)"),
            std::string::npos) << log;
}

// A connection starts with an empty command buffer and a modem in its power-on state, whatever
// the callers before it sent or set.
TEST(StandaloneLines, NothingACallerLeavesReachesTheNext) {
  Server server("raw", false, {"--lines", "1"});
  ASSERT_GT(server.port(), 0);
  for (int i = 0; i < 300; ++i) {
    Conn bare(server.port());
    bare.Send("A");
  }
  {
    Conn setter(server.port());
    setter.Send("ats3=84 e0\r");
    EXPECT_EQ(Quote(setter.Until("OK\r\n")), Quote("ats3=84 e0\r\r\nOK\r\n"));
  }
  Conn next(server.port());
  next.Send("atz\r");
  EXPECT_EQ(Quote(next.Until("OK\r\n")), Quote("atz\r\r\nOK\r\n"));
  next.Send("ATDT123\r");
  EXPECT_EQ(Quote(next.Until("2400\r\n")), Quote("ATDT123\r\r\nCONNECT 2400\r\n"));
  EXPECT_EQ(server.Terminate(), 0);
}

// A caller that sends without reading fills its own line and holds nobody else's.
TEST(StandaloneLines, ACallerThatReadsNothingHoldsNoOtherLine) {
  Server server("raw", false, {"--lines", "2"});
  ASSERT_GT(server.port(), 0);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(server.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  FillUntilStuck(fd);
  Conn other(server.port());
  ASSERT_TRUE(other.ok());
  for (int i = 0; i < 3; ++i) {
    other.Send("at\r");
    EXPECT_EQ(Quote(other.Until("OK\r\n")), Quote("at\r\r\nOK\r\n"));
  }
  EXPECT_EQ(server.Terminate(), 0);
  close(fd);
}

// What a user of this machine (another uid) gets from the bank in a child process: everything
// received after sending each of `commands`, up to each one's `until`.
std::string AsAnotherUser(int port, const std::vector<std::pair<std::string, std::string>>& commands) {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    Conn c(port);
    std::string got;
    for (const auto& [send, until] : commands) {
      c.Send(send);
      got += c.Until(until);
    }
    ssize_t n = write(out[1], got.data(), got.size());
    _exit(n < 0);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

// A call left up waits for its own user's next connection (the hang-up program after the
// dialer): another user's connection finds its own modem idle, and the line still taken. A user
// holding its whole share of the connections leaves room for another.
TEST(StandaloneLines, ACallLeftUpGoesOnlyToItsOwnUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Server server("raw", false, {"--lines", "1"});
  ASSERT_GT(server.port(), 0);
  {
    Conn dialer(server.port());
    dialer.Send("atd1\r");
    dialer.Until("CONNECT 2400\r\n");
  }
  std::vector<std::unique_ptr<Conn>> mine;   // this user's share of the connections, all of it
  for (int i = 0; i < 34; ++i) mine.push_back(std::make_unique<Conn>(server.port()));
  mine.back()->Send("at\r");
  mine.back()->Until("OK\r\n");
  std::string stranger = AsAnotherUser(server.port(), {{"at\r", "OK\r\n"}, {"atd2\r", "BUSY\r\n"}});
  EXPECT_EQ(Quote(stranger), Quote("at\r\r\nOK\r\natd2\r\r\nBUSY\r\n"));
  mine.clear();
  // The hang-up program comes once the program has seen this user's connections go (on a busy
  // machine the kernel may hand it the new one first).
  auto ended = [&] {
    const std::string log = server.Log();
    size_t n = 0;
    for (size_t at = 0; (at = log.find(" session end: ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  for (int i = 0; i < 500 && ended() < 36; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(ended(), 36u) << server.Log();   // the dialer's, this user's 34 and the stranger's
  Conn hangup(server.port());
  hangup.Send("\r");
  EXPECT_EQ(Quote(hangup.Until("Usuario: ")), Quote("\r\nUsuario: "));
  EXPECT_EQ(server.Terminate(), 0);
}

// A caller that dials every line and never logs in takes not the bank: one user holds half the
// lines in calls at most (a dial beyond is busy, as for a full bank), and the login timer hangs
// up a call without an accepted login. A call left up without a login is still its user's to
// take up (the hang-up program) until the timer ends it.
TEST(StandaloneLines, ACallerWhoDialsEveryLineAndIdlesTakesNotTheBank) {
  Server server("raw", false, {"--lines", "2"}, "login_timeout=2\n");
  ASSERT_GT(server.port(), 0);
  Conn a(server.port()), b(server.port());
  a.Send("atd1\r");
  EXPECT_EQ(Quote(a.Until("2400\r\n")), Quote("atd1\r\r\nCONNECT 2400\r\n"));
  b.Send("atd2\r");
  EXPECT_EQ(Quote(b.Until("BUSY\r\n")), Quote("atd2\r\r\nBUSY\r\n"));   // its one line of the two
  if (geteuid() == 0) {   // another user's dial finds the other line
    std::string other = AsAnotherUser(server.port(), {{"atd3\r", "2400\r\n"}});
    EXPECT_EQ(Quote(other), Quote("atd3\r\r\nCONNECT 2400\r\n"));
  }
  EXPECT_EQ(Quote(a.Until("CARRIER\r\n")), Quote("\r\nNO CARRIER\r\n"));   // the login timer
  b.Send("atd4\r");
  EXPECT_EQ(Quote(b.Until("2400\r\n")), Quote("atd4\r\r\nCONNECT 2400\r\n"));
  b.Close();   // left up, no login: the same user's next connection takes it up
  Conn hangup(server.port());
  hangup.Send("\r");
  EXPECT_EQ(Quote(hangup.Until("Usuario: ")), Quote("\r\nUsuario: "));
  hangup.Close();   // the timer runs on while the call waits: it ends it (the log names its last taker)
  auto logged = [&](const std::string& text) {
    for (int i = 0; i < 500 && server.Log().find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server.Log().find(text) != std::string::npos;
  };
  EXPECT_TRUE(logged(" conn4 call down: no login within 2 s of the connect: the server hung up")) << server.Log();
  EXPECT_TRUE(logged(" conn4 line 1 free")) << server.Log();
  Conn next(server.port());
  next.Send("atd5\r");
  EXPECT_EQ(Quote(next.Until("2400\r\n")), Quote("atd5\r\r\nCONNECT 2400\r\n"));
  EXPECT_EQ(server.Terminate(), 0);
  const std::string log = server.Log();
  EXPECT_NE(log.find(" conn2 the caller holds 1 of the 2 lines in calls, as many as one user may: the dial is busy "
                     "(1 such dials so far)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" conn1 call down: no login within 2 s of the connect: the server hung up"), std::string::npos)
      << log;
}

// With --state a call left up is kept in its line's file when the program stops and waits for
// the same user again at the next start; a connection's settings are not kept.
TEST(StandaloneLines, ACallLeftUpOutlivesTheProgramInItsStateFile) {
  std::string dir = std::filesystem::temp_directory_path() / ("zarnsim-state-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    Server server("raw", false, {"--lines", "2", "--state", dir});
    ASSERT_GT(server.port(), 0);
    Conn a(server.port()), b(server.port());
    a.Send("ats7=45\r");
    a.Until("OK\r\n");
    b.Send("ats7=50 d1\r");
    b.Until("CONNECT 2400\r\n");
    EXPECT_EQ(server.Terminate(), 0);
  }
  std::ifstream one(dir + "/zarnsim.line1.state"), two(dir + "/zarnsim.line2.state");
  std::stringstream s1, s2;
  s1 << one.rdbuf();
  s2 << two.rdbuf();
  EXPECT_NE(s1.str().find("mode=data"), std::string::npos) << s1.str();
  EXPECT_NE(s1.str().find(" 7:50 "), std::string::npos) << s1.str();
  EXPECT_NE(s1.str().find("\nuser=" + std::to_string(getuid()) + "\n"), std::string::npos) << s1.str();
  EXPECT_EQ(s2.str(), "mode=idle\n");
  {
    Server server("raw", false, {"--lines", "2", "--state", dir});
    ASSERT_GT(server.port(), 0);
    Conn a(server.port());
    a.Send("\r");   // the call is still up, and this user's
    EXPECT_EQ(Quote(a.Until("Usuario: ")), Quote("\r\nUsuario: "));
    Conn b(server.port());
    b.Send("ats7?\r");
    EXPECT_EQ(Quote(b.Until("OK\r\n")), Quote("ats7?\r\r\n030\r\n\r\nOK\r\n"));
    EXPECT_EQ(server.Terminate(), 0);
  }
  auto [code, err] = RunAlone({"--listen", "127.0.0.1:0", "--state", dir + "/none"});
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err, "zarnsim: --state " + dir + "/none: not a directory\n");
  for (const char* n : {"0", "257", "x", ""}) {
    auto [code, err] = RunAlone({"--listen", "127.0.0.1:0", "--lines", n});
    EXPECT_EQ(code, 2) << n;
    EXPECT_EQ(err, std::string("zarnsim: --lines ") + n + ": a number from 1 to 256\n");
  }
  std::filesystem::remove_all(dir);
}

// Whatever a caller sends, in command mode, at the login prompt or in data mode (tiny SLIP
// frames in bursts just over the log's 100 ms gap apart), its log takes 64 KB at once and 512
// bytes a second more; the rest is counted.
TEST(StandaloneLines, ACallersLogIsBoundedInEveryMode) {
  std::string frames;
  while (frames.size() < 2048) frames += "x\xC0";
  const struct {
    const char *mode, *scenario, *before, *until;
    std::string unit;
    int times, gapMs;
  } rows[] = {
      {"command mode", "", "", "", "AT\r", 100000, 0},
      {"the login", "", "atd1\r", "CONNECT", "name\rpassword\r", 30000, 0},
      {"data mode", "start=data\n", "", "", frames, 10, 110},
  };
  for (const auto& row : rows) {
    Server server("raw", false, {}, std::string("password_limit=1000\n") + row.scenario);
    ASSERT_GT(server.port(), 0);
    Conn c(server.port());
    auto start = std::chrono::steady_clock::now();
    c.Send(row.before);
    c.Until(row.until);
    std::string flood;
    for (int i = 0; i < row.times; ++i) {
      if (row.gapMs) {
        c.Send(row.unit);
        c.Quiet(row.gapMs);
      } else {
        flood += row.unit;
      }
      if (flood.size() >= 100000 || (!flood.empty() && i + 1 == row.times)) {
        c.Send(flood);
        flood.clear();
      }
      c.Take(0);
    }
    // Until the program has taken it all in: its log stops growing, and what it sent is read.
    for (size_t size = 0; size != server.Log().size() || !c.Take(300).empty();) size = server.Log().size();
    c.Close();
    EXPECT_EQ(server.Terminate(), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string log = server.Log();
    EXPECT_LT(log.size(), 65536 + 512 * seconds + 2048) << row.mode;
    EXPECT_NE(log.find("left out, past the log's bound"), std::string::npos) << row.mode;
  }
}

// One descriptor for the log whatever the lines; at start the limit of descriptors is said,
// with the lines it allows, and a bank that does not fit is refused by that message.
TEST(StandaloneLines, DescriptorsAtRestAndTheirLimit) {
  {
    Server server("raw", false, {"--lines", "256"});
    ASSERT_GT(server.port(), 0);
    size_t logs = 0, sockets = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd")) {
      const std::string to = std::filesystem::read_symlink(e.path()).string();
      logs += to == server.dir() + "/sim.log";
      sockets += to.rfind("socket:", 0) == 0;
    }
    EXPECT_EQ(logs, 1u);
    EXPECT_EQ(sockets, 1u);   // the listening socket
    EXPECT_EQ(server.Terminate(), 0);
    EXPECT_NE(server.Log().find(": it allows 256 lines (80 descriptors and 4 a line); 256 lines need 1104"),
              std::string::npos) << server.Log();
  }
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    rlimit files{64, 64};
    setrlimit(RLIMIT_NOFILE, &files);
    dup2(err[1], 2);
    execl(ZARNSIM_EXE, ZARNSIM_EXE, "--listen", "127.0.0.1:0", "--lines", "256", "--log", "/dev/null", nullptr);
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(text, "zarnsim: the descriptor limit (ulimit -n) is 64: it allows 0 lines (80 descriptors and 4 a line); "
                  "256 lines need 1104\n");
}

}  // namespace
