// A port wired to a TCP peer: raw bytes both ways, non-blocking.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "machine/host/board/hostcore.h"
#include "machine/host/peers/outqueue.h"
#include "machine/host/peers/wiring.h"

namespace {

class TcpPeer : public SerialPeer {
 public:
  explicit TcpPeer(int fd) : fd_(fd) {}
  ~TcpPeer() override {
    if (fd_ >= 0) close(fd_);
  }

  void FromPC(uint8_t byte, uint64_t) override {
    if (fd_ < 0) return;
    out_.Push(byte);
    Flush();
  }
  void ControlLines(bool, bool, bool, uint64_t) override {}
  bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t) override {
    if (in_.empty()) Fill();
    if (in_.empty()) return false;
    *byte = in_.front();
    *lineErrors = 0;
    in_.pop_front();
    return true;
  }
  // A connected line shows CTS and DSR; a raw TCP stream carries no modem lines.
  uint8_t ModemStatus(uint64_t) override { return fd_ >= 0 ? 0x30 : 0; }
  void Advance(uint64_t) override {
    if (!out_.empty()) Flush();
  }
  // Bytes already taken in need no waiting for.
  int WaitHandle() const override { return in_.empty() ? fd_ : -1; }
  void Close(uint64_t) override {
    if (fd_ >= 0 && !out_.Drain(fd_, OutQueue::Kind::kSocket)) Lost();
  }

 private:
  void Flush() {
    if (fd_ >= 0 && !out_.Flush(fd_, OutQueue::Kind::kSocket)) Lost();
  }
  void Fill() {
    if (fd_ < 0) return;
    uint8_t chunk[4096];
    ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
      in_.insert(in_.end(), chunk, chunk + got);
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Lost();
    }
  }
  // The connection is gone: nothing more arrives, bytes sent are lost.
  void Lost() {
    close(fd_);
    fd_ = -1;
    out_.Clear();
  }

  int fd_;
  std::deque<uint8_t> in_;
  OutQueue out_;
};

// How long the machine waits at start for a TCP peer to accept, over all its addresses.
constexpr int kConnectTimeoutMs = 3000;

// Connects `fd` (non-blocking) to `a` by `deadline`; 0, or the errno of the failure (ETIMEDOUT).
int ConnectBy(int fd, const addrinfo* a, uint64_t deadline) {
  if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  for (;;) {
    uint64_t now = HostWallNs();
    if (now >= deadline) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, int((deadline - now + 999999) / 1000000));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0) break;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int Connect(const std::string& host, uint16_t port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    *error = gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  *error = "no address";
  const uint64_t deadline = HostWallNs() + uint64_t(kConnectTimeoutMs) * 1000000;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int failed = ConnectBy(fd, a, deadline);
    if (failed == 0) break;
    *error = failed == ETIMEDOUT ? "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s"
                                 : std::string(strerror(failed));
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  error->clear();
  return fd;
}

}  // namespace

std::unique_ptr<SerialPeer> MakeTcpPeer(const std::string& host, uint16_t port, std::string* error) {
  std::string why;
  int fd = Connect(host, port, &why);
  if (error) *error = why;
  return std::make_unique<TcpPeer>(fd);
}
