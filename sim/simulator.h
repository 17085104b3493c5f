// One simulated modem with its log, as the in-process peer and the standalone server use it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sim/modem.h"
#include "sim/scenario.h"
#include "sim/simlog.h"

struct Simulator {
  Scenario scenario;
  SimLog log;
  std::unique_ptr<Modem> modem;

  // `scenarioPath` "" is the built-in scenario; `logPath` overrides the scenario's log key
  // unless empty; `defaultLogPath` is the log when neither names one. Scenario faults go into
  // the log and into `errors`.
  bool Open(const std::string& scenarioPath, const std::string& logPath, const std::string& tag,
            std::vector<std::string>* errors, const std::string& defaultLogPath = "");
};
