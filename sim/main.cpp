// zarnsim: the modem and terminal-server simulator as a dial-in service. It reads its options,
// opens its lines (a modem each, with its own terminal-server session and IP session) and
// serves them in one event loop.
//
// `zarnsim --help` lists the options (their table is in options.cpp). With --listen each TCP
// connection is the PC's end of a line of its own (tcplines.h); a line keeps its modem's state
// from one connection to the next. With --pty the line is a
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
#include "sim/options.h"
#include "sim/ptyline.h"
#include "sim/scenario.h"
#include "sim/serialdevice.h"
#include "sim/serveloop.h"
#include "sim/tcplines.h"

namespace {

// A log file that takes nothing is said once, whichever line's entry found it.
void SayWriteFault(const std::string& fault) {
  static bool said = false;
  if (!said) fprintf(stderr, "zarnsim: %s\n", fault.c_str());
  said = true;
}

void SayNotice(const std::string& text) { fprintf(stderr, "zarnsim: %s\n", text.c_str()); }

// The scenario, the program's log and the lines; false with the exit code in `*code`.
bool OpenLines(const Options& o, Scenario* scenario, SimLog* log, std::vector<std::unique_ptr<Line>>* lines,
               int* code) {
  *code = 1;
  log->onWriteFault = &SayWriteFault;
  std::vector<std::string> faults;
  bool unreadable = !o.scenarioPath.empty() && !LoadScenarioFile(o.scenarioPath, scenario, &faults) &&
                    !faults.empty() && faults.back().rfind("cannot read", 0) == 0;
  std::string logPath = !o.logPath.empty() ? o.logPath : scenario->logFile;
  if (!log->Open(logPath, "")) faults.push_back("cannot open log file " + logPath);
  log->KeepText(false);
  for (const auto& f : faults) {
    log->Line(0, "scenario: " + f);
    fprintf(stderr, "zarnsim: %s\n", f.c_str());
  }
  if (unreadable) return false;
  if (!o.accountsPath.empty()) {
    std::vector<std::string> accountFaults;
    if (!LoadAccountsFile(o.accountsPath, &scenario->accounts, &accountFaults)) {
      for (const auto& e : accountFaults) fprintf(stderr, "zarnsim: %s\n", e.c_str());
      return false;
    }
    scenario->accountsGiven = true;
  }
  if (!o.ip.empty() && !scenario->accountsGiven) {
    fprintf(stderr, "zarnsim: --ip needs an account from the scenario file or --accounts FILE\n");
    return false;
  }
  long count = o.lines ? o.lines : (o.pty || !o.device.empty()) ? 1 : kDefaultLines;
  for (long k = 1; k <= count; ++k) {
    LineConfig c;
    c.logPath = logPath;
    if (count > 1) c.tag = "line" + std::to_string(k);
    if (!o.stateDir.empty()) {
      c.statePath = (std::filesystem::path(o.stateDir) / ("zarnsim.line" + std::to_string(k) + ".state")).string();
    }
    c.ip = !o.ip.empty();
    c.reach = o.ip == "nat" ? SlirpBridge::Reach::kNat : SlirpBridge::Reach::kLoopback;
    c.clockNs = &LoopClockNs;
    c.onWriteFault = &SayWriteFault;
    c.onNotice = &SayNotice;
    lines->push_back(std::make_unique<Line>(*scenario, c));
  }
  return true;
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
  if (!OpenLines(options, &scenario, &log, &lines, &code)) return code;
  CatchStopSignals();
  rlimit files{};   // a line's IP session holds sockets of its own: as many descriptors as allowed
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (options.pty) {
    code = ServePty(*lines[0]);
  } else if (!options.device.empty()) {
    code = ServeDevice(*lines[0], options.device, options.speed);
  } else {
    int fd = Listen(options.listen);
    if (fd < 0) return 1;
    code = ServeTcp(lines, fd, log, TcpBankOptions{options.dosbox, options.once});
    close(fd);
  }
  for (auto& line : lines) line->Stop(LoopClockNs());
  return code;
}
