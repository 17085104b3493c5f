// The standalone program's one event loop: a single wait on every descriptor of every line, the
// listening socket and libslirp's, until the next due time of any of them. Nothing else in the
// program waits. SIGTERM, SIGINT and SIGHUP stop it; they are let in only during the wait, so that a
// stop that comes while the loop works is seen at the next wait rather than lost.
#pragma once
#include <poll.h>
#include <stdint.h>

#include <vector>

class Served {
 public:
  virtual ~Served() = default;
  // Adds the descriptors to wait on to `fds` and lowers `*timeoutMs` (-1: no limit) to when it
  // next has something to do.
  virtual void Fill(std::vector<pollfd>* fds, int* timeoutMs, uint64_t now) = 0;
  // After the wait, with `fds` as filled (no events after a failed or interrupted wait);
  // false ends the loop.
  virtual bool Handle(const std::vector<pollfd>& fds, bool pollFailed, uint64_t now) = 0;
};

// The loop's monotonic clock: nanoseconds since the program started.
uint64_t LoopClockNs();

// Takes SIGTERM, SIGINT and SIGHUP for the loop's stop, and ignores SIGPIPE (a caller gone mid-write).
void CatchStopSignals();

// Runs `served` until a stop signal or until it ends the loop itself.
void RunLoop(Served& served);
