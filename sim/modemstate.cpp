// The modem's state file: what a modem keeps while no program uses it.
#include <algorithm>
#include <sstream>

#include "sim/modem.h"

std::string Modem::SaveState() const {
  std::ostringstream out;
  Mode m = mode_ == Mode::kDialling ? Mode::kIdle : mode_;   // a dial in progress is given up
  out << "mode=" << (m == Mode::kIdle ? "idle" : m == Mode::kData ? "data" : "command") << "\n";
  out << "echo=" << echo_ << "\nverbose=" << verbose_ << "\nquiet=" << quiet_ << "\n";
  out << "x=" << x_ << "\nampc=" << ampC_ << "\nampd=" << ampD_ << "\nampk=" << ampK_ << "\n";
  out << "sregs=";
  for (int i = 0; i < 256; ++i) if (s_[i]) out << i << ":" << s_[i] << " ";
  out << "\n";
  if (callUp_) {
    out << "server_stage=" << TermServer::StageName(server_.stage()) << "\n";
    // The name typed is kept only while the server waits for its password, which the next
    // program's line is checked against; past that stage nothing needs it.
    if (server_.stage() == TermServer::Stage::kPassword) out << "server_user=" << server_.user() << "\n";
    out << "server_attempts=" << server_.attempts() << "\n";
  }
  return out.str();
}

void Modem::LoadState(const std::string& text, uint64_t now) {
  std::istringstream in(text);
  std::string line;
  TermServer::Stage stage = TermServer::Stage::kSlip;
  std::string user;
  int attempts = 0;
  std::string mode = "idle";
  auto num = [](const std::string& v) { return atoi(v.c_str()); };
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "mode") mode = v;
    else if (k == "echo") echo_ = num(v) != 0;
    else if (k == "verbose") verbose_ = num(v) != 0;
    else if (k == "quiet") quiet_ = num(v) != 0;
    else if (k == "x") x_ = num(v);
    else if (k == "ampc") ampC_ = num(v);
    else if (k == "ampd") ampD_ = num(v);
    else if (k == "ampk") ampK_ = num(v);
    else if (k == "sregs") {
      for (int& r : s_) r = 0;
      std::istringstream regs(v);
      std::string item;
      while (regs >> item) {
        size_t c = item.find(':');
        if (c != std::string::npos) s_[num(item.substr(0, c)) & 255] = num(item.substr(c + 1)) & 255;
      }
    } else if (k == "server_stage") TermServer::StageFromName(v, &stage);
    else if (k == "server_user") user = v;
    else if (k == "server_attempts") attempts = std::min(std::max(num(v), 0), 1000);   // password_limit's most
  }
  callUp_ = mode == "data" || mode == "command";
  mode_ = mode == "data" ? Mode::kData : mode == "command" ? Mode::kOnlineCommand : Mode::kIdle;
  nextNoise_ = UINT64_MAX;
  if (callUp_) {
    server_.Restore(stage, user, attempts);
    if (stage == TermServer::Stage::kName || stage == TermServer::Stage::kPassword) server_.RestartLoginTimer(now);
    ScheduleNoise(now);
  }
  log_.Line(now, std::string("state loaded: ") + mode + (callUp_ ? ", call up" : ""));
}
