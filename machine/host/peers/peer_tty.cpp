// A port wired to a serial device of the host (a tty): non-blocking and raw, with the UART's
// line settings, DTR/RTS and break carried over, and the device's modem lines read back.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <deque>

#include "machine/host/peers/outqueue.h"
#include "machine/host/peers/wiring.h"

namespace {

constexpr uint8_t kParity = 0x04, kFraming = 0x08, kBreak = 0x10;

struct Speed {
  uint32_t bps;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},     {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},   {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The standard speed nearest to 115200 / divisor.
speed_t SpeedFor(uint32_t divisor) {
  uint32_t bps = 115200 / divisor;
  const Speed* best = &kSpeeds[0];
  for (const Speed& s : kSpeeds) {
    uint32_t d = s.bps > bps ? s.bps - bps : bps - s.bps;
    uint32_t bestD = best->bps > bps ? best->bps - bps : bps - best->bps;
    if (d < bestD) best = &s;
  }
  return best->code;
}

class TtyPeer : public SerialPeer {
 public:
  TtyPeer(int fd, bool isTty) : fd_(fd), isTty_(isTty) {
    if (isTty_ && tcgetattr(fd_, &original_) == 0) haveOriginal_ = true;
  }
  ~TtyPeer() override {
    if (haveOriginal_) {
      original_.c_cflag &= ~HUPCL;  // leaving must not hang up a call that outlives the program
      tcsetattr(fd_, TCSANOW, &original_);
    }
    close(fd_);
  }

  void FromPC(uint8_t byte, uint64_t) override {
    if (gone_) return;
    out_.Push(byte);
    Flush();
  }

  void ControlLines(bool dtr, bool rts, bool brk, uint64_t) override {
    if (!isTty_) return;
    if (modemLines_) {
      int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
      int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
      // A device without modem lines (a pseudo-terminal) refuses; then they are left alone.
      if ((on && ioctl(fd_, TIOCMBIS, &on) != 0) || (off && ioctl(fd_, TIOCMBIC, &off) != 0)) {
        modemLines_ = false;
      }
    }
    if (brk != breakOn_) {
      ioctl(fd_, brk ? TIOCSBRK : TIOCCBRK);
      breakOn_ = brk;
    }
  }

  void LineSettings(uint32_t divisor, uint8_t lcr, uint64_t) override {
    if (!isTty_) return;
    termios t;
    if (tcgetattr(fd_, &t) != 0) return;
    cfmakeraw(&t);
    t.c_iflag |= PARMRK;  // line errors come marked in the byte stream
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL);
    t.c_cflag |= CLOCAL | CREAD;
    static const tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[lcr & 3];
    if (lcr & 0x04) t.c_cflag |= CSTOPB;
    parity_ = lcr & 0x08;
    if (parity_) {
      t.c_cflag |= PARENB;
      t.c_iflag |= INPCK;
      if (!(lcr & 0x10)) t.c_cflag |= PARODD;  // odd, or mark with stick parity
      if (lcr & 0x20) t.c_cflag |= CMSPAR;
    }
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN while idle, 0 only at hang-up
    t.c_cc[VTIME] = 0;
    speed_t speed = SpeedFor(divisor);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd_, TCSANOW, &t);
  }

  bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t) override {
    if (in_.empty()) Fill();
    if (in_.empty()) return false;
    *byte = in_.front().byte;
    *lineErrors = in_.front().errors;
    in_.pop_front();
    return true;
  }

  uint8_t ModemStatus(uint64_t) override {
    if (gone_) return 0;
    int bits = 0;
    if (!isTty_ || !modemStatus_ || ioctl(fd_, TIOCMGET, &bits) != 0) {
      modemStatus_ = false;
      return 0x30;  // no modem lines to read: a cable that shows CTS and DSR
    }
    return uint8_t(((bits & TIOCM_CTS) ? 0x10 : 0) | ((bits & TIOCM_DSR) ? 0x20 : 0) |
                   ((bits & TIOCM_RNG) ? 0x40 : 0) | ((bits & TIOCM_CAR) ? 0x80 : 0));
  }

  void Advance(uint64_t) override {
    if (!out_.empty()) Flush();
  }

  int WaitHandle() const override { return gone_ || !in_.empty() ? -1 : fd_; }

  void Close(uint64_t) override {
    if (!gone_ && !out_.Drain(fd_, OutQueue::Kind::kFile)) Lost();
  }

 private:
  struct Received {
    uint8_t byte, errors;
  };

  void Flush() {
    if (!gone_ && !out_.Flush(fd_, OutQueue::Kind::kFile)) Lost();
  }

  void Fill() {
    if (gone_) return;
    uint8_t chunk[1024];
    ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) Decode(chunk[i]);
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Lost();  // end of input, or the other side hung up (EIO)
    }
  }

  // Undoes the marking of line errors: FF FF is a data FF, FF 00 00 a break, FF 00 x a bad x.
  void Decode(uint8_t b) {
    switch (mark_) {
      case 0:
        if (b == 0xFF) {
          mark_ = 1;
        } else {
          in_.push_back({b, 0});
        }
        break;
      case 1:
        mark_ = 0;
        if (b == 0xFF) {
          in_.push_back({0xFF, 0});
        } else if (b == 0x00) {
          mark_ = 2;
        } else {
          in_.push_back({0xFF, 0});
          Decode(b);
        }
        break;
      default:
        mark_ = 0;
        if (b == 0) {
          in_.push_back({0, kBreak});
        } else {
          in_.push_back({b, uint8_t(parity_ ? kParity : kFraming)});
        }
        break;
    }
  }

  void Lost() {
    gone_ = true;
    out_.Clear();
  }

  int fd_;
  bool isTty_;
  termios original_{};
  bool haveOriginal_ = false;
  bool modemLines_ = true;
  bool modemStatus_ = true;
  bool breakOn_ = false;
  bool parity_ = false;
  bool gone_ = false;
  int mark_ = 0;
  std::deque<Received> in_;
  OutQueue out_;
};

}  // namespace

std::unique_ptr<SerialPeer> MakeDevicePeer(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = strerror(errno);
    return nullptr;
  }
  if (error) error->clear();
  return std::make_unique<TtyPeer>(fd, isatty(fd));
}
