// zarnsim: the modem and terminal-server simulator as a dial-in service. It reads its options,
// opens its lines (a modem each, with its own terminal-server session and IP session) and
// serves them in one event loop.
//
// `zarnsim --help` lists the options (their table is in options.cpp). With --listen each TCP
// connection is the PC's end of a line to a modem of its own, and a call takes one of the bank's
// lines (tcplines.h). With --pty the line is a
// pseudo-terminal (ptyline.h); with --device a serial port with a PC on a null-modem cable
// (serialdevice.h). With --ip the SLIP line of an accepted login carries IP to libslirp; the
// accounts must then come from the scenario file or from --accounts (user:password lines), never
// from the built-in one. With --state each line keeps its modem's state in a file there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/line.h"
#include "sim/ipv4.h"
#include "sim/options.h"
#include "sim/ptyline.h"
#include "sim/scenario.h"
#include "sim/serialdevice.h"
#include "sim/serveloop.h"
#include "sim/statefile.h"
#include "sim/tcplines.h"

namespace {

// The program's own descriptors beyond its connections and IP sessions: standard input, output
// and error, the log, the listening socket, a caller being turned away, a state file, and room.
constexpr long kOwnDescriptors = 16;
// What the whole log holds at most: this much at once, then this much each second (each line
// is bounded too, line.h); the rest is counted.
constexpr size_t kProgramLogBurst = 1 << 20;
constexpr size_t kProgramLogPerSecond = 4096;

// A log file that takes nothing is said once, whichever line's entry found it.
void SayWriteFault(const std::string& fault) {
  static bool said = false;
  if (!said) fprintf(stderr, "zarnsim: %s\n", fault.c_str());
  said = true;
}

void SayNotice(const std::string& text) { fprintf(stderr, "zarnsim: %s\n", text.c_str()); }

// The scenario, the program's log, what each line is opened with, and the pty's or device's
// line; false with the exit code in `*code`.
bool OpenLines(const Options& o, Scenario* scenario, SimLog* log, LineConfig* config,
               std::vector<std::unique_ptr<Line>>* lines, int* code) {
  *code = 1;
  log->onWriteFault = &SayWriteFault;
  std::vector<std::string> faults;
  bool unreadable = !o.scenarioPath.empty() && !LoadScenarioFile(o.scenarioPath, scenario, &faults) &&
                    !faults.empty() && faults.back().rfind("cannot read", 0) == 0;
  std::string logPath = !o.logPath.empty() ? o.logPath : scenario->logFile;
  if (!log->Open(logPath, "")) faults.push_back("cannot open log file " + logPath);
  log->KeepText(false);
  log->Bound(kProgramLogBurst, kProgramLogPerSecond);
  for (const auto& f : faults) {
    log->Line(0, "scenario: " + f);
    fprintf(stderr, "zarnsim: %s\n", f.c_str());
  }
  if (unreadable) return false;
  if (!o.accountsPath.empty()) {
    std::vector<std::string> accountFaults, warnings;
    if (!LoadAccountsFile(o.accountsPath, &scenario->accounts, &accountFaults, &warnings)) {
      for (const auto& e : accountFaults) fprintf(stderr, "zarnsim: %s\n", e.c_str());
      return false;
    }
    for (const auto& w : warnings) {
      log->Line(0, "accounts: warning: " + w);
      fprintf(stderr, "zarnsim: warning: %s\n", w.c_str());
    }
    scenario->accountsGiven = true;
  }
  if (!o.ip.empty() && !scenario->accountsGiven) {
    fprintf(stderr, "zarnsim: --ip needs an account from the scenario file or --accounts FILE\n");
    return false;
  }
  LineConfig& c = *config;
  c.logFile = log;
  c.ip = !o.ip.empty();
  c.reach = o.ip == "nat" ? SlirpBridge::Reach::kNat : SlirpBridge::Reach::kLoopback;
  c.clockNs = &LoopClockNs;
  c.onWriteFault = &SayWriteFault;
  c.onNotice = &SayNotice;
  if (o.pty || !o.device.empty()) {
    if (!o.stateDir.empty()) c.statePath = (std::filesystem::path(o.stateDir) / "zarnsim.line1.state").string();
    lines->push_back(std::make_unique<Line>(*scenario, c));
  }
  return true;
}

// The descriptors the program needs at most (its own, every connection's and every IP
// session's host sockets) against its limit; false, with the lines the limit allows said,
// when they do not fit.
bool DescriptorsFit(long lines, bool ip, SimLog& log) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return true;
  const long limit = static_cast<long>(files.rlim_cur);
  const long perLine = static_cast<long>(ConnectionBound(1) - ConnectionBound(0)) +
                       (ip ? static_cast<long>(SlirpBridge::kMaxSockets) : 0);
  const long fixed = kOwnDescriptors + static_cast<long>(ConnectionBound(0));
  const long need = fixed + lines * perLine;
  const long allows = limit > fixed ? (limit - fixed) / perLine : 0;
  const std::string text = "the descriptor limit (ulimit -n) is " + std::to_string(limit) + ": it allows " +
                           std::to_string(std::min(allows, kMaxLines)) + " lines (" + std::to_string(fixed) +
                           " descriptors and " + std::to_string(perLine) + " a line); " + std::to_string(lines) +
                           " lines need " + std::to_string(need);
  log.Line(0, text);
  if (need <= limit) return true;
  fprintf(stderr, "zarnsim: %s\n", text.c_str());
  return false;
}

// The listening socket, announced with "listening on PORT"; -1 when it cannot be had.
int Listen(sockaddr_in addr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    perror("zarnsim: listen");
    if (fd >= 0) close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  SlirpBridge::HoldPort(kIpProtoTcp, ntohs(addr.sin_port));   // no caller's IP session reaches it
  printf("listening on %u\n", ntohs(addr.sin_port));
  fflush(stdout);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int code = 0;
  if (!ReadOptions(argc, argv, &options, &code)) return code;
  std::string reach = ReachWarning(options);
  if (!reach.empty()) fprintf(stderr, "%s\n", reach.c_str());
  Scenario scenario;
  SimLog log;
  std::vector<std::unique_ptr<Line>> lines;
  LineConfig lineConfig;
  std::string fault;
  if (!options.stateDir.empty() && !HoldStateFolder(options.stateDir, &fault)) {
    fprintf(stderr, "zarnsim: cannot open state folder %s: %s\n", options.stateDir.c_str(), fault.c_str());
    return 1;
  }
  if (!OpenLines(options, &scenario, &log, &lineConfig, &lines, &code)) return code;
  CatchStopSignals();
  rlimit files{};   // a line's IP session holds sockets of its own: as many descriptors as allowed
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  const long bank = options.lines ? options.lines : kDefaultLines;
  if (!options.pty && options.device.empty() && !DescriptorsFit(bank, !options.ip.empty(), log)) return 1;
  if (options.pty) {
    code = ServePty(*lines[0]);
  } else if (!options.device.empty()) {
    code = ServeDevice(*lines[0], options.device, options.speed);
  } else {
    int fd = Listen(options.listen);
    if (fd < 0) return 1;
    TcpBankOptions bankOptions;
    bankOptions.dosbox = options.dosbox;
    bankOptions.once = options.once;
    bankOptions.lines = static_cast<size_t>(bank);
    bankOptions.connections = ConnectionBound(bankOptions.lines);
    bankOptions.stateDir = options.stateDir;
    bankOptions.line = lineConfig;
    code = ServeTcp(scenario, fd, log, bankOptions);
    close(fd);
  }
  for (auto& line : lines) line->Stop(LoopClockNs());
  return code;
}
