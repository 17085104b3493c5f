// lines_bench: the bank of lines under load. For 1, 8 and 64 lines, as many callers at once over
// loopback, each dialling, logging in and taking a TCP transfer from a server on 127.0.0.1 through
// its own IP session, every line paced at 38400 bit/s (a byte every 260 us): whether every
// transfer came whole and correct, each line's throughput and their sum against the lines'
// capacity, and the simulator's CPU time, resident memory and descriptors; then the same beside
// a hostile caller, one attack at a time, with what the simulator counted of it. A benchmark,
// not a test: it prints figures.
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
void Call(int port, Caller* c, std::atomic<int>* loggedIn) {
  Conn line(port);
  if (!line.ok()) { c->fault = "no connection to zarnsim"; return; }
  SlipPc pc(line, false);
  std::string reply = pc.LogIn("bench", "bench-pw");
  ++*loggedIn;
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

// What the hostile caller beside the honest ones does.
enum class Attack {
  kNone,
  kJunk,     // floods its line with frames that are no IP, broken framing, unreachable packets, pings
  kSyns,     // logged in, TCP SYNs to the simulator's own listening port, from ever new ports
  kUdp,      // logged in, UDP from 30,000 source ports
  kLog,      // no login: "AT\r" as fast as the line takes it
  kSilent,   // connections that send nothing, as many as it can open
};

const char* AttackName(Attack a) {
  switch (a) {
    case Attack::kNone: return "none";
    case Attack::kJunk: return "junk, bad framing, unreachable packets and pings";
    case Attack::kSyns: return "TCP SYNs to the simulator's own port";
    case Attack::kUdp: return "UDP from 30000 source ports";
    case Attack::kLog: return "\"AT\\r\" streamed in command mode (a log flood)";
    case Attack::kSilent: return "silent connections";
  }
  return "";
}

// The hostile caller: runs its attack until `stop`, reading what comes back only now and then.
// Counts the bytes (or connections) it sent.
void Hostile(int port, Attack attack, uint16_t sink, std::atomic<bool>* stop, std::atomic<bool>* ready,
             const std::atomic<int>* honestIn, int honest, size_t* sent) {
  Conn line(port);
  SlipPc pc(line, false);
  std::vector<std::unique_ptr<Conn>> silent;
  if (attack == Attack::kSilent || attack == Attack::kLog) {
    *ready = true;
  } else if (pc.LogIn("bench", "bench-pw").find("10.0.2.15") == std::string::npos) {
    *ready = true;
    return;
  }
  *ready = true;
  std::mt19937 rng(99);
  std::string batch;
  uint16_t next = 0;
  auto nextPort = [&] { return static_cast<uint16_t>(10000 + next++ % 30000); };
  while (!*stop) {
    batch.clear();
    switch (attack) {
      case Attack::kNone: break;
      case Attack::kJunk:
        for (int i = 0; i < 64; ++i) {
          std::string junk(rng() % 900 + 1, '\0');
          for (char& ch : junk) ch = static_cast<char>(rng());
          batch += SlipEncode(junk);
          batch += std::string("\xC0\x45\xDB\x41\x00\xC0", 6);   // a bad escape
          batch += SlipEncode(IcmpEcho(kPcIp, IpFromText("192.0.2.1"), 1, static_cast<uint16_t>(i), std::string(200, 'o')));
          batch += SlipEncode(IcmpEcho(kPcIp, kGatewayIp, 2, static_cast<uint16_t>(i), std::string(500, 'p')));
        }
        break;
      case Attack::kSyns:
        for (int i = 0; i < 64; ++i) {
          TcpFields syn;
          syn.src = kPcIp;
          syn.dst = kGatewayIp;
          syn.sport = nextPort();
          syn.dport = static_cast<uint16_t>(port);
          syn.flags = kTcpSyn;
          batch += SlipEncode(TcpPacket(syn));
        }
        break;
      case Attack::kUdp:
        for (int i = 0; i < 64; ++i) batch += SlipEncode(UdpPacket(kPcIp, kGatewayIp, nextPort(), sink, 1, "flood"));
        break;
      case Attack::kLog:
        for (int i = 0; i < 4096; ++i) batch += "AT\r";
        break;
      case Attack::kSilent:
        // The honest callers are this machine's same user: they come first, or the attacker
        // would have taken their share of the connections (another user's share stays free).
        if (*honestIn < honest) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (silent.size() < 2000) {
          for (int i = 0; i < 20; ++i) silent.push_back(std::make_unique<Conn>(port));
          *sent += 20;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (auto& c : silent) c->Take(0);
        continue;
    }
    line.Send(batch);
    *sent += batch.size();
    line.Take(0);
  }
}

// The number of descriptors `pid` holds.
long Descriptors(pid_t pid) {
  long n = 0;
  std::error_code e;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e);
       !e && it != std::filesystem::directory_iterator(); it.increment(e)) {
    ++n;
  }
  return n;
}

// The sum of the numbers that come right before `tail` in the log's lines.
long long SumBefore(const std::string& log, const std::string& tail) {
  long long sum = 0;
  for (size_t at = 0; (at = log.find(tail, at)) != std::string::npos; at += tail.size()) {
    size_t start = log.find_last_not_of("0123456789", at - 1) + 1;
    sum += atoll(log.c_str() + start);
  }
  return sum;
}

bool Run(int lines, Attack attack = Attack::kNone) {
  const bool flood = attack != Attack::kNone;
  int bank = lines + (flood ? 1 : 0);
  Server server("raw", false, {"--ip", "loopback", "--lines", std::to_string(bank)},
                "account=bench:bench-pw\ntrickle_us=" + std::to_string(kByteUs) +
                    "\nlines_per_user=" + std::to_string(bank) + "\n");   // one user plays every caller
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
  std::atomic<int> honestIn{0};
  size_t floodSent = 0;
  std::thread flooder;
  uint16_t sinkPort = 0;
  int sink = LoopbackSocket(SOCK_DGRAM, &sinkPort);   // takes the UDP flood, never read
  pid_t pid = server.pid();
  long rssIdle = StatusKb(pid, "VmRSS");
  long fdsIdle = Descriptors(pid);
  if (flood) {
    flooder = std::thread(Hostile, server.port(), attack, sinkPort, &floodStop, &floodIn, &honestIn, lines, &floodSent);
    while (!floodIn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double cpu0 = CpuSeconds(pid);
  std::atomic<bool> done{false};
  long rssPeak = rssIdle, fdsPeak = fdsIdle;
  std::thread sampler([&] {
    while (!done) {
      rssPeak = std::max(rssPeak, StatusKb(pid, "VmRSS"));
      fdsPeak = std::max(fdsPeak, Descriptors(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto& c : callers) threads.emplace_back(Call, server.port(), &c, &honestIn);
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
  close(sink);
  if (flood) {
    const double logMb = static_cast<double>(std::filesystem::file_size(server.dir() + "/sim.log")) / 1e6;
    server.Terminate();   // the session-end lines with their counts
    const std::string log = server.Log();
    if (attack == Attack::kSilent) {
      printf("  %2d lines and a caller opening %zu %s", lines, floodSent, AttackName(attack));
    } else {
      printf("  %2d lines and a caller sending %.1f MB: %s", lines, static_cast<double>(floodSent) / 1e6,
             AttackName(attack));
    }
    printf(" (the log grew to %.2f MB; counted: %lld for the simulator's own sockets refused, %lld past the bound "
           "of host sockets refused, %lld connections refused, %lld log entries left out):\n",
           logMb, SumBefore(log, " for the simulator's own sockets refused"),
           SumBefore(log, " past the bound of 32 host sockets refused"),
           SumBefore(log.substr(log.rfind("\n", log.rfind(" refused so far)")) + 1), " refused so far)"),
           SumBefore(log, " entries (") + SumBefore(log, " entries of connections gone since left out"));
  }
  printf("  %2d lines: %2d of %2d transfers whole and correct; throughput %.0f bytes/s in all, %.3f of %d lines' "
         "capacity, least line %.3f\n",
         lines, good, lines, sum, sum / (kCapacity * lines), lines, good ? least / kCapacity : 0.0);
  printf("            zarnsim: CPU %.2f s in %.1f s (%.1f%% of a core, %.1f ms a second per line); resident "
         "%ld kB idle, %ld kB at most (peak %ld kB), %.0f kB per line over idle\n",
         cpu, wall, 100 * cpu / wall, 1000 * cpu / wall / lines, rssIdle, rssPeak, hwm,
         static_cast<double>(std::max(rssPeak, hwm) - rssIdle) / lines);
  printf("            descriptors: %ld at rest, %ld at most\n", fdsIdle, fdsPeak);
  return good == lines;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);   // a connection the simulator refused is a caller's failure, said as such
  std::vector<int> counts = {1, 8, 64};
  if (argc > 1) counts = {atoi(argv[1])};
  printf("== a bank of lines at 38400 bit/s each: %zu bytes of TCP from 127.0.0.1 to every caller, MSS %u\n",
         kBytes, kMss);
  bool ok = true;
  const std::string only = argc > 2 ? argv[2] : "";
  if (only.empty()) for (int n : counts) ok = Run(n) && ok;
  if (argc == 1 || only == "flood") ok = Run(argc > 1 ? counts[0] : 8, Attack::kJunk) && ok;
  if (argc == 1 || only == "attacks") {
    for (Attack a : {Attack::kSyns, Attack::kUdp, Attack::kLog, Attack::kSilent}) {
      ok = Run(argc > 1 ? counts[0] : 64, a) && ok;
    }
  }
  return ok ? 0 : 1;
}
