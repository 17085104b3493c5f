// A TCP server on 127.0.0.1 for the benchmarks: one connection taken, `data` sent, closed.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/sim/standalone.h"

// One connection on 127.0.0.1: `data` sent, then closed.
class Sender {
 public:
  explicit Sender(const std::string& data) {
    fd_ = LoopbackSocket(SOCK_STREAM, &port_);
    listen(fd_, 1);
    thread_ = std::thread([this, data] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      for (size_t done = 0; done < data.size();) {
        ssize_t n = send(c, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(c);
    });
  }
  ~Sender() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};
