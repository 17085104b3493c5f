// Output that gives way to a user break: a blocked write would never see the break's signal.
#include "machine/host/console/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "machine/host/board/hostcore.h"

namespace {
constexpr int kLookMs = 100;      // how long a wait for room lasts before the break is looked at
constexpr size_t kChunk = 512;    // written at once once there is room, so that a write never blocks long
}  // namespace

bool WriteOut(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, kLookMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      if (HostBreaking()) return false;
      continue;
    }
    if (p.revents & (POLLERR | POLLNVAL)) return false;
    size_t chunk = size - done < kChunk ? size - done : kChunk;
    ssize_t n = write(fd, data + done, chunk);
    if (n < 0 && errno == EINTR) {
      if (HostBreaking()) return false;
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
