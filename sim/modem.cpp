#include "sim/modem.h"

#include <algorithm>

#include "sim/atparse.h"

namespace {
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kDataLogGapNs = 100 * kMs;   // PC data quiet this long ends a logged chunk
constexpr size_t kMaxLine = 255;

const char* CodeText(int code) {
  switch (code) {
    case 0: return "OK";
    case 1: return "CONNECT";
    case 2: return "RING";
    case 3: return "NO CARRIER";
    case 4: return "ERROR";
    case 6: return "NO DIALTONE";
    case 7: return "BUSY";
  }
  return "ERROR";
}

// The numeric code of a CONNECT with a speed, by the figure that the connect text starts with.
int ConnectCode(const std::string& text) {
  long speed = 0;
  size_t i = text.find_first_not_of(' ');
  while (i != std::string::npos && i < text.size() && text[i] >= '0' && text[i] <= '9') {
    speed = speed * 10 + (text[i++] - '0');
    if (speed > 10000000) break;
  }
  static const struct { long speed; int code; } table[] = {
      {300, 1}, {1200, 5}, {2400, 10}, {4800, 11}, {9600, 12}, {7200, 13}, {12000, 14},
      {14400, 15}, {19200, 16}, {38400, 17}, {57600, 18}, {115200, 19}};
  for (const auto& t : table) if (t.speed == speed) return t.code;
  return 1;
}

const char* ModeName(Modem::Mode m) {
  switch (m) {
    case Modem::Mode::kIdle: return "idle";
    case Modem::Mode::kDialling: return "dialling";
    case Modem::Mode::kData: return "data";
    case Modem::Mode::kOnlineCommand: return "command";
  }
  return "idle";
}

std::string ThreeDigits(int v) {
  char b[8];
  snprintf(b, sizeof b, "%03d", v);
  return b;
}
}  // namespace

Modem::Modem(const Scenario& scenario, SimLog& log)
    : scenario_(scenario), log_(log), transcript_(log), server_(scenario, log) {
  outbox_.SetTrickle(static_cast<uint64_t>(scenario.trickleUs) * 1000);
  rng_ = scenario.noiseSeed ? scenario.noiseSeed : 1;
  Reset();
  if (scenario.start != Scenario::Start::kIdle) {
    callUp_ = true;
    mode_ = scenario.start == Scenario::Start::kCommand ? Mode::kOnlineCommand : Mode::kData;
    if (scenario.start == Scenario::Start::kLogin) server_.Restore(TermServer::Stage::kName, "", 0);
    else server_.StartInSlip();
    ScheduleNoise(0);
  }
}

void Modem::Reset() {
  echo_ = scenario_.echo;
  verbose_ = scenario_.verbose;
  quiet_ = false;
  x_ = 4;
  ampC_ = 1;
  ampD_ = 2;
  ampK_ = 3;
  for (int& r : s_) r = 0;
  s_[kSregEscape] = 43;   // '+'
  s_[kSregReturn] = 13;
  s_[kSregLineFeed] = 10;
  s_[kSregBackspace] = 8;
  s_[kSregDialToneWait] = 2;
  s_[kSregCarrierWait] = 30;
  s_[kSregCommaPause] = 2;
  s_[9] = 6;    // S9 to S11 as a Hayes modem starts, not acted on
  s_[10] = 14;
  s_[11] = 95;
  s_[kSregGuardTime] = 50;
  s_[kSregDtrDetect] = 5;
  for (const auto& kv : scenario_.sregs) s_[kv.first & 255] = kv.second;
  selectedReg_ = 0;
}

int Modem::WaitMs(uint64_t now, int most) const {
  uint64_t due = NextDue();
  if (due == UINT64_MAX) return most;
  uint64_t wait = due > now ? (due - now + 999999) / 1000000 : 0;
  return wait < static_cast<uint64_t>(most) ? static_cast<int>(wait) : most;
}

void Modem::SetMode(Mode m, uint64_t now) {
  if (m == mode_) return;
  log_.Line(now, std::string("mode ") + ModeName(mode_) + " -> " + ModeName(m));
  if (m != Mode::kData) {
    transcript_.Flush(now);
    EndBurst(now);
  }
  mode_ = m;
}

void Modem::BeginSession(uint64_t now) {
  linesKnown_ = false;
  dtrDropPending_ = false;
  escCount_ = 0;
  anyPcByte_ = false;
  outbox_.Clear();
  log_.Line(now, std::string("session start: ") + ModeName(mode_) + (callUp_ ? ", call up" : ""));
}

void Modem::EndSession(uint64_t now) {
  Tick(now);
  if (dtrDropPending_) {
    dtrDropPending_ = false;
    log_.Line(now, "DTR left low at the end");
    DtrDrop(now);
  }
  LineGone(now);
  transcript_.Flush(now);
  EndBurst(now);
  log_.Line(now, std::string("session end: ") + ModeName(mode_) + (callUp_ ? ", call up" : ""));
}

uint8_t Modem::Status() const {
  if (scenario_.dead) return 0;
  return 0x30 | ((callUp_ || ampC_ == 0) ? 0x80 : 0);
}

bool Modem::ToPC(uint8_t* byte, uint64_t now) {
  Tick(now);
  return outbox_.Pop(byte, now);
}

std::string Modem::TakeDue(uint64_t now, size_t most) {
  Tick(now);
  std::string out;
  uint8_t b;
  while (out.size() < most && outbox_.Pop(&b, now + kSliceNs)) {
    out += static_cast<char>(b);
    if (outbox_.Empty()) PumpServer(now);   // the network's next packets, as the line has room
  }
  return out;
}

void Modem::Advance(uint64_t now) { Tick(now); }

void Modem::Tick(uint64_t now) {
  if (dtrDropPending_ && now - dtrLowSince_ >= DtrDetectNs()) {
    dtrDropPending_ = false;
    DtrDrop(now);
  }
  if (mode_ == Mode::kData && escCount_ == 3 && now - escLastAt_ >= GuardNs()) {
    escCount_ = 0;
    log_.Line(now, "escape sequence: command mode, call stays up");
    SetMode(Mode::kOnlineCommand, now);
    Result(kOk, now);
  }
  if (mode_ == Mode::kDialling && now >= dialDue_) {
    // The far end answers, but the call needs one of the bank's lines: with none free the
    // dial meets a busy line.
    if (dialOutcome_ == DialOutcome::kConnect && callGate_ && !callGate_(now)) {
      log_.Line(now, "no line free for the call: busy");
      dialOutcome_ = DialOutcome::kBusy;
    }
    switch (dialOutcome_) {
      case DialOutcome::kConnect: CallUp(now); break;
      case DialOutcome::kBusy: SetMode(Mode::kIdle, now); Result(kBusy, now); break;
      case DialOutcome::kNoAnswer: SetMode(Mode::kIdle, now); Result(kNoCarrier, now); break;
      case DialOutcome::kNoDialtone: SetMode(Mode::kIdle, now); Result(kNoDialtone, now); break;
      case DialOutcome::kSilence: dialDue_ = UINT64_MAX; break;
    }
  }
  if (callUp_) PumpServer(now);
  while (callUp_ && now >= nextNoise_) {
    uint8_t b = static_cast<uint8_t>(NextRandom());
    uint64_t at = nextNoise_;
    if (mode_ == Mode::kData) {
      Emit(std::string(1, static_cast<char>(b)), at);
      log_.Line(at, "noise byte " + Quote(std::string(1, static_cast<char>(b))));
    }
    ScheduleNoise(at);
  }
  // A password stays one chunk until its carriage return (or a change of mode).
  if (!transcript_.InPassword() && now - dataLast_ >= kDataLogGapNs) {
    if (transcript_.HoldsData()) transcript_.Flush(now);
    if (burstBytes_) EndBurst(now);
  }
}

// The noise's generator (xorshift32): the same seed gives the same bytes at the same times.
uint32_t Modem::NextRandom() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}

void Modem::ScheduleNoise(uint64_t from) {
  if (!scenario_.noiseEveryMs) { nextNoise_ = UINT64_MAX; return; }
  uint64_t every = static_cast<uint64_t>(scenario_.noiseEveryMs) * kMs;
  nextNoise_ = from + every / 2 + (NextRandom() % (every + 1));
}

void Modem::SetLines(bool dtr, bool rts, bool brk, uint64_t now) {
  Tick(now);
  if (!linesKnown_) {
    linesKnown_ = true;
    dtr_ = dtr;
    rts_ = rts;
    brk_ = brk;
    log_.Line(now, std::string("lines found: DTR ") + (dtr ? "on" : "off") + ", RTS " + (rts ? "on" : "off"));
    return;
  }
  if (dtr != dtr_) {
    dtr_ = dtr;
    log_.Line(now, std::string("DTR ") + (dtr ? "on" : "off"));
    if (!dtr) {
      dtrDropPending_ = true;
      dtrLowSince_ = now;
    } else if (dtrDropPending_) {
      dtrDropPending_ = false;
      log_.Line(now, "DTR pulse of " + std::to_string((now - dtrLowSince_) / 1000) + " us ignored");
    }
  }
  if (rts != rts_) {
    rts_ = rts;
    log_.Line(now, std::string("RTS ") + (rts ? "on" : "off"));
  }
  if (brk != brk_) {
    brk_ = brk;
    log_.Line(now, std::string("break ") + (brk ? "on" : "off"));
  }
}

void Modem::LineGone(uint64_t now) {
  // The IP side is reached only from the line whose login opened it: losing that line drops
  // the call as a DTR drop under &D2 does (whatever &D says), and the next user of the modem
  // finds it idle in command mode, with no way into the network but a login of its own.
  if (!callUp_ || !server_.LoginReachesIp()) return;
  log_.Line(now, "the line went away during a call with a login to the IP side: dropped as DTR (&D2)");
  Hangup(now, "the line went away", false);
}

void Modem::DropCall(uint64_t now, const std::string& why) {
  if (callUp_ || mode_ == Mode::kDialling) Hangup(now, why, false);
}

void Modem::DtrDrop(uint64_t now) {
  log_.Line(now, "DTR drop (&D" + std::to_string(ampD_) + ")");
  if (ampD_ == 0) return;
  if (ampD_ == 1) {
    if (mode_ == Mode::kData) {
      SetMode(Mode::kOnlineCommand, now);
      Result(kOk, now);
    }
    return;
  }
  if (callUp_ || mode_ == Mode::kDialling) Hangup(now, "DTR dropped", true);
  if (ampD_ == 3) Reset();
}

void Modem::FromPC(uint8_t byte, uint64_t now) {
  Tick(now);
  if (scenario_.dead) return;
  switch (mode_) {
    case Mode::kDialling:
      log_.Line(now, "dial aborted by a character from the PC");
      SetMode(Mode::kIdle, now);
      Result(kNoCarrier, now);
      break;
    case Mode::kData:
      DataByte(byte, now);
      break;
    case Mode::kIdle:
    case Mode::kOnlineCommand:
      CommandByte(byte, now);
      break;
  }
}

void Modem::CommandByte(uint8_t byte, uint64_t now) {
  if (echo_) Emit(std::string(1, static_cast<char>(byte)), now);
  char c = static_cast<char>(byte & 0x7F);
  if (c == s_[kSregReturn]) {
    std::string line;
    line.swap(line_);
    if (line.size() >= 2) ExecuteLine(line, now);   // a lone "A" is no command either
    return;
  }
  if (c == s_[kSregBackspace]) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  // What comes before "AT" (or "at") is no command: it is discarded, as a Hayes modem does, so
  // that "+++" typed to an idle modem or line noise does not spoil the next command.
  if (line_.empty()) {
    if (c == 'A' || c == 'a') line_ = c;
    return;
  }
  if (line_.size() == 1) {
    if (c == '/') {
      line_.clear();
      log_.Line(now, "repeat last command");
      ExecuteLine(lastLine_, now);
      return;
    }
    if (c != (line_[0] == 'A' ? 'T' : 't')) {
      line_.clear();
      if (c == 'A' || c == 'a') line_ = c;
      return;
    }
  }
  if (line_.size() <= kMaxLine) line_ += c;
}

void Modem::ExecuteLine(const std::string& line, uint64_t now) {
  log_.Line(now, "command " + Quote(line));
  if (line.size() > kMaxLine) { Result(kError, now); return; }
  AtLine parsed = ParseAtLine(line);
  if (parsed.empty) return;
  if (!parsed.isAt) { Result(kError, now); return; }
  lastLine_ = line;
  bool stop = false, answered = false;
  for (const AtCommand& cmd : parsed.commands) {
    if (!Command(cmd, now, &stop, &answered)) { Result(kError, now); return; }
    if (stop) break;
  }
  if (!answered) Result(kOk, now);
}

bool Modem::Command(const AtCommand& cmd, uint64_t now, bool* stop, bool* answered) {
  const std::string& n = cmd.name;
  long v = cmd.value;
  // The commands that set a flag or a level, with the highest value each takes; those with
  // neither field are accepted and ignored.
  static const struct {
    const char* name;
    long maximum;
    bool Modem::*flag;
    int Modem::*level;
  } kSettings[] = {
      {"E", 1, &Modem::echo_, nullptr},     {"V", 1, &Modem::verbose_, nullptr}, {"Q", 1, &Modem::quiet_, nullptr},
      {"X", 4, nullptr, &Modem::x_},        {"&C", 1, nullptr, &Modem::ampC_},   {"&D", 3, nullptr, &Modem::ampD_},
      {"&K", 6, nullptr, &Modem::ampK_},    {"L", 3, nullptr, nullptr},          {"M", 3, nullptr, nullptr},
      {"B", 1, nullptr, nullptr},           {"&W", 1, nullptr, nullptr},         {"&Y", 1, nullptr, nullptr},
      {"\\N", 5, nullptr, nullptr},
  };
  for (const auto& setting : kSettings) {
    if (n != setting.name) continue;
    if (v > setting.maximum) return false;
    if (setting.flag) this->*setting.flag = v == 1;
    if (setting.level) this->*setting.level = static_cast<int>(v);
    return true;
  }
  if (n == "T" || n == "P") return !cmd.hasValue;
  if (n == "H") {
    if (v > 1) return false;
    if (v == 0 && callUp_) Hangup(now, "H0", false);
    return true;
  }
  if (n == "Z" || n == "&F") {
    if (v > 1) return false;
    if (n == "Z") {
      if (callUp_) Hangup(now, "Z", false);
      *stop = true;
    }
    Reset();
    log_.Line(now, "settings reset");
    return true;
  }
  if (n == "O") {
    if (v > 1 || mode_ != Mode::kOnlineCommand) return false;
    SetMode(Mode::kData, now);
    Result(kConnect, now);
    if (!held_.empty()) {
      Emit(held_, now);
      held_.clear();
    }
    escCount_ = 0;
    *stop = *answered = true;
    return true;
  }
  if (n == "D") {
    if (callUp_) return false;
    std::string digits = DialDigits(cmd.dial);
    if (digits.empty()) return false;
    dialOutcome_ = scenario_.Outcome(digits);
    uint64_t wait = static_cast<uint64_t>(scenario_.dialMs) * kMs;
    if (dialOutcome_ == DialOutcome::kNoAnswer) wait = static_cast<uint64_t>(s_[kSregCarrierWait]) * 1000 * kMs;
    dialDue_ = now + wait;
    static const char* names[] = {"connect", "busy", "no answer", "silence", "no dial tone"};
    log_.Line(now, "dial " + digits + ": " + names[static_cast<int>(dialOutcome_)]);
    SetMode(Mode::kDialling, now);
    *stop = *answered = true;
    return true;
  }
  if (n == "S" || n == "=" || n == "?") {
    int reg = selectedReg_;
    if (n == "S") {
      if (cmd.value > 255) return false;
      if (cmd.hasValue) reg = static_cast<int>(cmd.value);
      selectedReg_ = reg;
    }
    char op = n == "S" ? cmd.op : n[0];
    if (op == '=') {
      if (cmd.setValue > 255) return false;
      // The line's end, line feed and backspace are 7-bit characters (the command bytes are
      // read without their top bit): a larger one would leave no way to end a command line.
      if (reg >= kSregReturn && reg <= kSregBackspace && cmd.setValue > 127) return false;
      s_[reg] = static_cast<int>(cmd.setValue);
      log_.Line(now, "S" + std::to_string(reg) + "=" + std::to_string(s_[reg]));
    } else if (op == '?') {
      Info(ThreeDigits(s_[reg]), now);
    }
    return true;
  }
  if (n == "I") {
    if (v > 9) return false;
    Info(v == 0 ? "2400" : "zarnsim modem", now);
    return true;
  }
  return false;
}

void Modem::Info(const std::string& text, uint64_t now) {
  Emit(verbose_ ? "\r\n" + text + "\r\n" : text + "\r\n", now);
}

void Modem::Result(Code code, uint64_t now) {
  int c = code;
  if (c == kBusy && x_ < 3) c = kNoCarrier;
  if (c == kNoDialtone && x_ != 2 && x_ != 4) c = kNoCarrier;
  std::string text = CodeText(c);
  int number = c;
  if (c == kConnect && x_ >= 1) {
    const std::string speed =
        !scenario_.connectGiven && lineBps_ ? " " + std::to_string(lineBps_) : scenario_.connectText;
    text += speed;
    number = ConnectCode(speed);
  }
  if (quiet_) {
    log_.Line(now, "result " + text + " (quiet, not sent)");
    return;
  }
  log_.Line(now, "result " + text + (verbose_ ? "" : " (as " + std::to_string(number) + ")"));
  Emit(verbose_ ? "\r\n" + text + "\r\n" : std::to_string(number) + "\r", now);
}

void Modem::CallUp(uint64_t now) {
  callUp_ = true;
  held_.clear();
  SetMode(Mode::kData, now);
  log_.Line(now, "call up");
  if (!scenario_.loginBeforeConnect) Result(kConnect, now);
  escCount_ = 0;
  server_.Connected(scenario_.loginBeforeConnect, now);
  ScheduleNoise(now);
  PumpServer(now);
}

void Modem::Hangup(uint64_t now, const std::string& why, bool report) {
  bool wasUp = callUp_;
  callUp_ = false;
  held_.clear();
  nextNoise_ = UINT64_MAX;
  escCount_ = 0;
  SetMode(Mode::kIdle, now);
  log_.Line(now, std::string(wasUp ? "call down: " : "dial given up: ") + why);
  if (wasUp) server_.CallDown(now);
  if (report) Result(kNoCarrier, now);
}

void Modem::DataByte(uint8_t byte, uint64_t now) {
  uint64_t guard = GuardNs();
  if (escCount_ == 3) escCount_ = 0;  // a character inside the guard time after "+++"
  if (s_[kSregEscape] <= 127 && byte == s_[kSregEscape]) {
    if (escCount_ > 0 && now - escLastAt_ <= guard) {
      ++escCount_;
    } else {
      uint64_t quiet = anyPcByte_ ? now - lastPcByteAt_ : UINT64_MAX;
      escCount_ = quiet >= guard ? 1 : 0;
    }
    escLastAt_ = now;
  } else {
    escCount_ = 0;
  }
  anyPcByte_ = true;
  lastPcByteAt_ = now;
  if (!server_.CarriesIp()) DataLog(byte, server_.Secret(), now);
  server_.FromModem(byte, now);
  PumpServer(now);
}

void Modem::PumpServer(uint64_t now) {
  // Only a call that is up has a server to pump: a server loop drains the line after the server
  // hung up, and its wish to hang up outlives the call until the next (it would hang the call up
  // again and again, NO CARRIER each time).
  if (!callUp_) return;
  size_t traffic = 0;
  // The network's packets come while the line has room: not in command mode.
  const uint64_t byteNs = outbox_.trickle();
  const uint64_t busy = mode_ == Mode::kData ? outbox_.BusyNs(now) : UINT64_MAX;
  std::string out = server_.TakeOutput(busy, byteNs, &traffic, outbox_.Room());
  if (!out.empty()) {
    const size_t said = out.size() - traffic;   // the dialogue's part; the packets are not logged
    if (!BurstShown()) {
      unshownServerBytes_ += said;
    } else if (said) {
      transcript_.FromServer(out.substr(0, said), now);
    }
    if (mode_ == Mode::kData) Emit(out, now);
    else held_.append(out, 0, Outbox::kMaxQueued - std::min(held_.size(), Outbox::kMaxQueued));   // a full buffer loses the rest
  }
  if (server_.WantsHangup(now)) {
    transcript_.Flush(now);
    Hangup(now, "the server hung up", true);
  } else if (server_.LoginTimedOut(now)) {
    transcript_.Flush(now);
    Hangup(now, "no login within " + std::to_string(scenario_.loginTimeoutS) + " s of the connect: the server hung up",
           true);
  }
}

void Modem::DataLog(uint8_t byte, bool secret, uint64_t now) {
  if (burstBytes_ && now - dataLast_ >= kDataLogGapNs) EndBurst(now);
  if (++burstBytes_ > kBurstShownBytes) {
    if (burstBytes_ == kBurstShownBytes + 1) {
      transcript_.Flush(now);
      server_.ShowFrames(false);
    }
    dataLast_ = now;
    ++unshownBytes_;
    return;
  }
  dataLast_ = now;
  transcript_.FromPc(byte, secret, now);
}

void Modem::EndBurst(uint64_t now) {
  if (unshownBytes_) {
    transcript_.Flush(now);
    TermServer::Unshown frames = server_.TakeUnshown();
    log_.Line(dataLast_, "data from PC: " + std::to_string(unshownBytes_) + " more bytes in this burst, not shown (" +
                             std::to_string(frames.frames) + " SLIP frames, " + std::to_string(frames.dropped) +
                             " overlong frames dropped; the server sent " + std::to_string(unshownServerBytes_) +
                             " bytes)");
  }
  server_.ShowFrames(true);
  burstBytes_ = unshownBytes_ = unshownServerBytes_ = 0;
}

