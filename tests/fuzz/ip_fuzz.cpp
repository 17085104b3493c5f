// The dial-in service's IP side with arbitrary SLIP line bytes after an accepted login: through
// the modem, the terminal server and the bridge into libslirp (loopback only). Must never crash;
// what the bridge holds stays bounded; nothing is sent or connected to any address but
// 127.0.0.1. The process's own connect() and sendto() stand in for the C library's, so that
// checks them and nothing leaves the process at all (no service on this machine is touched).
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim/modem.h"
#include "sim/slirpbridge.h"
#include "tests/fuzz/harness.h"

namespace {
constexpr uint64_t kMs = 1000000;
uint64_t gNow = 0;
uint64_t Clock() { return gNow; }

void CheckLoopback(const sockaddr* a, socklen_t len, const char* call) {
  FUZZ_CHECK(a != nullptr && len >= sizeof(sockaddr_in) && a->sa_family == AF_INET,
             std::string(call) + " to an address that is not IPv4");
  const auto* in = reinterpret_cast<const sockaddr_in*>(a);
  FUZZ_CHECK(ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK,
             std::string(call) + " to " + inet_ntoa(in->sin_addr) + ", not 127.0.0.1");
}
}  // namespace

extern "C" int connect(int, const sockaddr* a, socklen_t len) {
  CheckLoopback(a, len, "connect");
  errno = ECONNREFUSED;
  return -1;
}

extern "C" ssize_t sendto(int, const void*, size_t n, int, const sockaddr* a, socklen_t len) {
  CheckLoopback(a, len, "sendto");
  return static_cast<ssize_t>(n);
}

extern "C" int bind(int fd, const sockaddr* a, socklen_t len) {
  if (a && a->sa_family == AF_INET) CheckLoopback(a, len, "bind");
  return static_cast<int>(syscall(SYS_bind, fd, a, len));
}

namespace {
// libslirp's descriptors and timers, without waiting.
void Pump(SlirpBridge& ip, Modem& modem) {
  std::vector<pollfd> fds;
  int timeout = 0;
  ip.AddPollFds(&fds, &timeout);
  int r = poll(fds.data(), fds.size(), 0);
  ip.Dispatch(fds, 0, r < 0);
  modem.Advance(gNow);
  uint8_t b;
  while (modem.ToPC(&b, gNow)) {}
  FUZZ_CHECK(ip.fragments().heldBytes() <= IpReassembler::Limits().bytes, "fragments held past the bound");
  FUZZ_CHECK(ip.fragments().packets() <= IpReassembler::Limits().packets, "unfinished packets past the bound");
}

void Type(Modem& modem, SlirpBridge& ip, const std::string& s) {
  for (char c : s) {
    gNow += kMs;
    modem.FromPC(static_cast<uint8_t>(c), gNow);
    Pump(ip, modem);
  }
}
}  // namespace

// The line's bytes after "slip": 100 us apart, libslirp run at each frame's end; then quiet long
// enough for libslirp's timers and the bridge's time-out, and one last frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gNow = 0;
  Scenario scenario;
  scenario.dialMs = 1;
  scenario.accounts = {{"ana", "clave"}};
  scenario.accountsGiven = true;
  SimLog log;
  Modem modem(scenario, log);
  SlirpBridge ip(SlirpBridge::Reach::kLoopback, log, &Clock);
  modem.AttachIp(&ip);
  modem.BeginSession(0);
  Type(modem, ip, "atd1\r");
  gNow += 10 * kMs;
  Pump(ip, modem);
  Type(modem, ip, "\rana\rclave\rslip\r");
  FUZZ_CHECK(ip.active(), "no IP session after the login");
  for (size_t i = 0; i < size; ++i) {
    gNow += kMs / 10;
    modem.FromPC(data[i], gNow);
    if (data[i] == 0xC0) Pump(ip, modem);
  }
  for (uint64_t wait : {2000 * kMs, 61000 * kMs}) {
    gNow += wait;
    Pump(ip, modem);
  }
  Type(modem, ip, "\xC0\xC0");
  modem.EndSession(gNow);
  return 0;
}
