// zarnsim: the modem and terminal-server simulator as a dial-in service. It reads its options,
// opens its lines (a modem each, with its own terminal-server session and IP session) and
// serves them in one event loop.
//
//   zarnsim [COMMON] [--encoding raw|dosbox] [--once] [--lines N] --listen HOST:PORT
//   zarnsim [COMMON] --pty
//   zarnsim [COMMON] --device PATH [--speed BPS]
//   COMMON: [--scenario FILE] [--log FILE] [--ip loopback|nat] [--accounts FILE] [--state DIR]
// With --listen each TCP connection is the PC's end of a line of its own (tcplines.h); a line
// keeps its modem's state from one connection to the next. With --pty the line is a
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
#include "sim/ptyline.h"
#include "sim/scenario.h"
#include "sim/serialdevice.h"
#include "sim/serveloop.h"
#include "sim/tcplines.h"

namespace {

constexpr long kMaxLines = 256;
constexpr long kDefaultLines = 8;

int Usage() {
  fprintf(stderr,
          "usage: zarnsim [COMMON] [--encoding raw|dosbox] [--once] [--lines N] --listen HOST:PORT\n"
          "       zarnsim [COMMON] --pty\n"
          "       zarnsim [COMMON] --device PATH [--speed BPS]\n"
          "COMMON: [--scenario FILE] [--log FILE] [--ip loopback|nat] [--accounts FILE] [--state DIR]\n");
  return 2;
}

// A TCP port as written: decimal digits only, at most 65535.
bool ParsePort(const std::string& text, uint16_t* port) {
  uint32_t n = 0;
  if (text.size() > 5 || !ParseUint(text, 65535, &n)) return false;
  *port = static_cast<uint16_t>(n);
  return true;
}

struct Options {
  std::string scenarioPath, logPath, ip, accountsPath, device, stateDir;
  bool dosbox = false, once = false, pty = false;
  long speed = 0;
  long lines = 0;   // 0: the default
  sockaddr_in listen{};
};

// A whole decimal number from 1 to `most`.
bool ParseCount(const std::string& text, long most, long* n) {
  uint32_t v = 0;
  if (!ParseUint(text, static_cast<uint32_t>(most), &v) || v == 0) return false;
  *n = static_cast<long>(v);
  return true;
}

// The command line; false with the exit code in `*code`.
bool ReadOptions(int argc, char** argv, Options* o, int* code) {
  *code = 2;
  std::string listen, encoding = "raw", speed, lines;
  bool linesGiven = false, speedGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--scenario") ok = value(&o->scenarioPath);
    else if (a == "--log") ok = value(&o->logPath);
    else if (a == "--encoding") ok = value(&encoding);
    else if (a == "--listen") ok = value(&listen);
    else if (a == "--ip") ok = value(&o->ip);
    else if (a == "--accounts") ok = value(&o->accountsPath);
    else if (a == "--device") ok = value(&o->device);
    else if (a == "--speed") ok = speedGiven = value(&speed);
    else if (a == "--lines") ok = linesGiven = value(&lines);
    else if (a == "--state") ok = value(&o->stateDir);
    else if (a == "--once") o->once = true;
    else if (a == "--pty") o->pty = true;
    else ok = false;
    if (!ok) return Usage(), false;
  }
  o->dosbox = encoding == "dosbox";
  if (!o->dosbox && encoding != "raw") return Usage(), false;
  if (!o->ip.empty() && o->ip != "loopback" && o->ip != "nat") return Usage(), false;
  if (speedGiven) {
    uint32_t n = 0;
    if (speed.size() > 6 || !ParseUint(speed, 115200, &n) || !SpeedSupported(n)) {
      fprintf(stderr, "zarnsim: --speed %s: not one of %s bit/s\n", speed.c_str(), kSupportedSpeeds);
      return false;
    }
    if (o->device.empty()) {
      fprintf(stderr, "zarnsim: --speed goes with --device\n");
      return false;
    }
    o->speed = static_cast<long>(n);
  }
  bool tcp = !o->pty && o->device.empty();
  if (linesGiven) {
    if (!tcp) return Usage(), false;
    if (!ParseCount(lines, kMaxLines, &o->lines)) {
      fprintf(stderr, "zarnsim: --lines %s: a number from 1 to %ld\n", lines.c_str(), kMaxLines);
      return false;
    }
  }
  if (!o->stateDir.empty() && !std::filesystem::is_directory(o->stateDir)) {
    fprintf(stderr, "zarnsim: --state %s: not a directory\n", o->stateDir.c_str());
    return false;
  }
  if (!tcp) return true;
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return Usage(), false;
  uint16_t port = 0;
  if (!ParsePort(listen.substr(colon + 1), &port)) {
    fprintf(stderr, "zarnsim: --listen %s: the port must be a number from 1 to 65535 (0: any free port)\n",
            listen.c_str());
    return false;
  }
  o->listen.sin_family = AF_INET;
  o->listen.sin_port = htons(port);
  if (inet_pton(AF_INET, listen.substr(0, colon).c_str(), &o->listen.sin_addr) != 1) {
    fprintf(stderr, "zarnsim: --listen %s: not an IPv4 address\n", listen.c_str());
    return false;
  }
  return true;
}

// A log file that takes nothing is said once, whichever line's entry found it.
void SayWriteFault(const std::string& fault) {
  static bool said = false;
  if (!said) fprintf(stderr, "zarnsim: %s\n", fault.c_str());
  said = true;
}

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
