#include "sim/line.h"

#include <fstream>
#include <sstream>


Line::Line(const Scenario& scenario, const LineConfig& config) : statePath_(config.statePath) {
  if (config.onWriteFault) log_.onWriteFault = config.onWriteFault;
  if (config.onNotice) log_.onNotice = config.onNotice;
  if (config.logFile) log_.Share(*config.logFile, config.tag);
  log_.KeepText(false);   // the file is the log; nothing reads it back in memory
  log_.Bound(kLineLogBurst, kLineLogPerSecond);
  modem_ = std::make_unique<Modem>(scenario, log_);
  if (config.ip) {
    ip_ = std::make_unique<SlirpBridge>(config.reach, log_, config.clockNs);
    modem_->AttachIp(ip_.get());
  }
  if (!statePath_.empty()) {
    std::ifstream f(statePath_);
    if (f) {
      std::stringstream text;
      text << f.rdbuf();
      modem_->LoadState(text.str(), 0);
    }
  }
}

void Line::Begin(uint64_t now) {
  held_ = true;
  modem_->BeginSession(now);
}

void Line::End(uint64_t now, const std::string& why) {
  if (!held_) return;
  held_ = false;
  modem_->EndSession(now);
  if (ip_) ip_->End(now, why);
  log_.SayLeftOut(now);
  SaveState();
}

void Line::Stop(uint64_t now) {
  End(now, "the simulator stopped");
  if (ip_) ip_->End(now, "the simulator stopped");
}

void Line::AddPollFds(std::vector<pollfd>* fds, int* timeoutMs) {
  if (ip_) ip_->AddPollFds(fds, timeoutMs);
}

void Line::Dispatch(const std::vector<pollfd>& fds, size_t first, bool pollFailed) {
  if (ip_) ip_->Dispatch(fds, first, pollFailed);
}

void Line::SaveState() const {
  if (statePath_.empty()) return;
  std::ofstream(statePath_) << modem_->SaveState();
}

void Line::SaveState(const std::string& path, const std::string& extra) const {
  std::ofstream(path) << modem_->SaveState() << extra;
}
