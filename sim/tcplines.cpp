#include "sim/tcplines.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "sim/dosboxwire.h"
#include "sim/serveloop.h"

namespace {

// A poll may wait this long at most while a line is held: the modem's own timers (a dial's
// answer, a DTR drop's detect time, an escape's guard time) have no descriptor.
constexpr int kHeldWaitMs = 5;
constexpr int kIdleWaitMs = 50;
// What waits for a caller's socket to take it; while this much does, the modem keeps the rest
// (its queue is the line's buffer), so that a caller that reads nothing holds nothing else.
constexpr size_t kMaxPending = 4096;
constexpr uint64_t kAcceptPauseNs = 100000000;

void NoWait(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

class TcpBank : public Served {
 public:
  TcpBank(const std::vector<std::unique_ptr<Line>>& lines, int listenFd, SimLog& log,
          const TcpBankOptions& options)
      : lines_(lines), listen_(listenFd), log_(log), options_(options), conns_(lines.size()) {
    NoWait(listen_);
  }
  ~TcpBank() override {
    uint64_t now = LoopClockNs();
    for (size_t i = 0; i < conns_.size(); ++i) {
      if (conns_[i].fd >= 0) Drop(i, now, "the simulator stopped");
    }
  }

  void Fill(std::vector<pollfd>* fds, int* timeoutMs, uint64_t now) override {
    // While no descriptor can be had for a caller, the waiting caller is left in the queue.
    fds->push_back({now >= acceptAgainAt_ ? listen_ : -1, POLLIN, 0});
    *timeoutMs = kIdleWaitMs;
    for (size_t i = 0; i < lines_.size(); ++i) {
      Conn& c = conns_[i];
      c.at = -1;
      if (c.fd >= 0) {
        c.at = static_cast<int>(fds->size());
        fds->push_back({c.fd, static_cast<short>(POLLIN | (c.pending.empty() ? 0 : POLLOUT)), 0});
        // The modem's next byte is waited for only while the socket's side has room for it;
        // else the socket's POLLOUT wakes the loop (an overdue byte would have it spin).
        *timeoutMs = std::min(*timeoutMs, c.pending.size() < kMaxPending ? lines_[i]->WaitMs(now, kHeldWaitMs)
                                                                         : kHeldWaitMs);
      }
      c.ipFirst = fds->size();
      lines_[i]->AddPollFds(fds, timeoutMs);
    }
  }

  bool Handle(const std::vector<pollfd>& fds, bool pollFailed, uint64_t now) override {
    // Connections that closed are handled before new ones are taken, so that a program that
    // ends just before the next starts leaves its line to it.
    for (size_t i = 0; i < lines_.size(); ++i) {
      Conn& c = conns_[i];
      if (c.at >= 0 && (fds[static_cast<size_t>(c.at)].revents & (POLLIN | POLLHUP | POLLERR))) Read(i, now);
    }
    if (fds[0].revents & POLLIN) Accept(now);
    for (size_t i = 0; i < lines_.size(); ++i) {
      lines_[i]->Dispatch(fds, conns_[i].ipFirst, pollFailed);
      lines_[i]->modem().Advance(now);
      if (conns_[i].fd >= 0) Write(i, now);
    }
    return !(options_.once && closedOne_ && !AnyOpen());
  }

 private:
  struct Conn {
    int fd = -1;
    DosboxDecoder decoder;
    std::string pending;   // for the caller, not yet taken by its socket
    int at = -1;           // its entry in the poll set
    size_t ipFirst = 0;    // the line's IP side's first entry
  };

  // A slot made free, keeping where this wait's poll set has its line's IP side.
  static void Reset(Conn* c) {
    size_t ipFirst = c->ipFirst;
    *c = Conn();
    c->ipFirst = ipFirst;
  }

  bool AnyOpen() const {
    for (const Conn& c : conns_) if (c.fd >= 0) return true;
    return false;
  }

  // One caller a wake: the oldest waiting came before the wait ended, so a line whose caller
  // left before it came is already free (a later caller waits for the next wake).
  void Accept(uint64_t now) {
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
      acceptAgainAt_ = now + kAcceptPauseNs;
      log_.Line(now, std::string("connection not taken: ") + strerror(errno));
    }
    if (fd < 0) return;
    NoWait(fd);
    // A paced line writes a few bytes at a time: each goes at once, not held back for the
    // peer's acknowledgement of the last (which a delayed ack makes 40 ms).
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    size_t i = 0;
    while (i < conns_.size() && conns_[i].fd >= 0) ++i;
    if (i == conns_.size()) {
      static const char kBusy[] = "all lines busy\r\n";
      log_.Line(now, "connection refused: all " + std::to_string(lines_.size()) + " lines busy");
      ssize_t n = send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
      (void)n;
      close(fd);
      return;
    }
    Conn& c = conns_[i];
    Reset(&c);
    c.fd = fd;
    Line& line = *lines_[i];
    line.Begin(now);
    if (options_.dosbox) {
      bool on = line.modem().Status() & 0x30;
      c.pending = DosboxLineState(on, on);
    }
  }

  void Read(size_t i, uint64_t now) {
    Conn& c = conns_[i];
    Modem& modem = lines_[i]->modem();
    unsigned char buf[4096];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return Drop(i, now, "the PC's connection closed");
    for (ssize_t k = 0; k < n; ++k) {
      if (!options_.dosbox) {
        modem.FromPC(buf[k], now);
        continue;
      }
      DosboxDecoder::Event ev;
      if (!c.decoder.Feed(buf[k], &ev)) continue;
      if (ev.lines) modem.SetLines(ev.value & 2, ev.value & 1, ev.value & 4, now);
      else modem.FromPC(ev.value, now);
    }
  }

  void Write(size_t i, uint64_t now) {
    Conn& c = conns_[i];
    Modem& modem = lines_[i]->modem();
    if (c.pending.size() < kMaxPending) {
      std::string out = modem.TakeDue(now, kMaxPending - c.pending.size());
      c.pending += options_.dosbox ? DosboxEncodeData(out) : out;
    }
    if (c.pending.empty()) return;
    ssize_t n = send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.pending.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      Drop(i, now, "the PC's connection closed");
    }
  }

  void Drop(size_t i, uint64_t now, const std::string& why) {
    Conn& c = conns_[i];
    close(c.fd);
    Reset(&c);
    lines_[i]->End(now, why);
    closedOne_ = true;
  }

  const std::vector<std::unique_ptr<Line>>& lines_;
  int listen_;
  SimLog& log_;
  TcpBankOptions options_;
  std::vector<Conn> conns_;
  bool closedOne_ = false;
  uint64_t acceptAgainAt_ = 0;
};

}  // namespace

int ServeTcp(const std::vector<std::unique_ptr<Line>>& lines, int listenFd, SimLog& log,
             const TcpBankOptions& options) {
  TcpBank bank(lines, listenFd, log, options);
  RunLoop(bank);
  return 0;
}
