// ip_bench: the IP throughput through the simulator's SLIP line at 38400 bit/s (a byte to the PC
// every 260 us, 10 bits a byte), as a fraction of the line's capacity. A TCP server on 127.0.0.1
// sends to the SLIP PC through libslirp's gateway, with plain and with compressed SLIP. A
// benchmark, not a test: it prints figures.
#include <atomic>
#include <random>

#include "tests/sim/sender.h"
#include "tests/sim/slippc.h"

namespace {

constexpr uint32_t kByteUs = 260;
constexpr size_t kBytes = 48 * 1024;
constexpr uint16_t kMss = 1006 - 40;   // the largest SLIP packet less the IP and TCP headers

bool Run(bool cslip) {
  std::mt19937 rng(1);
  std::string data(kBytes, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  Sender sender(data);
  Server server("raw", true, {"--ip", "loopback"},
                "account=bench:bench-pw\ntrickle_us=" + std::to_string(kByteUs) + "\n");
  if (server.port() <= 0) {
    fprintf(stderr, "ip_bench: zarnsim did not start: %s\n", server.errors().c_str());
    return false;
  }
  Conn line(server.port());
  SlipPc pc(line, cslip);
  if (pc.LogIn("bench", "bench-pw").find("10.0.2.15") == std::string::npos) return false;
  // Round trips of a 64-byte ping on the idle line (84 bytes of IP each way; the line takes
  // 22 ms for one way).
  double most = 0, sum = 0;
  const int kPings = 10;
  for (int i = 0; i < kPings; ++i) {
    auto sent = std::chrono::steady_clock::now();
    pc.Send(IcmpEcho(kPcIp, kGatewayIp, 0x4242, static_cast<uint16_t>(i), std::string(56, 'p')));
    IpSeen s;
    if (!pc.Receive(&s, [&](const IpSeen& x) { return x.proto == kIpProtoIcmp && x.seq == static_cast<uint32_t>(i); })) {
      fprintf(stderr, "ip_bench: ping %d unanswered\n", i);
      return false;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    sum += ms;
    most = std::max(most, ms);
  }
  printf("  %-15s ping round trip %.1f ms on average, %.1f at most\n", cslip ? "compressed SLIP" : "SLIP",
         sum / kPings, most);
  PcTcp tcp(pc, kGatewayIp, 6000, sender.port(), kMss);
  if (!tcp.Connect()) {
    fprintf(stderr, "ip_bench: no connection\n");
    return false;
  }
  auto first = std::chrono::steady_clock::now();
  std::string got = tcp.ReceiveUntilClose(&first);
  auto end = std::chrono::steady_clock::now();
  if (got != data) {
    fprintf(stderr, "ip_bench: %zu of %zu bytes came, %s\n", got.size(), data.size(),
            got == data.substr(0, got.size()) ? "in order" : "wrong");
    return false;
  }
  double seconds = std::chrono::duration<double>(end - first).count();
  double capacity = 1e6 / kByteUs;   // bytes a second on the line
  double rate = (got.size() - kMss) / seconds;   // the first segment's arrival starts the clock
  printf("  %-15s %zu bytes of TCP data in %.2f s: %.0f bytes/s, %.3f of the line's %.0f bytes/s\n",
         cslip ? "compressed SLIP" : "SLIP", got.size(), seconds, rate, rate / capacity, capacity);
  return true;
}

}  // namespace

int main() {
  printf("== IP through the simulator at 38400 bit/s (TCP from 127.0.0.1 to the SLIP PC, MSS %u)\n", kMss);
  bool ok = Run(false);
  ok = Run(true) && ok;
  return ok ? 0 : 1;
}
