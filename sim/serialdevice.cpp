#include "sim/serialdevice.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "sim/serveloop.h"

namespace {

speed_t SpeedCode(long speed) {
  static const struct { long bps; speed_t code; } table[] = {
      {300, B300}, {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600},
      {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  for (const auto& t : table) if (t.bps == speed) return t.code;
  return B0;
}

}  // namespace

bool SpeedSupported(long bps) { return SpeedCode(bps) != B0; }

int NullModemOutputs(uint8_t modemStatus) {
  int lines = 0;
  if (modemStatus & 0x80) lines |= TIOCM_DTR;   // carrier
  if (modemStatus & 0x10) lines |= TIOCM_RTS;   // clear to send: powered
  return lines;
}

void NullModemInputs(int lines, bool* pcDtr, bool* pcRts) {
  *pcDtr = (lines & (TIOCM_DSR | TIOCM_CD)) != 0;
  *pcRts = (lines & TIOCM_CTS) != 0;
}

namespace {

// The control lines have no event of their own: they are read at least this often.
constexpr int kLinesLookMs = 5;
constexpr size_t kMaxPending = 4096;

class DeviceLine : public Served {
 public:
  DeviceLine(Line& line, int fd, bool hasLines) : line_(line), fd_(fd), hasLines_(hasLines) {}
  int code() const { return code_; }

  void Fill(std::vector<pollfd>* fds, int* timeoutMs, uint64_t now) override {
    if (hasLines_) ShowAndReadLines(now);
    fds->push_back({fd_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0});
    *timeoutMs = pending_.empty() ? line_.WaitMs(now, kLinesLookMs) : kLinesLookMs;
    line_.AddPollFds(fds, timeoutMs);
  }

  bool Handle(const std::vector<pollfd>& fds, bool pollFailed, uint64_t now) override {
    Modem& modem = line_.modem();
    short ev = fds[0].revents;
    if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
      code_ = 1;
      return false;
    }
    if (ev & POLLIN) {
      unsigned char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) modem.FromPC(buf[i], now);
    }
    line_.Dispatch(fds, 1, pollFailed);
    modem.Advance(now);
    if (pending_.size() < kMaxPending) pending_ += modem.TakeDue(now, kMaxPending - pending_.size());
    if (!pending_.empty()) {
      ssize_t n = write(fd_, pending_.data(), pending_.size());
      if (n > 0) pending_.erase(0, static_cast<size_t>(n));
    }
    return true;
  }

 private:
  void ShowAndReadLines(uint64_t now) {
    Modem& modem = line_.modem();
    int out = NullModemOutputs(modem.Status());
    if (out != shownOutputs_) {
      int set = out, clear = (TIOCM_DTR | TIOCM_RTS) & ~out;
      ioctl(fd_, TIOCMBIS, &set);
      ioctl(fd_, TIOCMBIC, &clear);
      shownOutputs_ = out;
    }
    int in = 0;
    if (ioctl(fd_, TIOCMGET, &in) == 0) {
      in &= TIOCM_DSR | TIOCM_CD | TIOCM_CTS;
      if (in != seenInputs_) {
        bool dtr, rts;
        NullModemInputs(in, &dtr, &rts);
        modem.SetLines(dtr, rts, false, now);
        seenInputs_ = in;
      }
    }
  }

  Line& line_;
  int fd_;
  bool hasLines_;
  int shownOutputs_ = -1;
  int seenInputs_ = -1;
  std::string pending_;   // bytes for the PC the device did not take yet
  int code_ = 0;
};

}  // namespace

int ServeDevice(Line& line, const std::string& path, long speed) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) {
    fprintf(stderr, "zarnsim: %s: %s\n", path.c_str(), strerror(errno));
    if (fd >= 0) close(fd);
    return 1;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | CREAD | CLOCAL;   // the control lines are read, never obeyed
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (speed) {
    speed_t code = SpeedCode(speed);
    if (code == B0) {
      fprintf(stderr, "zarnsim: speed %ld not supported\n", speed);
      close(fd);
      return 2;
    }
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    fprintf(stderr, "zarnsim: %s: %s\n", path.c_str(), strerror(errno));
    close(fd);
    return 1;
  }
  int lines = 0;
  bool hasLines = ioctl(fd, TIOCMGET, &lines) == 0;
  printf("device %s%s\n", path.c_str(), hasLines ? "" : " (no control lines)");
  fflush(stdout);

  line.Begin(LoopClockNs());
  int code = 0;
  {
    DeviceLine served(line, fd, hasLines);
    RunLoop(served);
    code = served.code();
    if (code) fprintf(stderr, "zarnsim: %s: the device went away\n", path.c_str());
  }
  line.Stop(LoopClockNs());
  close(fd);
  return code;
}
