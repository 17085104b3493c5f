#include "machine/host/peers/outqueue.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool OutQueue::Flush(int fd, Kind kind) {
  while (!bytes_.empty()) {
    uint8_t chunk[512];
    size_t n = 0;
    for (auto it = bytes_.begin(); it != bytes_.end() && n < sizeof chunk; ++it) chunk[n++] = *it;
    ssize_t sent = kind == Kind::kSocket ? send(fd, chunk, n, MSG_NOSIGNAL) : write(fd, chunk, n);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    bytes_.erase(bytes_.begin(), bytes_.begin() + sent);
  }
  return true;
}

bool OutQueue::Drain(int fd, Kind kind) {
  for (int tries = 0; !bytes_.empty() && tries < 20; ++tries) {
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 50);
    if (!Flush(fd, kind)) return false;
  }
  return true;
}
