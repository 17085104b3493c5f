#include "sim/serveloop.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

#include <chrono>

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);   // the terminal it was started from closed
  return set;
}

}  // namespace

uint64_t LoopClockNs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now() - start).count());
}

void CatchStopSignals() {
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A program started under nohup keeps SIGHUP ignored, as it was asked to.
  struct sigaction hup{};
  sigaction(SIGHUP, nullptr, &hup);
  if (hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stop = StopSignals();
  sigprocmask(SIG_BLOCK, &stop, nullptr);
}

void RunLoop(Served& served) {
  sigset_t during;   // what the wait lets in: everything blocked now but the stop signals
  sigprocmask(SIG_BLOCK, nullptr, &during);
  sigdelset(&during, SIGTERM);
  sigdelset(&during, SIGINT);
  sigdelset(&during, SIGHUP);
  std::vector<pollfd> fds;
  while (!gStop) {
    fds.clear();
    int timeoutMs = -1;
    served.Fill(&fds, &timeoutMs, LoopClockNs());
    timespec ts{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    int r = ppoll(fds.data(), fds.size(), timeoutMs < 0 ? nullptr : &ts, &during);
    bool failed = r < 0 && errno != EINTR;
    if (r <= 0) {
      for (pollfd& p : fds) p.revents = 0;
    }
    if (gStop) break;
    if (!served.Handle(fds, failed, LoopClockNs())) break;
    if (failed) break;
  }
}
