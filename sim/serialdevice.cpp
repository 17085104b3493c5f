#include "sim/serialdevice.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

int ServeDevice(Modem& modem, const std::string& path, long speed, const DeviceLoop& loop) {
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

  uint64_t now = loop.clockNs();
  modem.BeginSession(now);
  int shownOutputs = -1;
  int seenInputs = -1;
  std::string pending;   // bytes for the PC the device did not take yet
  int code = 0;
  while (!*loop.stop) {
    if (hasLines) {
      int out = NullModemOutputs(modem.Status());
      if (out != shownOutputs) {
        int set = out, clear = (TIOCM_DTR | TIOCM_RTS) & ~out;
        ioctl(fd, TIOCMBIS, &set);
        ioctl(fd, TIOCMBIC, &clear);
        shownOutputs = out;
      }
      int in = 0;
      if (ioctl(fd, TIOCMGET, &in) == 0) {
        in &= TIOCM_DSR | TIOCM_CD | TIOCM_CTS;
        if (in != seenInputs) {
          bool dtr, rts;
          NullModemInputs(in, &dtr, &rts);
          modem.SetLines(dtr, rts, false, now);
          seenInputs = in;
        }
      }
    }
    pollfd p{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
    // The control lines have no event of their own: read them at least every 5 ms.
    int timeout = pending.empty() ? modem.WaitMs(loop.clockNs(), 5) : 5;
    int r = loop.wait(&p, 1, timeout);
    now = loop.clockNs();
    modem.Advance(now);
    if (r < 0 && errno != EINTR) break;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      fprintf(stderr, "zarnsim: %s: the device went away\n", path.c_str());
      code = 1;
      break;
    }
    if (p.revents & POLLIN) {
      unsigned char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) modem.FromPC(buf[i], now);
    }
    if (pending.size() < 4096) pending += modem.TakeDue(now, 4096 - pending.size());
    if (!pending.empty()) {
      ssize_t n = write(fd, pending.data(), pending.size());
      if (n > 0) pending.erase(0, static_cast<size_t>(n));
    }
  }
  modem.EndSession(loop.clockNs());
  close(fd);
  return code;
}
