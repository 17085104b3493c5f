// The built-in simulator wired to a port of the host PC model. The modem outlives the program:
// its state is read from "zarnsim.comN.state" in the current directory at start and written
// back when the program ends (only for a port the program used, or whose modem had a state), as
// the standalone program's state files are (statefile.h: bounded, never through a link).
#include <stdio.h>

#include <string>

#include "machine/host/host.h"
#include "machine/host/peers/wiring.h"
#include "sim/simulator.h"
#include "sim/statefile.h"

namespace {

class SimulatorPeer : public SerialPeer {
 public:
  SimulatorPeer(int port, const std::string& scenarioPath, std::vector<std::string>* faults)
      : statePath_("zarnsim.com" + std::to_string(port) + ".state") {
    sim_.log.onWriteFault = [](const std::string& fault) { HostFault("simulator: " + fault); };
    sim_.Open(scenarioPath, "", "COM" + std::to_string(port), faults, "zarnsim.log");
    std::string text, fault;
    if (!ReadStateFile(statePath_, &text, &fault)) {
      used_ = true;   // written afresh at the end
      HostFault("simulator: cannot read state file " + statePath_ + ": " + fault + "; the modem starts afresh");
    } else if (!text.empty()) {
      used_ = true;
      sim_.modem->LoadState(text, 0);
    }
    sim_.modem->BeginSession(0);
  }

  void FromPC(uint8_t byte, uint64_t now) override {
    lastNow_ = now;
    used_ = true;
    sim_.modem->FromPC(byte, now);
  }
  void ControlLines(bool dtr, bool rts, bool brk, uint64_t now) override {
    lastNow_ = now;
    used_ = used_ || dtr || rts;
    sim_.modem->SetLines(dtr, rts, brk, now);
  }
  void LineSettings(uint32_t divisor, uint8_t lcr, uint64_t now) override {
    lastNow_ = now;
    char text[64];
    snprintf(text, sizeof text, "line %u bit/s (divisor %u), LCR %02X", 115200u / (divisor ? divisor : 1),
             divisor, lcr);
    sim_.log.Line(now, text);
    sim_.modem->LineSpeed(115200u / (divisor ? divisor : 65536u));
  }
  bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t now) override {
    *lineErrors = 0;
    lastNow_ = now;
    return sim_.modem->ToPC(byte, now);
  }
  uint8_t ModemStatus(uint64_t now) override {
    sim_.modem->Advance(now);
    return sim_.modem->Status();
  }
  void Advance(uint64_t now) override {
    lastNow_ = now;
    sim_.modem->Advance(now);
  }
  void Close(uint64_t now) override {
    if (closed_) return;
    closed_ = true;
    sim_.modem->EndSession(now);
    if (!used_) return;  // an untouched port leaves no file behind
    std::string fault;
    if (!WriteStateFile(statePath_, sim_.modem->SaveState(), &fault)) {
      HostFault("simulator: cannot write state file " + statePath_ + ": " + fault);
    }
  }
  ~SimulatorPeer() override { Close(lastNow_); }

 private:
  Simulator sim_;
  std::string statePath_;
  bool closed_ = false;
  bool used_ = false;
  uint64_t lastNow_ = 0;
};

}  // namespace

std::unique_ptr<SerialPeer> MakeSimulatorPeer(int port, const std::string& scenarioPath,
                                              std::vector<std::string>* faults) {
  return std::make_unique<SimulatorPeer>(port, scenarioPath, faults);
}
