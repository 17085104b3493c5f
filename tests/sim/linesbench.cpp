// lines_bench: the bank of lines under load. For 1, 8 and 64 lines, as many callers at once over
// loopback, each dialling, logging in and taking a TCP transfer from a server on 127.0.0.1 through
// its own IP session, every line paced at 38400 bit/s (a byte every 260 us): whether every
// transfer came whole and correct, each line's throughput and their sum against the lines'
// capacity, and the simulator's CPU time and resident memory per line. A benchmark, not a test:
// it prints figures.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include "tests/sim/sender.h"
#include "tests/sim/slippc.h"

namespace {

constexpr uint32_t kByteUs = 260;
constexpr size_t kBytes = 32 * 1024;
constexpr uint16_t kMss = 1006 - 40;   // the largest SLIP packet less the IP and TCP headers
constexpr double kCapacity = 1e6 / kByteUs;   // bytes a second on one line

// The process's CPU time (user and system) in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status in kB (VmRSS, VmHWM).
long StatusKb(pid_t pid, const std::string& key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(f, l);) {
    if (l.rfind(key + ":", 0) == 0) return std::stol(l.substr(key.size() + 1));
  }
  return 0;
}

struct Caller {
  std::string data;
  std::unique_ptr<Sender> sender;
  bool ok = false;
  double seconds = 0;
  std::string fault;
};

// One caller: dials, logs in, connects to its sender and takes everything it sends.
void Call(int port, Caller* c) {
  Conn line(port);
  if (!line.ok()) { c->fault = "no connection to zarnsim"; return; }
  SlipPc pc(line, false);
  std::string reply = pc.LogIn("bench", "bench-pw");
  if (reply.find("10.0.2.15") == std::string::npos) { c->fault = "login: " + Quote(reply); return; }
  PcTcp tcp(pc, kGatewayIp, 6000, c->sender->port(), kMss);
  if (!tcp.Connect()) { c->fault = "no TCP connection"; return; }
  auto first = std::chrono::steady_clock::now();
  std::string got = tcp.ReceiveUntilClose(&first);
  auto end = std::chrono::steady_clock::now();
  if (got != c->data) {
    c->fault = std::to_string(got.size()) + " of " + std::to_string(c->data.size()) + " bytes, " +
               (got == c->data.substr(0, got.size()) ? "in order" : "wrong");
    return;
  }
  c->seconds = std::chrono::duration<double>(end - first).count();
  c->ok = true;
}

// A caller on the bank's last line that floods it with everything a line can bring: frames that
// are no IP, broken framing, packets for addresses it may not reach, pings; it reads what comes
// back only now and then. Counts the bytes it sent.
void Flood(int port, std::atomic<bool>* stop, std::atomic<bool>* loggedIn, size_t* sent) {
  Conn line(port);
  SlipPc pc(line, false);
  if (pc.LogIn("bench", "bench-pw").find("10.0.2.15") == std::string::npos) return;
  *loggedIn = true;
  std::mt19937 rng(99);
  std::string batch;
  for (int i = 0; i < 64; ++i) {
    std::string junk(rng() % 900 + 1, '\0');
    for (char& ch : junk) ch = static_cast<char>(rng());
    batch += SlipEncode(junk);
    batch += std::string("\xC0\x45\xDB\x41\x00\xC0", 6);   // a bad escape
    batch += SlipEncode(IcmpEcho(kPcIp, IpFromText("192.0.2.1"), 1, static_cast<uint16_t>(i), std::string(200, 'o')));
    batch += SlipEncode(IcmpEcho(kPcIp, kGatewayIp, 2, static_cast<uint16_t>(i), std::string(500, 'p')));
  }
  while (!*stop) {
    line.Send(batch);
    *sent += batch.size();
    line.Take(0);
  }
}

bool Run(int lines, bool flood = false) {
  int bank = lines + (flood ? 1 : 0);
  Server server("raw", false, {"--ip", "loopback", "--lines", std::to_string(bank)},
                "account=bench:bench-pw\ntrickle_us=" + std::to_string(kByteUs) + "\n");
  if (server.port() <= 0) {
    fprintf(stderr, "lines_bench: zarnsim did not start: %s\n", server.errors().c_str());
    return false;
  }
  std::vector<Caller> callers(static_cast<size_t>(lines));
  for (size_t i = 0; i < callers.size(); ++i) {
    std::mt19937 rng(static_cast<uint32_t>(i + 1));   // each caller's own bytes
    callers[i].data.resize(kBytes);
    for (char& ch : callers[i].data) ch = static_cast<char>(rng());
    callers[i].sender = std::make_unique<Sender>(callers[i].data);
  }
  std::atomic<bool> floodStop{false}, floodIn{false};
  size_t floodSent = 0;
  std::thread flooder;
  if (flood) {
    flooder = std::thread(Flood, server.port(), &floodStop, &floodIn, &floodSent);
    while (!floodIn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_t pid = server.pid();
  long rssIdle = StatusKb(pid, "VmRSS");
  double cpu0 = CpuSeconds(pid);
  std::atomic<bool> done{false};
  long rssPeak = rssIdle;
  std::thread sampler([&] {
    while (!done) {
      rssPeak = std::max(rssPeak, StatusKb(pid, "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto& c : callers) threads.emplace_back(Call, server.port(), &c);
  for (auto& t : threads) t.join();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = CpuSeconds(pid) - cpu0;
  done = true;
  floodStop = true;
  if (flooder.joinable()) flooder.join();
  sampler.join();
  long hwm = StatusKb(pid, "VmHWM");

  int good = 0;
  double sum = 0, least = 1e9;
  for (const auto& c : callers) {
    if (!c.ok) {
      fprintf(stderr, "lines_bench: a caller on %d lines failed: %s\n", lines, c.fault.c_str());
      continue;
    }
    ++good;
    double rate = (kBytes - kMss) / c.seconds;   // the first segment's arrival starts the clock
    sum += rate;
    least = std::min(least, rate);
  }
  if (flood) {
    printf("  %2d lines and a line flooded with %.1f MB of junk, bad framing, unreachable packets and pings "
           "(the log grew to %.1f MB):\n",
           lines, static_cast<double>(floodSent) / 1e6,
           static_cast<double>(std::filesystem::file_size(server.dir() + "/sim.log")) / 1e6);
  }
  printf("  %2d lines: %2d of %2d transfers whole and correct; throughput %.0f bytes/s in all, %.3f of %d lines' "
         "capacity, least line %.3f\n",
         lines, good, lines, sum, sum / (kCapacity * lines), lines, good ? least / kCapacity : 0.0);
  printf("            zarnsim: CPU %.2f s in %.1f s (%.1f%% of a core, %.1f ms a second per line); resident "
         "%ld kB idle, %ld kB at most (peak %ld kB), %.0f kB per line over idle\n",
         cpu, wall, 100 * cpu / wall, 1000 * cpu / wall / lines, rssIdle, rssPeak, hwm,
         static_cast<double>(std::max(rssPeak, hwm) - rssIdle) / lines);
  return good == lines;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts = {1, 8, 64};
  if (argc > 1) counts = {atoi(argv[1])};
  printf("== a bank of lines at 38400 bit/s each: %zu bytes of TCP from 127.0.0.1 to every caller, MSS %u\n",
         kBytes, kMss);
  bool ok = true;
  bool floodOnly = argc > 2 && std::string(argv[2]) == "flood";
  if (!floodOnly) for (int n : counts) ok = Run(n) && ok;
  if (argc == 1 || floodOnly) ok = Run(argc > 1 ? counts[0] : 8, true) && ok;
  return ok ? 0 : 1;
}
