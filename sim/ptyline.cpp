#include "sim/ptyline.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "sim/serveloop.h"

namespace {

constexpr int kHeldWaitMs = 5;   // the modem's own timers have no descriptor
// While nobody holds the slave, the master reports a hang-up at once and at every look: the
// next program is looked for this often instead.
constexpr uint64_t kVacantLookNs = 20000000;
constexpr size_t kMaxPending = 4096;

class PtyLine : public Served {
 public:
  PtyLine(Line& line, int master) : line_(line), master_(master) {}

  void Fill(std::vector<pollfd>* fds, int* timeoutMs, uint64_t now) override {
    at_ = -1;
    if (now >= lookAt_) {
      at_ = static_cast<int>(fds->size());
      fds->push_back({master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0});
      // The modem's next byte is waited for only while there is room for it (else POLLOUT
      // wakes the loop; an overdue byte would have it spin).
      *timeoutMs = !inSession_ ? 50 : pending_.size() < kMaxPending ? line_.WaitMs(now, kHeldWaitMs) : kHeldWaitMs;
    } else {
      *timeoutMs = static_cast<int>((lookAt_ - now + 999999) / 1000000);
    }
    ipFirst_ = fds->size();
    line_.AddPollFds(fds, timeoutMs);
  }

  bool Handle(const std::vector<pollfd>& fds, bool pollFailed, uint64_t now) override {
    short ev = at_ >= 0 ? fds[static_cast<size_t>(at_)].revents : 0;
    if (ev & (POLLIN | POLLHUP | POLLERR)) {
      unsigned char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        if (!inSession_) line_.Begin(now);
        inSession_ = true;
        for (ssize_t i = 0; i < n; ++i) line_.modem().FromPC(buf[i], now);
      } else if (!(n < 0 && (errno == EAGAIN || errno == EINTR))) {
        // Nobody holds the slave (the master reads EIO).
        if (inSession_) line_.End(now, "the line was closed");
        inSession_ = false;
        pending_.clear();
        lookAt_ = now + kVacantLookNs;
      }
    }
    line_.Dispatch(fds, ipFirst_, pollFailed);
    line_.modem().Advance(now);
    if (inSession_) {
      if (pending_.size() < kMaxPending) pending_ += line_.modem().TakeDue(now, kMaxPending - pending_.size());
      if (!pending_.empty()) {
        ssize_t n = write(master_, pending_.data(), pending_.size());
        if (n > 0) pending_.erase(0, static_cast<size_t>(n));
      }
    }
    return true;
  }

 private:
  Line& line_;
  int master_;
  int at_ = -1;
  size_t ipFirst_ = 0;
  bool inSession_ = false;
  uint64_t lookAt_ = 0;
  std::string pending_;
};

}  // namespace

int ServePty(Line& line) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    perror("zarnsim: pty");
    return 1;
  }
  termios t{};
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  printf("pty %s\n", ptsname(master));
  fflush(stdout);
  {
    PtyLine served(line, master);
    RunLoop(served);
  }
  line.Stop(LoopClockNs());
  close(master);
  return 0;
}
