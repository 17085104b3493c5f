// The terminal server at the far end of a call: login name, password, terminal type, then SLIP.
#pragma once
#include <stdint.h>

#include <string>

#include "sim/ipside.h"
#include "sim/scenario.h"
#include "sim/simlog.h"
#include "sim/slipstrings.h"

class TermServer {
 public:
  enum class Stage { kName, kPassword, kTerminal, kSlip };

  TermServer(const Scenario& scenario, SimLog& log) : scenario_(scenario), log_(log) {}

  // A call came up: a fresh session. With `loginFirst` the login prompt goes out at once.
  void Connected(bool loginFirst, uint64_t now);
  // A session already in SLIP (a modem that starts in a call): no login, so no IP side.
  void StartInSlip();
  // The network behind the server, reached after an accepted login (none: frames are only logged).
  void AttachIp(IpSide* ip) { ip_ = ip; }
  // The call dropped: an IP session ends.
  void CallDown(uint64_t now);
  // A byte from the PC, through the modem.
  void FromModem(uint8_t byte, uint64_t now);
  // Bytes for the PC, taken out; the last `*traffic` of them are the network's packets, which
  // come as the line has room for them (see IpSide::TakeOutput).
  std::string TakeOutput(uint64_t lineBusyNs = 0, uint64_t byteNs = 0, size_t* traffic = nullptr,
                         size_t roomBytes = SIZE_MAX);
  // The server wants the line dropped by `now`.
  bool WantsHangup(uint64_t now) const { return hangupPending_ && now >= hangupAt_; }
  // The login timer: a call whose login has not been accepted this long after it came up is
  // hung up, so that a caller who dials and never logs in cannot hold a line.
  bool LoginTimedOut(uint64_t now) const { return now >= loginDeadline_; }
  // A call restored mid-login (a state file) gets the whole time again from `now`.
  void RestartLoginTimer(uint64_t now);
  // What arrives now is a password: it must not be shown or logged.
  bool Secret() const { return stage_ == Stage::kPassword; }
  // The line carries the PC's IP traffic to the network: the user's own data (logins to other
  // services among it), told of in the log by counts only.
  bool CarriesIp() const { return ip_ && loggedIn_ && stage_ == Stage::kSlip; }
  // An accepted login in this call can reach the network (now or by answering "slip"): the
  // call belongs to the line it was made on.
  bool LoginReachesIp() const { return ip_ && loggedIn_; }

  Stage stage() const { return stage_; }
  int attempts() const { return attempts_; }
  const std::string& user() const { return user_; }
  // For the state file: the session without any partial input.
  void Restore(Stage stage, const std::string& user, int attempts);

  // Whether SLIP frames are logged one by one; while not, they are only counted (a long burst).
  void ShowFrames(bool on) { showFrames_ = on; }
  // Frames and overlong frames dropped that were counted but not logged, since the last call.
  struct Unshown {
    uint64_t frames = 0, dropped = 0;
  };
  Unshown TakeUnshown();

  static const char* StageName(Stage s);
  static bool StageFromName(const std::string& name, Stage* s);

 private:
  void Say(const std::string& text) { output_ += text; }
  void NameLine(uint64_t now);
  void PasswordLine(uint64_t now);
  void TerminalLine(uint64_t now);
  void SayFramesGoNowhere(uint64_t now);

  const Scenario& scenario_;
  SimLog& log_;
  Stage stage_ = Stage::kName;
  std::string input_;     // the line being typed (never logged in the password stage)
  bool overlong_ = false; // it went past kMaxAccountField
  bool userOverlong_ = false;
  std::string user_;
  int attempts_ = 0;
  std::string output_;
  bool hangupPending_ = false;
  uint64_t hangupAt_ = 0;
  SlipDecoder slip_;
  bool showFrames_ = true;
  Unshown unshown_;
  IpSide* ip_ = nullptr;
  bool loggedIn_ = false;   // a password was accepted in this call
  uint64_t loginDeadline_ = UINT64_MAX;   // the login timer's end, UINT64_MAX none running
  bool nowhereSaid_ = false;   // this session's SLIP frames were said to go nowhere
};
