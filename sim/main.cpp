// zarnsim: the modem and terminal-server simulator served on TCP. Each connection is the PC's
// end of the serial line; the modem keeps its state from one connection to the next.
//
//   zarnsim [COMMON] [--encoding raw|dosbox] [--once] --listen HOST:PORT
//   zarnsim [COMMON] --pty
//   zarnsim [COMMON] --device PATH [--speed BPS]
//   COMMON: [--scenario FILE] [--log FILE] [--ip loopback|nat] [--accounts FILE]
// With --pty the line is a pseudo-terminal: its slave device is the PC's serial port (it prints
// "pty PATH"), and a session lasts while a program holds the device open. With --device the line
// is a serial port with a PC on a null-modem cable (serialdevice.h). With --ip the SLIP
// line of an accepted login carries IP to libslirp; the accounts must then come from the
// scenario file or from --accounts (user:password lines), never from the built-in one.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "sim/dosboxwire.h"
#include "sim/serialdevice.h"
#include "sim/simulator.h"
#include "sim/slirpbridge.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

uint64_t WallNs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now() - start).count());
}

int Usage() {
  fprintf(stderr,
          "usage: zarnsim [COMMON] [--encoding raw|dosbox] [--once] --listen HOST:PORT\n"
          "       zarnsim [COMMON] --pty\n"
          "       zarnsim [COMMON] --device PATH [--speed BPS]\n"
          "COMMON: [--scenario FILE] [--log FILE] [--ip loopback|nat] [--accounts FILE]\n");
  return 2;
}

// A TCP port as written: decimal digits only, at most 65535.
bool ParsePort(const std::string& text, uint16_t* port) {
  uint32_t n = 0;
  if (text.size() > 5 || !ParseUint(text, 65535, &n)) return false;
  *port = static_cast<uint16_t>(n);
  return true;
}

SlirpBridge* gIp = nullptr;

// poll() on the line's `n` descriptors and the IP side's, for at most `timeoutMs`; the line's
// results are left in `line`, the IP side's are handed to it.
int Wait(pollfd* line, size_t n, int timeoutMs) {
  std::vector<pollfd> fds(line, line + n);
  if (gIp) gIp->AddPollFds(&fds, &timeoutMs);
  int r = poll(fds.data(), fds.size(), timeoutMs);
  int err = errno;
  for (size_t i = 0; i < n; ++i) line[i].revents = r > 0 ? fds[i].revents : 0;
  if (gIp) gIp->Dispatch(fds, n, r < 0 && err != EINTR);
  errno = err;
  return r;
}

void EndIp(const char* why) {
  if (gIp) gIp->End(WallNs(), why);
}

// The accounts of a file of user:password lines (blank lines and # comments skipped). A line
// longer than kMaxAccountLine is refused whole; no report repeats a line, password and all.
constexpr size_t kMaxAccountLine = 1023;

bool LoadAccounts(const std::string& path, Scenario* scenario) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    fprintf(stderr, "zarnsim: cannot read %s\n", path.c_str());
    return false;
  }
  std::string text, l;
  bool tooLong = false;
  for (int lineNo = 1; std::getline(f, l); ++lineNo) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() > kMaxAccountLine) {
      fprintf(stderr, "zarnsim: %s: line %d: longer than %zu bytes\n", path.c_str(), lineNo, kMaxAccountLine);
      tooLong = true;
      l.clear();
    }
    bool skip = l.find_first_not_of(" \t") == std::string::npos || l[0] == '#';
    text += skip ? "\n" : "account=" + l + "\n";
  }
  if (f.bad()) {
    fprintf(stderr, "zarnsim: cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<std::string> errors;
  Scenario read = ParseScenario(text, &errors);
  for (const auto& e : errors) fprintf(stderr, "zarnsim: %s: %s\n", path.c_str(), e.c_str());
  if (tooLong || !errors.empty() || !read.accountsGiven) {
    if (!tooLong && errors.empty()) fprintf(stderr, "zarnsim: %s holds no account\n", path.c_str());
    return false;
  }
  scenario->accounts = read.accounts;
  scenario->accountsGiven = true;
  return true;
}

// Makes writes to `fd` return at once when there is no room, rather than wait.
void NoWait(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes all of `bytes` to the line `fd` (set by NoWait). A PC that reads nothing makes the
// write wait for room: the wait is in short looks, so that a stop ends it (a signal may come
// while no call waits to be interrupted).
bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (gStop) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Serves the modem on a pseudo-terminal until a signal. The slave end stays openable for every
// program run; while nobody holds it, reads on the master fail and the session is over.
int ServePty(Modem& modem) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    perror("zarnsim: pty");
    return 1;
  }
  termios t{};
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  NoWait(master);
  printf("pty %s\n", ptsname(master));
  fflush(stdout);
  bool inSession = false;
  while (!gStop) {
    pollfd p{master, POLLIN, 0};
    int r = Wait(&p, 1, 5);
    uint64_t now = WallNs();
    modem.Advance(now);
    if (r < 0 && errno != EINTR) break;
    if (p.revents & POLLIN) {
      unsigned char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        if (!inSession) modem.BeginSession(now);
        inSession = true;
        for (ssize_t i = 0; i < n; ++i) modem.FromPC(buf[i], now);
      }
    } else if (p.revents & POLLHUP) {
      if (inSession) modem.EndSession(now);
      if (inSession) EndIp("the line was closed");
      inSession = false;
      usleep(20000);  // nobody holds the device; wait for the next program
      continue;
    }
    if (inSession) {
      std::string out = modem.TakeDue(now);
      SendAll(master, out);
    }
  }
  if (inSession) modem.EndSession(WallNs());
  close(master);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenarioPath, logPath, listen, encoding = "raw", ip, accountsPath, device, speed;
  bool once = false, pty = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (a == "--scenario") { if (!value(&scenarioPath)) return Usage(); }
    else if (a == "--log") { if (!value(&logPath)) return Usage(); }
    else if (a == "--encoding") { if (!value(&encoding)) return Usage(); }
    else if (a == "--listen") { if (!value(&listen)) return Usage(); }
    else if (a == "--ip") { if (!value(&ip)) return Usage(); }
    else if (a == "--accounts") { if (!value(&accountsPath)) return Usage(); }
    else if (a == "--device") { if (!value(&device)) return Usage(); }
    else if (a == "--speed") { if (!value(&speed)) return Usage(); }
    else if (a == "--once") once = true;
    else if (a == "--pty") pty = true;
    else return Usage();
  }
  bool dosbox = encoding == "dosbox";
  if (!dosbox && encoding != "raw") return Usage();
  if (!ip.empty() && ip != "loopback" && ip != "nat") return Usage();
  long bps = 0;
  if (!speed.empty()) {
    char* end = nullptr;
    bps = strtol(speed.c_str(), &end, 10);
    if (device.empty() || *end || bps <= 0) return Usage();
  }
  sockaddr_in addr{};
  if (!pty && device.empty()) {
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return Usage();
    uint16_t port = 0;
    if (!ParsePort(listen.substr(colon + 1), &port)) {
      fprintf(stderr, "zarnsim: --listen %s: the port must be a number from 1 to 65535 (0: any free port)\n",
              listen.c_str());
      return 2;
    }
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, listen.substr(0, colon).c_str(), &addr.sin_addr) != 1) {
      fprintf(stderr, "zarnsim: --listen %s: not an IPv4 address\n", listen.c_str());
      return 2;
    }
  }

  Simulator sim;
  std::vector<std::string> errors;
  if (!sim.Open(scenarioPath, logPath, "", &errors)) {
    for (const auto& e : errors) fprintf(stderr, "zarnsim: %s\n", e.c_str());
    if (!scenarioPath.empty() && errors.size() && errors.back().rfind("cannot read", 0) == 0) return 1;
  }
  if (!accountsPath.empty() && !LoadAccounts(accountsPath, &sim.scenario)) return 1;
  std::unique_ptr<SlirpBridge> bridge;
  if (!ip.empty()) {
    if (!sim.scenario.accountsGiven) {
      fprintf(stderr, "zarnsim: --ip needs an account from the scenario file or --accounts FILE\n");
      return 1;
    }
    bridge = std::make_unique<SlirpBridge>(ip == "nat" ? SlirpBridge::Reach::kNat : SlirpBridge::Reach::kLoopback,
                                           sim.log, &WallNs);
    gIp = bridge.get();
    sim.modem->AttachIp(gIp);
  }
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (pty || !device.empty()) {
    int code = pty ? ServePty(*sim.modem) : ServeDevice(*sim.modem, device, bps, DeviceLoop{&Wait, &WallNs, &gStop});
    EndIp("the simulator stopped");
    return code;
  }

  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd, 4) != 0) {
    perror("zarnsim: listen");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  printf("listening on %u\n", ntohs(addr.sin_port));
  fflush(stdout);

  Modem& modem = *sim.modem;
  int client = -1;
  DosboxDecoder decoder;
  while (!gStop) {
    pollfd p{client >= 0 ? client : lfd, POLLIN, 0};
    int timeout = client >= 0 ? modem.WaitMs(WallNs(), 5) : 50;
    int r = Wait(&p, 1, timeout);
    uint64_t now = WallNs();
    modem.Advance(now);
    if (r < 0 && errno != EINTR) break;
    if ((p.revents & POLLIN) && client < 0) {
      client = accept(lfd, nullptr, nullptr);
      if (client < 0) continue;
      NoWait(client);
      // A paced line writes a few bytes at a time: each goes at once, not held back for the
      // peer's acknowledgement of the last (which a delayed ack makes 40 ms).
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      decoder = DosboxDecoder();
      modem.BeginSession(now);
      if (dosbox) {
        bool on = modem.Status() & 0x30;
        SendAll(client, DosboxLineState(on, on));
      }
      continue;
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && client >= 0) {
      unsigned char buf[4096];
      ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))) {
        modem.EndSession(now);
        EndIp("the PC's connection closed");
        close(client);
        client = -1;
        if (once) break;
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (!dosbox) { modem.FromPC(buf[i], now); continue; }
        DosboxDecoder::Event ev;
        if (!decoder.Feed(buf[i], &ev)) continue;
        if (ev.lines) modem.SetLines(ev.value & 2, ev.value & 1, ev.value & 4, now);
        else modem.FromPC(ev.value, now);
      }
    }
    if (client >= 0) {
      std::string out = modem.TakeDue(now);
      if (!out.empty() && !SendAll(client, dosbox ? DosboxEncodeData(out) : out)) {
        modem.EndSession(now);
        EndIp("the PC's connection closed");
        close(client);
        client = -1;
        if (once) break;
      }
    }
  }
  if (client >= 0) {
    modem.EndSession(WallNs());
    close(client);
  }
  EndIp("the simulator stopped");
  close(lfd);
  return 0;
}
