#include "sim/line.h"

#include <stdio.h>

#include "sim/statefile.h"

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
    std::string text, fault;
    if (!ReadStateFile(statePath_, &text, &fault)) {
      StateFault("cannot read state file " + statePath_ + ": " + fault + "; the line starts afresh", 0);
    } else if (!text.empty()) {
      modem_->LoadState(text, 0);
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
  // The IP session ends first, for `why`: the modem's end drops a call with a login to it, which
  // would end the session as a dropped call.
  if (ip_) ip_->End(now, why);
  modem_->EndSession(now);
  log_.SayLeftOut(now);
  SaveState(now);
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

void Line::SaveState(uint64_t now) {
  if (statePath_.empty()) return;
  std::string fault;
  if (!WriteStateFile(statePath_, modem_->SaveState(), &fault)) {
    StateFault("cannot write state file " + statePath_ + ": " + fault, now);
  }
}

void Line::StateFault(const std::string& fault, uint64_t now) {
  log_.Line(now, fault);
  // On standard error once while it stays the same (each connection's end tries again).
  if (fault != lastStateFault_) fprintf(stderr, "zarnsim: %s\n", fault.c_str());
  lastStateFault_ = fault;
}
