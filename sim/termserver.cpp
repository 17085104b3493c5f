#include "sim/termserver.h"

#include <stdio.h>

#include <algorithm>

namespace {
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kHangupAfterPromptNs = 300 * kMs;

std::string Lower(std::string s) {
  for (char& c : s) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\n");
  return s.substr(a, b - a + 1);
}

std::string Hex(const std::string& bytes, size_t max) {
  std::string out;
  char h[4];
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    snprintf(h, sizeof h, "%s%02X", i ? " " : "", static_cast<unsigned char>(bytes[i]));
    out += h;
  }
  if (bytes.size() > max) out += " ...";
  return out;
}
}  // namespace

const char* TermServer::StageName(Stage s) {
  switch (s) {
    case Stage::kName: return "name";
    case Stage::kPassword: return "password";
    case Stage::kTerminal: return "terminal";
    case Stage::kSlip: return "slip";
  }
  return "name";
}

bool TermServer::StageFromName(const std::string& name, Stage* s) {
  for (Stage t : {Stage::kName, Stage::kPassword, Stage::kTerminal, Stage::kSlip}) {
    if (name == StageName(t)) { *s = t; return true; }
  }
  return false;
}

void TermServer::Connected(bool loginFirst, uint64_t now) {
  stage_ = Stage::kName;
  input_.clear();
  overlong_ = userOverlong_ = false;
  user_.clear();
  attempts_ = 0;
  output_.clear();
  hangupPending_ = false;
  slip_ = SlipDecoder();
  loggedIn_ = false;
  nowhereSaid_ = false;
  RestartLoginTimer(now);
  if (ip_) ip_->End(now, "a new call");
  log_.Line(now, "server: session start");
  if (loginFirst) Say(scenario_.firstLoginPrompt);
}

void TermServer::StartInSlip() {
  Restore(Stage::kSlip, "", 0);
}

void TermServer::Restore(Stage stage, const std::string& user, int attempts) {
  stage_ = stage;
  user_ = user;
  attempts_ = attempts;
  input_.clear();
  overlong_ = userOverlong_ = false;
  output_.clear();
  hangupPending_ = false;
  slip_ = SlipDecoder();
  loggedIn_ = false;
  nowhereSaid_ = false;
  loginDeadline_ = UINT64_MAX;
}

void TermServer::RestartLoginTimer(uint64_t now) {
  loginDeadline_ = scenario_.loginTimeoutS ? now + scenario_.loginTimeoutS * 1000000000ull : UINT64_MAX;
}

// Once a session: a PC that sends IP into a line with no network behind it gets no answer, and
// the person running the server is told why rather than left with frame lengths in the log.
void TermServer::SayFramesGoNowhere(uint64_t now) {
  nowhereSaid_ = true;
  log_.Notice(now, !ip_ ? "slip frames arrive but go nowhere: the server has no IP side (start zarnsim with "
                          "--ip loopback or nat, and an account of your own: --accounts FILE)"
                        : "slip frames arrive but go nowhere: no login opened the IP side in this call "
                          "(only an accepted login does; a call that starts in SLIP has none)");
}

void TermServer::CallDown(uint64_t now) {
  if (ip_) ip_->End(now, "the call dropped");
}

TermServer::Unshown TermServer::TakeUnshown() {
  Unshown taken = unshown_;
  unshown_ = Unshown();
  return taken;
}

std::string TermServer::TakeOutput(uint64_t lineBusyNs, uint64_t byteNs, size_t* traffic, size_t roomBytes) {
  std::string out;
  out.swap(output_);
  roomBytes -= std::min(roomBytes, out.size());
  std::string packets = ip_ && loggedIn_ ? ip_->TakeOutput(lineBusyNs, byteNs, roomBytes) : std::string();
  if (traffic) *traffic = packets.size();
  return out + packets;
}

void TermServer::FromModem(uint8_t byte, uint64_t now) {
  if (hangupPending_) return;
  if (stage_ == Stage::kSlip) {
    std::string frame;
    bool bad = false;
    const uint64_t dropped = slip_.Dropped();
    if (SlipFeed(slip_, byte, &frame, &bad)) {
      bool ip = (static_cast<unsigned char>(frame[0]) >> 4) == 4;
      if (CarriesIp()) {
        // the network side counts its packets
      } else if (!showFrames_) {
        ++unshown_.frames;
      } else {
        log_.Line(now, "slip frame " + std::to_string(frame.size()) + " bytes" + (ip ? "" : " (not IPv4)") +
                           (bad ? " (bad escape)" : "") + ": " + Hex(frame, 64));
      }
      if (ip_ && loggedIn_) ip_->FromPC(frame, bad, now);
      else if (!nowhereSaid_) SayFramesGoNowhere(now);
    } else if (slip_.Dropped() != dropped) {
      if (ip_ && loggedIn_) ip_->FromPC("", true, now);   // a lost frame
      if (!showFrames_) {
        ++unshown_.dropped;
      } else {
        log_.Line(now, "slip frame of " + std::to_string(slip_.LastDroppedLength()) + " bytes dropped (longer than " +
                           std::to_string(kSlipMaxFrame) + "), " + std::to_string(slip_.Dropped()) +
                           " dropped in this session");
      }
    }
    return;
  }
  if (byte == '\n' || byte == 0) return;
  if (byte == '\r') {
    switch (stage_) {
      case Stage::kName: NameLine(now); break;
      case Stage::kPassword: PasswordLine(now); break;
      case Stage::kTerminal: TerminalLine(now); break;
      case Stage::kSlip: break;
    }
    input_.clear();
    overlong_ = false;
    return;
  }
  if (stage_ != Stage::kPassword && (byte == 8 || byte == 127)) {
    if (overlong_) return;   // what is not held cannot be rubbed out
    if (!input_.empty()) {
      input_.pop_back();
      Say("\b \b");
    }
    return;
  }
  // A line longer than any account is held only in part and marked: it never matches.
  if (input_.size() < kMaxAccountField) input_ += static_cast<char>(byte);
  else overlong_ = true;
  if (stage_ != Stage::kPassword) Say(std::string(1, static_cast<char>(byte)));  // echo
}

void TermServer::NameLine(uint64_t now) {
  if (Trim(input_).empty()) {
    Say(scenario_.loginPrompt);
    return;
  }
  // The name as typed, blanks and all: it must match an account exactly.
  std::string name = input_;
  user_ = name;
  userOverlong_ = overlong_;
  log_.Line(now, "server: login name " + Quote(name));
  stage_ = Stage::kPassword;
  Say(scenario_.passwordPrompt);
}

void TermServer::PasswordLine(uint64_t now) {
  bool ok = false;
  for (const auto& a : scenario_.accounts) {
    if (!userOverlong_ && !overlong_ && a.user == user_ && a.password == input_) ok = true;
  }
  ++attempts_;
  if (ok) {
    log_.Line(now, "server: login accepted for " + Quote(user_));
    loggedIn_ = true;
    loginDeadline_ = UINT64_MAX;
    stage_ = Stage::kTerminal;
    Say(scenario_.terminalPrompt);
    return;
  }
  log_.Line(now, "server: login rejected for " + Quote(user_) + " (attempt " +
                     std::to_string(attempts_) + " of " + std::to_string(scenario_.passwordLimit) + ")");
  stage_ = Stage::kName;
  Say(scenario_.wrongPassword);
  if (attempts_ < scenario_.passwordLimit) {
    Say(scenario_.loginPrompt);
    return;
  }
  hangupPending_ = true;
  hangupAt_ = now;
  if (scenario_.repromptBeforeHangup) {
    Say(scenario_.loginPrompt);
    hangupAt_ = now + kHangupAfterPromptNs;
  }
  log_.Line(now, "server: too many wrong passwords, hanging up");
}

void TermServer::TerminalLine(uint64_t now) {
  std::string answer = Lower(Trim(input_));
  log_.Line(now, "server: terminal type " + Quote(answer));
  if (answer != "slip") {
    Say(scenario_.terminalPrompt);
    return;
  }
  stage_ = Stage::kSlip;
  std::string address = ip_ ? ip_->PcAddress() : scenario_.address;
  Say("\r\n" + scenario_.addressText + address + "\r\n");
  log_.Line(now, "server: slip started, address " + address);
  if (ip_) ip_->Begin(now);
}
