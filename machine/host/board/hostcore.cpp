// The one clock of the host PC model and the step every seam operation takes.
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>

#include "machine/host/board/hardware.h"
#include "machine/host/host.h"
#include "machine/host/board/hostcore.h"

namespace pcmodel {

StepClock stepClock{0, 1526, 0, false, 0};
volatile sig_atomic_t breakRequested = 0;

namespace {
void NoBreakTaken() {}
bool BreakPending() { return breakRequested != 0; }
[[noreturn]] void EndProcess(uint8_t number) { std::exit(number); }
}  // namespace

HostRunTime runTime{NoBreakTaken, BreakPending, NoBreakTaken, EndProcess};

namespace {

constexpr uint64_t kPollsPerTimeout = 65535;
constexpr uint64_t kSliceNs = 10000;          // how finely a delay lets time pass
constexpr uint64_t kAheadWaitNs = 2000000;     // machine time may run this far ahead of the wall
constexpr uint64_t kAheadSleepNs = 50000000;   // beyond this, sleep without watching the peers
constexpr uint64_t kBehindRebaseNs = 100000000; // a machine this far behind stops catching up

// The step's clock under short names.
uint64_t& now = stepClock.now;
uint64_t& stepNs = stepClock.stepNs;
uint64_t& workAt = stepClock.workAt;
bool& wallClock = stepClock.wallClock;
unsigned& stepsSinceCheck = stepClock.stepsSinceCheck;
uint64_t wallBase;
// Steps since this machine time have let the quiet ports' events pass unserved (kNotQuiet: none).
constexpr uint64_t kNotQuiet = UINT64_MAX;
uint64_t quietSince = kNotQuiet;

uint64_t WallNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Keeps machine time from running ahead of the wall clock: waits until it is nearly level, or
// until a peer's input may be waiting.
void HoldToWallClock() {
  uint64_t wall = WallNs() - wallBase;
  if (now < wall) {
    if (wall - now > kBehindRebaseNs) wallBase += wall - now;
    return;
  }
  uint64_t ahead = now - wall;
  if (ahead <= kAheadWaitNs) return;
  pollfd fds[kPorts];
  int n = 0;
  if (ahead <= kAheadSleepNs) {
    int handles[kPorts];
    int count = PeerWaitHandles(handles, kPorts);
    for (int i = 0; i < count; ++i) fds[n++] = pollfd{handles[i], POLLIN, 0};
  }
  uint64_t wait = ahead - kAheadWaitNs / 2;
  timespec ts{time_t(wait / 1000000000ull), long(wait % 1000000000ull)};
  ppoll(fds, nfds_t(n), &ts, nullptr);
}

void Tick() {
  workAt = UINT64_MAX;  // what the serving and the interrupts leave due brings it forward again
  HostServePorts();
  TakeInterrupts();
}

}  // namespace

// The events the quiet steps before this one let pass are brought up to date first. Afterwards,
// if the ports' next events only find their peers quiet (no byte due, the same inputs) and no
// request waits at the 8259A, the steps until something may change leave them unserved: the
// steps of a polling loop then cost next to nothing.
void StepFindsWork() {
  if (quietSince != kNotQuiet) {
    SkipQuietSlices(quietSince, now, stepNs);
    quietSince = kNotQuiet;
  }
  Tick();
  // (A step inside an interrupt handler taken here may have gone quiet already.)
  if (quietSince != kNotQuiet || wallClock || workAt <= now + stepNs) return;
  if (PicRequested(Pic8259())) return;
  uint64_t active = PortsActiveAt();
  if (active <= workAt) return;
  workAt = active;
  quietSince = now;
}

void StepReadsWallClock() {
  stepsSinceCheck = 0;
  HoldToWallClock();
}

void WakeAt(uint64_t at) {
  if (at < workAt) workAt = at;
}

void CatchUpQuietSteps() {
  if (quietSince == kNotQuiet || quietSince == now) return;
  SkipQuietSlices(quietSince, now + 1, stepNs);
  quietSince = now;
}

namespace {
void EndQuietSteps() {
  CatchUpQuietSteps();
  quietSince = kNotQuiet;
}
}  // namespace

}  // namespace pcmodel

using namespace pcmodel;

void HostResetHardware(const HostOptions& options) {
  uint64_t ms = options.timeoutMs;
  stepNs = (ms * 1000000ull + kPollsPerTimeout) / (2 * kPollsPerTimeout);
  if (stepNs == 0) stepNs = 1;
  wallClock = options.wallClock;
  now = 0;
  wallBase = WallNs();
  stepsSinceCheck = 0;
  workAt = 0;
  quietSince = kNotQuiet;
  ResetBoard();
  ResetCpu();
}

void HostRegisterRunTime(const HostRunTime& hooks) { runTime = hooks; }

void HostRequestBreak() { breakRequested = 1; }
bool HostBreakRequested() { return breakRequested != 0; }
void HostClearBreak() { breakRequested = 0; }

uint64_t HostNow() { return now; }
uint64_t HostWallNs() { return WallNs(); }
uint64_t HostStepNs() { return stepNs; }

void HostAdvance(uint64_t ns) {
  uint64_t end = now + ns;
  while (now < end) {
    // The slices serve or skip the ports themselves (and a handler's steps may have gone quiet).
    EndQuietSteps();
    uint64_t next = end - now > kSliceNs ? now + kSliceNs : end;
    // Slices before the ports' next change only move their events on (without the wall clock to
    // keep to): go straight to the first slice that reaches it.
    uint64_t active = PortsActiveAt();
    if (!wallClock && active > next && !InterruptWaiting()) {
      uint64_t slices = (active - now + kSliceNs - 1) / kSliceNs;
      next = active >= end || slices >= (end - now + kSliceNs - 1) / kSliceNs ? end : now + slices * kSliceNs;
      SkipQuietSlices(now, next, kSliceNs);
    }
    now = next;
    Tick();
    if (wallClock) HoldToWallClock();
    if (breakRequested && BreakCanBeTaken()) HostBreakCheck();
  }
}
