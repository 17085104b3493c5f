// The Hayes modem: command mode, dialling, data mode with the escape, DTR handling as &D2,
// and the call to the terminal server. Time is explicit (nanoseconds); nothing here sleeps.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>

#include "sim/outbox.h"
#include "sim/scenario.h"
#include "sim/simlog.h"
#include "sim/termserver.h"

class Modem {
 public:
  enum class Mode { kIdle, kDialling, kData, kOnlineCommand };

  Modem(const Scenario& scenario, SimLog& log);

  // A program (or a TCP connection) starts using the modem: the next line state it reports is
  // the one it found, not a change; bytes still queued for a previous user are dropped.
  void BeginSession(uint64_t now);
  // That user is gone. A DTR drop not yet acted on takes effect now: nothing raises DTR again.
  // A call whose login reaches the IP side ends with it (see LineGone); other calls stay up for
  // the next user (a dialer and a hang-up program each have a connection of their own).
  void EndSession(uint64_t now);

  // Asked when a dial is answered: whether a line can be had for the call (none given: always).
  // False makes the dial busy.
  void SetCallGate(std::function<bool(uint64_t)> gate) { callGate_ = std::move(gate); }
  // The call (or a dial) ends without a word to the PC: its user is gone for good.
  void DropCall(uint64_t now, const std::string& why);

  void FromPC(uint8_t byte, uint64_t now);
  void SetLines(bool dtr, bool rts, bool brk, uint64_t now);
  // The speed the PC set its port to, where the line tells it (the in-process peer reads the
  // divisor): without a `connect` of the scenario's own, CONNECT reports it.
  void LineSpeed(uint32_t bps) { lineBps_ = bps; }
  void Advance(uint64_t now);
  // The next byte for the PC, if due by `now`.
  bool ToPC(uint8_t* byte, uint64_t now);
  // For a server loop: the bytes for the PC due by `now` or within kSliceNs after it (at most
  // `most`), taken out at once, so that on a paced line the loop, which polls for WaitMs in
  // between, wakes once a slice rather than once a byte.
  std::string TakeDue(uint64_t now, size_t most = SIZE_MAX);
  // When the next byte for the PC is due (UINT64_MAX none queued).
  uint64_t NextDue() const { return outbox_.NextDue(); }
  // Milliseconds from `now` until then, rounded up, at most `most`: how long a poll may wait.
  int WaitMs(uint64_t now, int most) const;
  static constexpr uint64_t kSliceNs = 4000000;
  // CTS, DSR and DCD in their MSR positions.
  uint8_t Status() const;

  // The state that outlives a program: call, mode, settings, server stage. Key=value lines.
  std::string SaveState() const;
  void LoadState(const std::string& text, uint64_t now);

  Mode mode() const { return mode_; }
  bool callUp() const { return callUp_; }
  int sreg(int n) const { return s_[n & 255]; }
  const TermServer& server() const { return server_; }
  // The network the server's SLIP lines reach (see TermServer::AttachIp).
  void AttachIp(IpSide* ip) { server_.AttachIp(ip); }

 private:
  // The S-registers this modem acts on.
  enum Sreg {
    kSregEscape = 2,          // the escape character
    kSregReturn = 3,          // ends a command line
    kSregLineFeed = 4,
    kSregBackspace = 5,
    kSregDialToneWait = 6,    // seconds
    kSregCarrierWait = 7,     // seconds an unanswered dial waits
    kSregCommaPause = 8,      // seconds
    kSregGuardTime = 12,      // the escape's guard time, 1/50 s
    kSregDtrDetect = 25,      // how long DTR must stay low to count, 1/100 s
  };
  enum Code { kOk = 0, kConnect = 1, kRing = 2, kNoCarrier = 3, kError = 4, kNoDialtone = 6, kBusy = 7 };

  void Reset();
  void Tick(uint64_t now);
  void CommandByte(uint8_t byte, uint64_t now);
  void ExecuteLine(const std::string& line, uint64_t now);
  // One command; false on ERROR. `stop` ends the line (D, O, Z).
  bool Command(const struct AtCommand& cmd, uint64_t now, bool* stop, bool* answered);
  void DataByte(uint8_t byte, uint64_t now);
  void PumpServer(uint64_t now);
  void CallUp(uint64_t now);
  void Hangup(uint64_t now, const std::string& why, bool report);
  void DtrDrop(uint64_t now);
  // The line went away (its connection closed, its pty or device was closed or vanished).
  void LineGone(uint64_t now);
  void Result(Code code, uint64_t now);
  void Info(const std::string& text, uint64_t now);
  void Emit(const std::string& bytes, uint64_t now) { outbox_.Push(bytes, now); }
  void DataLog(uint8_t byte, bool secret, uint64_t now);
  // A burst of PC data (no quiet of the log's gap) ended: says what was not shown of it.
  void EndBurst(uint64_t now);
  bool BurstShown() const { return burstBytes_ <= kBurstShownBytes; }
  void ScheduleNoise(uint64_t from);
  uint32_t NextRandom();
  uint64_t GuardNs() const { return static_cast<uint64_t>(s_[kSregGuardTime]) * 20000000ull; }
  uint64_t DtrDetectNs() const { return static_cast<uint64_t>(s_[kSregDtrDetect]) * 10000000ull; }
  void SetMode(Mode m, uint64_t now);

  const Scenario& scenario_;
  SimLog& log_;
  Transcript transcript_;
  TermServer server_;
  Outbox outbox_;

  // Settings.
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int x_ = 4, ampC_ = 1, ampD_ = 2, ampK_ = 3;
  int s_[256] = {};
  int selectedReg_ = 0;

  Mode mode_ = Mode::kIdle;
  bool callUp_ = false;
  std::string line_;         // command line being typed
  std::string lastLine_;     // for "A/"
  std::string held_;         // server bytes that came during online command mode

  uint64_t dialDue_ = 0;
  DialOutcome dialOutcome_ = DialOutcome::kConnect;

  // Escape: the number of escape characters seen after a guard time of silence.
  int escCount_ = 0;
  uint64_t escLastAt_ = 0;
  uint32_t lineBps_ = 0;   // 0: not known
  bool anyPcByte_ = false;
  uint64_t lastPcByteAt_ = 0;

  bool linesKnown_ = false;
  bool dtr_ = false, rts_ = false, brk_ = false;
  bool dtrDropPending_ = false;
  uint64_t dtrLowSince_ = 0;

  uint64_t dataLast_ = 0;   // when the PC last sent data (the bursts and the log's gap)
  // The log shows this much of a burst of PC data; the rest, and what the server says to it,
  // becomes a count.
  static constexpr uint64_t kBurstShownBytes = 2048;
  uint64_t burstBytes_ = 0;
  uint64_t unshownBytes_ = 0;
  uint64_t unshownServerBytes_ = 0;

  std::function<bool(uint64_t)> callGate_;

  uint32_t rng_ = 1;
  uint64_t nextNoise_ = UINT64_MAX;
};
