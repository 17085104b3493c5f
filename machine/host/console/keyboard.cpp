// Keys: those queued by tests come first, each once machine time reaches its time; then the
// bytes of the input (one byte one key, or a terminal's keys). At the end of the input no key
// can come any more: KeyPending is false and ReadKey is a failed console operation.
#include "machine/host/console/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

#include "machine/host/console/echo.h"
#include "machine/host/host.h"
#include "machine/host/board/hostcore.h"
#include "machine/host/console/screen.h"
#include "machine/host/console/terminal.h"
#include "machine/runerrors.h"

namespace {
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kInputPollNs = kMs;  // machine time between two looks at an idle input
constexpr int kWaitSliceMs = 2;         // wall-clock key waits: how long one look waits
constexpr int kBlockedLookMs = 100;     // machine-time key waits: how long before a break is checked

struct QueuedKey {
  uint8_t key;
  uint64_t at;
};
std::deque<QueuedKey> queued;
std::string onRead;                  // typed only when the program reads a key
void (*keyReadHook)(uint8_t) = nullptr;
std::string typed;  // keys read from the input, not yet taken
int inputFd = -1;
bool inputIsTerminal = false;
bool inputEnded = false;
bool wallClockWaits = false;
bool polledOnce = false;
uint64_t lastPoll = 0;
uint8_t keptSlots[16];  // the keys read, as the BIOS ring keeps them (0: cleared)
uint8_t nextSlot = 0;

void Keep(uint8_t key) {
  keptSlots[nextSlot] = key;
  nextSlot = static_cast<uint8_t>((nextSlot + 1) % sizeof keptSlots);
}

// Reads what the input holds, waiting up to `timeoutMs` for something or its end.
void ReadInput(int timeoutMs) {
  if (inputFd < 0 || inputEnded) return;
  pollfd p{inputFd, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready <= 0) return;  // nothing, or a signal: the caller looks for a break
  uint8_t buffer[64];
  ssize_t n = read(inputFd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    inputEnded = true;
    if (inputIsTerminal && ((p.revents & POLLHUP) != 0 || (n < 0 && errno == EIO))) HostTerminalHungUp();
    return;
  }
  if (inputIsTerminal) {
    TerminalKeys(buffer, static_cast<size_t>(n), typed);
  } else {
    typed.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
  }
}

bool QueuedDue() { return !queued.empty() && queued.front().at <= HostNow(); }

bool Pending() {
  if (QueuedDue()) return true;
  if (!queued.empty()) return false;  // queued keys come before the input
  if (typed.empty() && (!polledOnce || HostNow() - lastPoll >= kInputPollNs)) {
    polledOnce = true;
    lastPoll = HostNow();
    ReadInput(0);
  }
  return !typed.empty();
}

uint8_t Take() {
  if (QueuedDue()) {
    uint8_t key = queued.front().key;
    queued.pop_front();
    return key;
  }
  uint8_t key = static_cast<uint8_t>(typed.front());
  typed.erase(0, 1);
  return key;
}
}  // namespace

void KeyboardReset(bool wallClock) {
  queued.clear();
  onRead.clear();
  keyReadHook = nullptr;
  typed.clear();
  inputFd = -1;
  inputIsTerminal = false;
  inputEnded = false;
  wallClockWaits = wallClock;
  polledOnce = false;
  lastPoll = 0;
  ForgetReadKeys();
  nextSlot = 0;
}

void KeyboardUseInput(int fd, bool terminal) {
  inputFd = fd;
  inputIsTerminal = terminal;
  inputEnded = false;
}

int KeyboardInput() { return inputFd; }

void HostQueueKey(uint8_t key, uint64_t atNs) {
  // Keep the queue in time order; keys of the same time keep the order they were queued in.
  auto it = queued.end();
  while (it != queued.begin() && (it - 1)->at > atNs) --it;
  queued.insert(it, QueuedKey{key, atNs});
}

void HostQueueKeys(const std::string& keys, uint64_t atNs) {
  for (unsigned char c : keys) HostQueueKey(c, atNs);
}

void HostTypeOnRead(const std::string& keys) { onRead += keys; }

void HostOnKeyRead(void (*hook)(uint8_t key)) { keyReadHook = hook; }

// ---- The seam --------------------------------------------------------------------------------

bool KeyPending() {
  bool pending = Pending();
  EchoFlush();
  TerminalRefresh(false);
  HostStep();
  return pending;
}

uint8_t ReadKey() {
  EchoFlush();
  TerminalRefresh(true);
  for (;;) {
    if (QueuedDue() || (queued.empty() && !typed.empty())) break;
    if (!onRead.empty() && !Pending()) {
      const uint8_t key = static_cast<uint8_t>(onRead.front());
      onRead.erase(0, 1);
      Keep(key);
      HostStep();
      if (keyReadHook) keyReadHook(key);
      return key;
    }
    if (!queued.empty()) {
      HostAdvance(queued.front().at - HostNow());
      continue;
    }
    if (inputFd < 0 || inputEnded) HostRunError(kErrorConsoleInput);
    if (wallClockWaits) {
      ReadInput(kWaitSliceMs);
      if (typed.empty()) HostAdvance(kWaitSliceMs * kMs);
    } else {
      ReadInput(kBlockedLookMs);  // a break signal cuts it short
    }
    HostBreakCheck();
  }
  uint8_t key = Take();
  Keep(key);
  HostStep();
  if (keyReadHook) keyReadHook(key);
  return key;
}

void ForgetReadKeys() {
  for (uint8_t& slot : keptSlots) slot = 0;
}

std::string HostReadKeysKept() {
  std::string kept;
  for (uint8_t slot : keptSlots)
    if (slot != 0) kept += static_cast<char>(slot);
  return kept;
}

void Delay(uint16_t milliseconds) {
  TerminalRefresh(true);  // what was written shows during the pause
  HostAdvance(static_cast<uint64_t>(milliseconds) * kMs);
  HostStep();
}
