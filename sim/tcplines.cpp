#include "sim/tcplines.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/dosboxwire.h"
#include "sim/peeruser.h"
#include "sim/serveloop.h"
#include "sim/statefile.h"

namespace {

// A poll may wait this long at most while a connection is open: the modem's own timers (a
// dial's answer, a DTR drop's detect time, an escape's guard time) have no descriptor.
constexpr int kHeldWaitMs = 5;
constexpr int kIdleWaitMs = 50;
// What waits for a caller's socket to take it; while this much does, the modem keeps the rest
// (its queue is the line's buffer), so that a caller that reads nothing holds nothing else.
constexpr size_t kMaxPending = 4096;
constexpr uint64_t kAcceptPauseNs = 100000000;

void NoWait(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

class TcpBank : public Served {
 public:
  TcpBank(const Scenario& scenario, int listenFd, SimLog& log, const TcpBankOptions& options)
      : scenario_(scenario), listen_(listenFd), log_(log), options_(options), lineTaken_(options.lines) {
    NoWait(listen_);
    LoadLeftCalls();
  }
  ~TcpBank() override {
    uint64_t now = LoopClockNs();
    for (auto& c : conns_) {
      if (c->fd >= 0) Drop(*c, now, "the simulator stopped");
    }
    SaveLeftCalls(now);
    for (auto& p : left_) p.line->Stop(now);
  }

  void Fill(std::vector<pollfd>* fds, int* timeoutMs, uint64_t now) override {
    // While no descriptor can be had for a caller, the waiting caller is left in the queue.
    fds->push_back({now >= acceptAgainAt_ ? listen_ : -1, POLLIN, 0});
    *timeoutMs = left_.empty() ? kIdleWaitMs : kHeldWaitMs;
    for (auto& cp : conns_) {
      Conn& c = *cp;
      c.at = static_cast<int>(fds->size());
      fds->push_back({c.fd, static_cast<short>(POLLIN | (c.pending.empty() ? 0 : POLLOUT)), 0});
      // The modem's next byte is waited for only while the socket's side has room for it;
      // else the socket's POLLOUT wakes the loop (an overdue byte would have it spin).
      *timeoutMs = std::min(*timeoutMs, c.pending.size() < kMaxPending ? c.line->WaitMs(now, kHeldWaitMs)
                                                                       : kHeldWaitMs);
      c.ipFirst = fds->size();
      c.line->AddPollFds(fds, timeoutMs);
    }
  }

  bool Handle(const std::vector<pollfd>& fds, bool pollFailed, uint64_t now) override {
    // Connections that closed are handled before new ones are taken, so that a program that
    // ends just before the next starts leaves its call to it.
    for (auto& c : conns_) {
      if (c->at >= 0 && (fds[static_cast<size_t>(c->at)].revents & (POLLIN | POLLHUP | POLLERR))) Read(*c, now);
    }
    if (fds[0].revents & POLLIN) Accept(now);
    for (auto& c : conns_) {
      if (c->fd < 0) continue;
      if (c->at >= 0) c->line->Dispatch(fds, c->ipFirst, pollFailed);
      c->line->modem().Advance(now);
      FreeLineAfterCall(&c->lineNo, *c->line, now);
      if (c->fd >= 0) Write(*c, now);
    }
    conns_.erase(std::remove_if(conns_.begin(), conns_.end(), [](const auto& c) { return c->fd < 0; }),
                 conns_.end());
    for (auto& p : left_) {
      p.line->modem().Advance(now);
      if (now >= p.until) p.line->modem().DropCall(now, "its caller did not come back");
      FreeLineAfterCall(&p.lineNo, *p.line, now);
    }
    left_.erase(std::remove_if(left_.begin(), left_.end(), [](const LeftCall& p) { return p.lineNo == 0; }),
                left_.end());
    return !(options_.once && closedOne_ && conns_.empty());
  }

 private:
  struct Conn {
    int fd = -1;
    uint64_t id = 0;
    long user = -1;        // the caller's user on this machine, -1 not known
    uint32_t address = 0;  // the caller's address (network order): another machine's callers
    size_t lineNo = 0;     // the bank's line its call holds, 0 none
    std::unique_ptr<Line> line;
    DosboxDecoder decoder;
    std::string pending;   // for the caller, not yet taken by its socket
    int at = -1;           // its entry in the poll set, -1 none this wait
    size_t ipFirst = 0;    // the line's IP side's first entry
  };
  // A call whose connection went away, waiting for that user's next connection.
  struct LeftCall {
    std::unique_ptr<Line> line;
    long user = -1;
    size_t lineNo = 0;
    uint64_t until = 0;
  };

  // Takes the first free line for a call; 0 when every line is in a call.
  size_t TakeLine() {
    for (size_t k = 0; k < lineTaken_.size(); ++k) {
      if (!lineTaken_[k]) {
        lineTaken_[k] = true;
        return k + 1;
      }
    }
    return 0;
  }

  void FreeLineAfterCall(size_t* lineNo, Line& line, uint64_t now) {
    if (!*lineNo || line.modem().callUp()) return;
    lineTaken_[*lineNo - 1] = false;
    line.log().Line(now, "line " + std::to_string(*lineNo) + " free");
    *lineNo = 0;
  }

  // The lines in calls of the caller of `c`: a user of this machine by its user (its calls left
  // up among them), a caller from another machine by its address.
  size_t LinesHeldBy(const Conn& c) const {
    size_t n = 0;
    for (const auto& o : conns_) {
      if (o->lineNo && o->user == c.user && (c.user >= 0 || o->address == c.address)) ++n;
    }
    for (const auto& p : left_) {
      if (c.user >= 0 && p.user == c.user) ++n;
    }
    return n;
  }

  // A dial answered takes a line for the connection's call, if one is free and its caller holds
  // fewer than its share: a caller that dials every line and idles leaves the others theirs.
  void GateCalls(Conn* c) {
    c->line->modem().SetCallGate([this, c](uint64_t now) {
      const size_t held = LinesHeldBy(*c);
      const bool anyFree = std::find(lineTaken_.begin(), lineTaken_.end(), false) != lineTaken_.end();
      if (anyFree && held >= userLines_) {
        c->line->log().Line(now, "the caller holds " + std::to_string(held) + " of the " +
                                     std::to_string(lineTaken_.size()) + " lines in calls, as many as one " +
                                     (c->user >= 0 ? "user" : "machine") + " may: the dial is busy (" +
                                     std::to_string(++userBusy_) + " such dials so far)");
        return false;
      }
      c->lineNo = TakeLine();
      if (c->lineNo) {
        c->line->log().Line(now, "line " + std::to_string(c->lineNo) + " of " +
                                               std::to_string(lineTaken_.size()) + " taken for the call");
      } else {
        c->line->log().Line(now, "all " + std::to_string(lineTaken_.size()) + " lines in calls");
      }
      return c->lineNo != 0;
    });
  }

  LineConfig ConfigFor(const std::string& tag) const {
    LineConfig config = options_.line;
    config.logFile = &log_;
    config.tag = tag;
    config.statePath.clear();
    return config;
  }

  // One caller a wake: the oldest waiting came before the wait ended, so a call whose caller
  // left before it came is already waiting for it (a later caller waits for the next wake).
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
    // Connections closed in this wake are still listed (until its end) but hold nothing.
    const size_t open = static_cast<size_t>(
        std::count_if(conns_.begin(), conns_.end(), [](const auto& o) { return o->fd >= 0; }));
    if (open >= options_.connections) {
      return Refuse(fd, now, "all " + std::to_string(options_.connections) + " connections in use");
    }
    auto c = std::make_unique<Conn>();
    c->user = PeerUser(fd);
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0) c->address = peer.sin_addr.s_addr;
    // No one user holds more than half the connections: the others always find room.
    const size_t mine = static_cast<size_t>(std::count_if(
        conns_.begin(), conns_.end(), [&](const auto& o) { return o->fd >= 0 && o->user == c->user; }));
    if (mine >= options_.connections / 2) {
      return Refuse(fd, now, "all " + std::to_string(options_.connections / 2) + " connections one user may hold in use");
    }
    c->fd = fd;
    c->id = ++connections_;
    const std::string tag = "conn" + std::to_string(c->id);
    auto left = std::find_if(left_.begin(), left_.end(),
                             [&](const LeftCall& p) { return p.user >= 0 && p.user == c->user; });
    if (left != left_.end()) {
      c->line = std::move(left->line);
      c->lineNo = left->lineNo;
      left_.erase(left);
      c->line->log().Share(log_, tag);
      c->line->log().Line(now, "connection of user " + std::to_string(c->user) + ": takes up its call on line " +
                                   std::to_string(c->lineNo));
    } else {
      c->line = std::make_unique<Line>(scenario_, ConfigFor(tag));
      c->line->log().Line(now, c->user >= 0 ? "connection of user " + std::to_string(c->user)
                                            : std::string("connection from another machine"));
      // A scenario whose modem starts in a call needs a line at once.
      if (c->line->modem().callUp() && !(c->lineNo = TakeLine())) {
        return Refuse(fd, now, "all " + std::to_string(lineTaken_.size()) + " lines busy");
      }
    }
    GateCalls(c.get());
    Line& line = *c->line;
    line.Begin(now);
    if (options_.dosbox) {
      bool on = line.modem().Status() & 0x30;
      c->pending = DosboxLineState(on, on);
    }
    conns_.push_back(std::move(c));
  }

  void Refuse(int fd, uint64_t now, const std::string& why) {
    const std::string text = why + "\r\n";
    ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    (void)n;
    close(fd);
    log_.Line(now, "connection refused: " + why + " (" + std::to_string(++refused_) + " refused so far)");
  }

  void Read(Conn& c, uint64_t now) {
    Modem& modem = c.line->modem();
    unsigned char buf[4096];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return Drop(c, now, "the PC's connection closed");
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

  void Write(Conn& c, uint64_t now) {
    Modem& modem = c.line->modem();
    if (c.pending.size() < kMaxPending) {
      std::string out = modem.TakeDue(now, kMaxPending - c.pending.size());
      c.pending += options_.dosbox ? DosboxEncodeData(out) : out;
    }
    if (c.pending.empty()) return;
    ssize_t n = send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.pending.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      Drop(c, now, "the PC's connection closed");
    }
  }

  // The connection is gone: its modem with it, unless it leaves a call up, which then waits for
  // the same user's next connection (a caller that cannot be told apart gets its call hung up).
  void Drop(Conn& c, uint64_t now, const std::string& why) {
    close(c.fd);
    c.fd = -1;
    closedOne_ = true;
    Line& line = *c.line;
    line.End(now, why);
    Modem& modem = line.modem();
    if (modem.mode() == Modem::Mode::kDialling) modem.DropCall(now, "its caller is gone");
    if (modem.callUp() && c.user < 0) modem.DropCall(now, "its caller is gone and could not come back");
    FreeLineAfterCall(&c.lineNo, line, now);
    if (!c.lineNo) return;
    // One call waits for a user at most: an older one is hung up.
    for (auto& p : left_) {
      if (p.user == c.user) p.line->modem().DropCall(now, "its caller left another call up");
    }
    modem.SetCallGate([](uint64_t) { return false; });
    line.log().Line(now, "call left up on line " + std::to_string(c.lineNo) + ": kept for user " +
                             std::to_string(c.user) + "'s next connection, " +
                             std::to_string(kLeftCallWaitNs / 1000000000) + " s at most");
    left_.push_back(LeftCall{std::move(c.line), c.user, c.lineNo, now + kLeftCallWaitNs});
    c.lineNo = 0;
  }

  std::string StatePath(size_t lineNo) const {
    return options_.stateDir + "/zarnsim.line" + std::to_string(lineNo) + ".state";
  }

  // With a state folder, the calls left up are kept there when the program stops, each in the
  // file of its line with the user it waits for, and wait again for that user at the next start.
  void SaveLeftCalls(uint64_t now) {
    if (options_.stateDir.empty()) return;
    for (size_t k = 1; k <= lineTaken_.size(); ++k) {
      auto left = std::find_if(left_.begin(), left_.end(), [&](const LeftCall& p) { return p.lineNo == k; });
      const bool waiting = left != left_.end() && left->line->modem().callUp();
      const std::string text = waiting ? left->line->modem().SaveState() + "user=" + std::to_string(left->user) + "\n"
                                       : std::string("mode=idle\n");
      std::string fault;
      if (!WriteStateFile(StatePath(k), text, &fault)) StateFault("cannot write state file " + StatePath(k) + ": " + fault, now);
    }
  }

  // A state file that cannot be read or written is said in the log and on standard error; the
  // bank goes on serving.
  void StateFault(const std::string& fault, uint64_t now) {
    log_.Line(now, fault);
    fprintf(stderr, "zarnsim: %s\n", fault.c_str());
  }

  void LoadLeftCalls() {
    if (options_.stateDir.empty()) return;
    for (size_t k = 1; k <= lineTaken_.size(); ++k) {
      std::string state, fault;
      if (!ReadStateFile(StatePath(k), &state, &fault)) {
        StateFault("cannot read state file " + StatePath(k) + ": " + fault + "; the line starts afresh", 0);
        continue;
      }
      size_t at = state.find("\nuser=");
      if (at == std::string::npos) continue;   // no call, or nobody to wait for
      // A user's number as written, or the call waits for nobody: a number read out of
      // anything else would hand the call to some user (root, for a text read as 0).
      const std::string digits = state.substr(at + 6, state.find('\n', at + 6) - at - 6);
      const bool number = !digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos;
      const long user = number ? atol(digits.c_str()) : -1;
      if (user < 0 || user > 4294967294L) {
        StateFault("cannot read state file " + StatePath(k) + ": its user is not a user's number; the line starts afresh",
                   0);
        continue;
      }
      auto line = std::make_unique<Line>(scenario_, ConfigFor("line" + std::to_string(k)));
      line->modem().LoadState(state, 0);
      if (!line->modem().callUp()) continue;
      line->modem().SetCallGate([](uint64_t) { return false; });
      lineTaken_[k - 1] = true;
      left_.push_back(LeftCall{std::move(line), user, k, kLeftCallWaitNs});
    }
  }

  const Scenario& scenario_;
  int listen_;
  SimLog& log_;
  TcpBankOptions options_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<LeftCall> left_;
  std::vector<bool> lineTaken_;
  const size_t userLines_ = LineBoundPerUser(options_.lines, scenario_.linesPerUser);
  uint64_t connections_ = 0, refused_ = 0, userBusy_ = 0;
  bool closedOne_ = false;
  uint64_t acceptAgainAt_ = 0;
};

}  // namespace

size_t ConnectionBound(size_t lines) { return 4 * lines + 64; }

size_t LineBoundPerUser(size_t lines, size_t perUser) {
  return std::min(lines, perUser ? perUser : std::max<size_t>(1, lines / 2));
}

int ServeTcp(const Scenario& scenario, int listenFd, SimLog& log, const TcpBankOptions& options) {
  TcpBank bank(scenario, listenFd, log, options);
  RunLoop(bank);
  return 0;
}
