// Faults of the line: a far end that sends without pause at the top speed, one that never stops
// sending, a TCP peer that closes mid-dialogue and a serial device that disappears. Each run
// ends with its documented messages and exit code, and the receive ring loses bytes only while
// it is full. Built twice: with the dialer (LINE_FAULTS_DIALER) and with cuelga.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/host/host.h"
#include "machine/host/console/screen.h"
#include "machine/host/peers/wiring.h"
#include "machine/machine.h"
#include "serial/cominternal.h"
#include "serial/comport.h"
#include "tests/programs/dialogue.h"

namespace {

// ---- What the program echoed in the modem pane --------------------------------------------------
// Every character the program writes while the modem pane is the window.
std::vector<uint8_t> echoed;
void SeeConsoleWrite(uint8_t c) {
  const ScreenState& s = Screen();
  if (s.left == 1 && s.top == 1 && s.right == 80 && s.bottom == 10) echoed.push_back(c);
}

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kSecond = 1000 * kMs;

// ---- The far end's stream ---------------------------------------------------------------------
// A de Bruijn sequence of order 2 over 128 symbols, sent as the bytes 0x80 to 0xFF (no text the
// programs wait for has one) and repeated: each pair of bytes occurs once in a period, so that
// a few bytes in a row tell where in the stream they stand.
constexpr int kSymbols = 128;
constexpr uint8_t kStreamBase = 0x80;

struct Stream {
  std::vector<uint8_t> seq;

  Stream() {
    int a[3] = {0, 0, 0};
    Extend(1, 1, a);
  }
  // The usual construction from Lyndon words.
  void Extend(int t, int p, int* a) {
    if (t > 2) {
      if (2 % p == 0)
        for (int j = 1; j <= p; ++j) seq.push_back(uint8_t(kStreamBase + a[j]));
      return;
    }
    a[t] = a[t - p];
    Extend(t + 1, p, a);
    for (int j = a[t - p] + 1; j < kSymbols; ++j) {
      a[t] = j;
      Extend(t + 1, t, a);
    }
  }
  uint8_t at(uint64_t position) const { return seq[position % seq.size()]; }
};

const Stream& TheStream() {
  static const Stream s;
  return s;
}

struct EchoCheck {
  size_t losses = 0;  // places where received bytes were lost
  size_t taken = 0;   // bytes of what the line delivered, up to the last one echoed
};

// Lays the echo over what the line delivered to the UART. Fails the test where the echo is not
// what was delivered in order, or where bytes were lost that a full ring does not explain: a full
// ring holds the 255 bytes delivered just before the loss, all of them echoed later.
EchoCheck CheckEcho(const std::string& delivered) {
  EchoCheck r;
  size_t i = 0, run = 0;  // run: bytes taken in since the last loss
  for (size_t k = 0; k < echoed.size();) {
    if (i < delivered.size() && uint8_t(delivered[i]) == echoed[k]) {
      ++i, ++k, ++run;
      continue;
    }
    // Lost from delivered[i] on: where does the echo go on?
    const size_t m = std::min<size_t>(3, echoed.size() - k);
    size_t j = i + 1;
    while (j + m <= delivered.size() && !std::equal(echoed.begin() + k, echoed.begin() + k + m,
                                                     delivered.begin() + j, [](uint8_t e, char d) { return e == uint8_t(d); }))
      ++j;
    if (j + m > delivered.size()) {
      ADD_FAILURE() << "echo byte " << k << " is nothing the line delivered after byte " << i << ": corrupt";
      break;
    }
    if (run < kRxRingSize - 1)
      ADD_FAILURE() << "bytes " << i << " to " << j - 1 << " lost after only " << run
                    << " bytes taken in: the ring was not full";
    ++r.losses;
    run = 0;
    i = j;
  }
  r.taken = i;
  return r;
}

// ---- A modem with a far end that floods the line (machine time) -----------------------------
// Just enough modem for these dialogues. In command mode "at d..." is answered with CONNECT at
// 38400 bit/s and the call is up in data mode, any other "at..." line with OK. In data mode the
// far end sends its stream at the line's full speed, `length` bytes or without end (0); "+++"
// and a second of silence from the PC give OK and command mode, where the stream stops.
class FloodingModem : public SerialPeer {
 public:
  FloodingModem(bool callUp, uint64_t length, uint64_t breakAt) : data_(callUp), length_(length), breakAt_(breakAt) {}
  uint64_t sent() const { return sent_; }
  const std::string& delivered() const { return delivered_; }  // every byte given to the UART
  size_t streamEnd() const { return streamEnd_; }  // delivered bytes when the stream's last one went

  void FromPC(uint8_t b, uint64_t now) override {
    if (data_) {
      streaming_ = true;  // a call found up: the far end answers the PC's first byte
      plus_ = b == '+' ? plus_ + 1 : 0;
      lastFromPc_ = now;
      return;
    }
    if (b != '\r') {
      line_ += char(b);
      return;
    }
    const std::string line = line_;
    line_.clear();
    if (line.rfind("at d", 0) == 0) {
      Say("\r\nCONNECT 38400\r\n");
      data_ = streaming_ = true;
    } else if (line.rfind("at", 0) == 0) {
      Say("\r\nOK\r\n");
    }
  }
  void ControlLines(bool, bool, bool, uint64_t) override {}
  bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t) override {
    *lineErrors = 0;
    if (!say_.empty()) {
      *byte = uint8_t(say_.front());
      say_.erase(0, 1);
    } else if (data_ && streaming_ && (length_ == 0 || sent_ < length_)) {
      *byte = TheStream().at(sent_++);
      streamEnd_ = delivered_.size() + 1;
    } else {
      return false;
    }
    delivered_ += char(*byte);
    return true;
  }
  uint8_t ModemStatus(uint64_t) override { return data_ ? 0xB0 : 0x30; }
  void Advance(uint64_t now) override {
    if (data_ && plus_ == 3 && now - lastFromPc_ >= kSecond) {
      plus_ = 0;
      data_ = streaming_ = false;
      Say("\r\nOK\r\n");
    }
    // The user's Ctrl-Break, or the harness's bound on a run that would never end.
    if ((breakAt_ != 0 && now >= breakAt_) || now >= kMachineLimit) HostRequestBreak();
  }

 private:
  static constexpr uint64_t kMachineLimit = 600 * kSecond;
  void Say(const std::string& text) { say_ += text; }
  bool data_;
  bool streaming_ = false;
  uint64_t length_, breakAt_;
  uint64_t sent_ = 0;
  std::string delivered_;
  size_t streamEnd_ = 0;
  int plus_ = 0;
  uint64_t lastFromPc_ = 0;
  std::string line_, say_;
};

// ---- The far end of a real line (wall clock) ----------------------------------------------------
// A thread on a TCP connection or a pseudo-terminal's master: answers each command line by the
// script, step after step, and closes its end once the program answers the last step.
struct Step {
  const char* command;  // how the line begins
  const char* reply;
};

class FarEnd {
 public:
  FarEnd(int fd, bool listening, std::vector<Step> steps)
      : fd_(fd), listening_(listening), steps_(std::move(steps)), thread_([this] { Run(); }) {}
  ~FarEnd() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool closed() const { return closed_; }

 private:
  bool Wait(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void Run() {
    if (listening_) {
      if (!Wait(fd_)) return;
      int connection = accept(fd_, nullptr, nullptr);
      close(fd_);
      fd_ = connection;
    }
    std::string line;
    size_t next = 0;
    while (next < steps_.size() && Wait(fd_)) {
      char chunk[256];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n && next < steps_.size(); ++i) {
        if (chunk[i] != '\r') {
          line += chunk[i];
          continue;
        }
        if (line.rfind(steps_[next].command, 0) == 0) {
          const std::string reply = steps_[next++].reply;
          if (write(fd_, reply.data(), reply.size()) != ssize_t(reply.size())) return;
        }
        line.clear();
      }
    }
    if (next < steps_.size()) return;  // stopped, or the line went away first
    // The program sends its next command (or carriage return) once it has taken the reply in: a
    // pseudo-terminal's end closed before then would throw the reply away.
    if (!Wait(fd_)) return;
    close(fd_);
    fd_ = -1;
    closed_ = true;
  }

  int fd_;
  bool listening_;
  std::vector<Step> steps_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

// Ends a wall-clock run that would otherwise never end, as the user's Ctrl-Break would.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            HostRequestBreak();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

int ListenOnLoopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    ADD_FAILURE() << "no socket on the loopback";
  *port = ntohs(a.sin_port);
  return fd;
}

// ---- The run ---------------------------------------------------------------------------------

struct Expected {
  int exitCode;
  std::vector<std::string> lines;   // in this order ("R ": on red)
  std::vector<std::string> absent;  // lines that must not appear
};

// `modemStatus` receives the UART's modem-status inputs as the program ended.
Outcome RunOnTheLine(const HostOptions& options, SerialPeer* peer, const char* settingsFile,
                     const std::string& settings, uint64_t keyAt, uint8_t* modemStatus = nullptr) {
  TempDir dir;
  for (const char* p : {"termin.com", "slipper.exe", "cslipper.exe"})
    std::filesystem::copy_file(std::filesystem::path(ZARN_STANDINS_DIR) / p, dir.path() / p);
  dir.Write(settingsFile, settings);
  HostReset(options);
  HostAttachPeer(1, peer);
  if (keyAt != 0) HostQueueKey(' ', keyAt);
  echoed.clear();
  HostOnConsoleWrite(SeeConsoleWrite);
  Outcome o{};
  o.exitCode = HostRun(ProgramMain);
  if (modemStatus) *modemStatus = HostUart(1).msr & 0xF0;
  HostAttachPeer(1, nullptr);
  o.lines = HostConsoleLines();
  EXPECT_LT(uint16_t(ComRxIn[0]), kRxRingSize);
  EXPECT_LT(uint16_t(ComRxOut[0]), kRxRingSize);
  return o;
}

void ExpectOutcome(const Outcome& o, const Expected& e) {
  EXPECT_EQ(o.exitCode, e.exitCode);
  ExpectLinesInOrder(o, e.lines);
  for (const std::string& a : e.absent) {
    const bool red = a.rfind("R ", 0) == 0;
    EXPECT_FALSE(LogHas(o, red ? a.substr(2) : a)) << a;
  }
}

struct FloodCase {
  const char* what;
  bool callUp;          // the call is up when the program starts
  uint64_t length;      // bytes of the stream, 0 without end
  uint64_t keyAt;       // a key pressed then (0 none)
  uint64_t breakAt;     // a Ctrl-Break then (0 none)
  bool lossExpected;    // the program pauses while the stream flows: the ring must fill
  bool wholeStream;     // the stream ends, and all that reached the ring is echoed
  Expected expected;
};

void CheckFlood(const char* settingsFile, const std::string& settings, const FloodCase& c) {
  SCOPED_TRACE(c.what);
  FloodingModem modem(c.callUp, c.length, c.breakAt);
  const Outcome o = RunOnTheLine(HostOptions(), &modem, settingsFile, settings, c.keyAt);
  ExpectOutcome(o, c.expected);
  const EchoCheck e = CheckEcho(modem.delivered());
  EXPECT_EQ(e.losses > 0, c.lossExpected) << e.losses << " places with bytes lost";
  if (c.wholeStream) {
    EXPECT_EQ(modem.sent(), c.length);
    EXPECT_GE(e.taken, modem.streamEnd()) << "the end of the stream was not echoed";
  }
}

enum class Line { kTcp, kTcpNobody, kPty };

struct LineCase {
  const char* what;
  Line line;
  std::vector<Step> steps;
  Expected expected;
};

void CheckLine(const char* settingsFile, const std::string& settings, const LineCase& c) {
  SCOPED_TRACE(c.what);
  HostOptions options;
  options.wallClock = true;
  options.timeoutMs = 20;
  std::unique_ptr<FarEnd> far;
  std::unique_ptr<SerialPeer> peer;
  if (c.line == Line::kPty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string error;
    peer = MakeDevicePeer(ptsname(master), &error);
    ASSERT_TRUE(peer) << error;
    far = std::make_unique<FarEnd>(master, false, c.steps);
  } else {
    uint16_t port = 0;
    int listening = ListenOnLoopback(&port);
    if (c.line == Line::kTcpNobody) close(listening);  // the port is free again: refused
    peer = MakeTcpPeer("127.0.0.1", port);
    if (c.line == Line::kTcp) far = std::make_unique<FarEnd>(listening, true, c.steps);
  }
  Outcome o;
  uint8_t modemStatus = 0xFF;
  {
    Watchdog watchdog(std::chrono::seconds(90));
    o = RunOnTheLine(options, peer.get(), settingsFile, settings, 0, &modemStatus);
    EXPECT_FALSE(watchdog.fired()) << "the run did not end by itself";
  }
  if (far) EXPECT_TRUE(far->closed()) << "the script did not reach its end";
  EXPECT_EQ(modemStatus, 0) << "the line's end was not noticed: CTS and DSR still on";
  peer.reset();
  far.reset();
  ExpectOutcome(o, c.expected);
}

const char kAtencion[] = "R ***¡¡¡ATENCION!!! El telefono puede haber quedado descolgado";
const char kApagar[] = "R ***¡Apagar el modem!";

#ifdef LINE_FAULTS_DIALER

TEST(DialerLineFaults, FloodAtTheTopSpeed) {
  const std::string settings = "numero=555-1234\r\nusuario=demo\r\nbaudios=38400\r\ntiempo=200\r\n";
  const FloodCase cases[] = {
      {"16000 bytes after CONNECT: the pauses overfill the ring, the rest is echoed in order", false, 16000, 0, 0,
       true, true,
       {1,
        {"...Velocidad de conexión:  38400 baudios", "---Llamada Establecida (¡corre el contador!)",
         "---Esperando el login", "R ***¡Tiempo!", "R ***¡El servidor no pide login!",
         "R ***Imposible establecer la conexion con el servidor SLIP", "---Colgando el telefono (activando modem)",
         "R ***¡Tiempo!", "---Colgando el telefono (¡Ya!)", "---Colgado el teléfono"},
        {}}},
      {"never stops: the wait for the login ends by its budget", false, 0, 0, 0, true, false,
       {1,
        {"---Esperando el login", "R ***¡Tiempo!", "R ***¡El servidor no pide login!",
         "R ***Imposible establecer la conexion con el servidor SLIP", "---Colgando el telefono (activando modem)"},
        {}}},
      {"never stops: a key ends the wait for the login", false, 0, 20 * kSecond, 0, true, false,
       {1,
        {"---Esperando el login", "R ***¡El servidor no pide login!",
         "R ***Imposible establecer la conexion con el servidor SLIP", "---Colgando el telefono (activando modem)",
         "R **El modem no contesta", kAtencion, kApagar},
        {"R ***¡Tiempo!"}}},
      {"never stops: Ctrl-Break", false, 0, 0, 20 * kSecond, true, false, {255, {"---Esperando el login"}, {}}},
  };
  for (const FloodCase& c : cases) CheckFlood("zarndial.cnf", settings, c);
}

TEST(DialerLineFaults, RealPeerGoesAway) {
  const std::string settings = "numero=555-1234\r\nusuario=demo\r\ntiempo=100\r\n";
  const std::vector<Step> untilConnect = {{"at", "\r\nOK\r\n"}, {"at d", "\r\nCONNECT 2400\r\n"}};
  const Expected afterConnect = {
      1,
      {"---Llamada Establecida (¡corre el contador!)", "---Esperando el login", "R ***¡Tiempo!",
       "R ***¡El servidor no pide login!", "R ***Imposible establecer la conexion con el servidor SLIP",
       "---Colgando el telefono (activando modem)", "R ***¡Tiempo!", "R **El modem no contesta", kAtencion, kApagar},
      {}};
  const LineCase cases[] = {
      {"TCP peer closes after CONNECT", Line::kTcp, untilConnect, afterConnect},
      // No answer to the dial: the modem may still be dialling, so the hang-up is tried.
      {"TCP peer closes during the dial", Line::kTcp, {{"at", "\r\nOK\r\n"}},
       {1,
        {"---Llamando al servidor", "R ***¡Tiempo!", "R ***No se ha podido establecer la llamada",
         "R ***Imposible establecer la conexion con el servidor SLIP", "---Colgando el telefono (activando modem)",
         "R ***¡Tiempo!", "R **El modem no contesta", kAtencion, kApagar},
        {}}},
      {"nobody listening", Line::kTcpNobody, {},
       {1, {"R ***El modem no contesta", "R ***Imposible establecer la conexion con el servidor SLIP"},
        {"---Llamando al servidor"}}},
      {"serial device gone after CONNECT", Line::kPty, untilConnect, afterConnect},
  };
  for (const LineCase& c : cases) CheckLine("zarndial.cnf", settings, c);
}

#else

TEST(CuelgaLineFaults, FloodAtTheTopSpeed) {
  const std::string settings = "baudios=38400\r\npuerta=com1\r\ntiempo=300\r\n";
  const FloodCase cases[] = {
      {"8000 bytes in the call: all echoed while they come, then the escape", true, 8000, 0, 0, false, true,
       {0,
        {"---Colgando el telefono (activando modem)", "R ***¡Tiempo!", "---Colgando el telefono (¡Ya!)",
         "---Colgado el teléfono"},
        {}}},
      // The stream does not hold a wait past its budget: the time-out comes, the escape follows.
      {"never stops: the wait for the answer to at still ends by its budget", true, 0, 0, 0, false, false,
       {0,
        {"---Colgando el telefono (activando modem)", "R ***¡Tiempo!", "---Colgando el telefono (¡Ya!)",
         "---Colgado el teléfono"},
        {}}},
      {"never stops: a key ends the wait at once", true, 0, 500 * kMs, 0, false, false,
       {1, {"---Colgando el telefono (activando modem)", "R **El modem no contesta", kAtencion, kApagar},
        {"R ***¡Tiempo!"}}},
  };
  for (const FloodCase& c : cases) CheckFlood("cuelga.cnf", settings, c);
}

TEST(CuelgaLineFaults, RealPeerGoesAway) {
  const std::string settings = "baudios=2400\r\npuerta=com1\r\ntiempo=300\r\n";
  const Expected noAnswerToHangUp = {
      1, {"---Colgando el telefono (¡Ya!)", "R ***¡Tiempo!", "R **El modem no contesta", kAtencion, kApagar}, {}};
  const LineCase cases[] = {
      {"TCP peer closes after its OK to at", Line::kTcp, {{"at", "\r\nOK\r\n"}}, noAnswerToHangUp},
      {"serial device gone after its OK to at", Line::kPty, {{"at", "\r\nOK\r\n"}}, noAnswerToHangUp},
  };
  for (const LineCase& c : cases) CheckLine("cuelga.cnf", settings, c);
}

#endif

}  // namespace
