// One line of the standalone program: a modem of its own with its log, its IP session and its
// state file (on TCP, each connection's own modem). Nothing of one line is shared with another
// but the scenario it was opened with (read only) and the log file (each line's entries carry
// its tag).
#pragma once
#include <poll.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/modem.h"
#include "sim/scenario.h"
#include "sim/simlog.h"
#include "sim/slirpbridge.h"

struct LineConfig {
  SimLog* logFile = nullptr;   // the program's log, whose file (and bound) the line's entries share
  std::string tag;         // starts every log entry of the line ("" none)
  std::string statePath;   // "" the state lives only in memory (see statefile.h)
  bool ip = false;
  SlirpBridge::Reach reach = SlirpBridge::Reach::kLoopback;
  uint64_t (*clockNs)() = nullptr;
  void (*onWriteFault)(const std::string&) = nullptr;   // the log file took nothing
  void (*onNotice)(const std::string&) = nullptr;       // a log line the user should see too
};

// What one line's log holds at most: this much at once, then this much more each second; the
// rest is counted (SimLog::Bound).
constexpr size_t kLineLogBurst = 65536;
constexpr size_t kLineLogPerSecond = 512;

class Line {
 public:
  Line(const Scenario& scenario, const LineConfig& config);
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  Modem& modem() { return *modem_; }
  SimLog& log() { return log_; }
  bool held() const { return held_; }

  // A connection (a program, a pseudo-terminal's user, a device) starts using the line.
  void Begin(uint64_t now);
  // It is gone, for `why` (the IP side's session-end line says it); the state file is written.
  void End(uint64_t now, const std::string& why);
  // The program stops: a connection still on the line ends, the IP session too.
  void Stop(uint64_t now);

  // The event loop: libslirp's descriptors and timers of the line's IP session.
  void AddPollFds(std::vector<pollfd>* fds, int* timeoutMs);
  void Dispatch(const std::vector<pollfd>& fds, size_t first, bool pollFailed);
  int WaitMs(uint64_t now, int most) const { return modem_->WaitMs(now, most); }

 private:
  void SaveState(uint64_t now);
  // A state file that cannot be read or written: said in the log and on standard error.
  void StateFault(const std::string& fault, uint64_t now);

  SimLog log_;
  std::unique_ptr<SlirpBridge> ip_;
  std::unique_ptr<Modem> modem_;
  std::string statePath_;
  bool held_ = false;
  std::string lastStateFault_;
};
