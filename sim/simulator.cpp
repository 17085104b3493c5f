#include "sim/simulator.h"

bool Simulator::Open(const std::string& scenarioPath, const std::string& logPath,
                     const std::string& tag, std::vector<std::string>* errors,
                     const std::string& defaultLogPath) {
  std::vector<std::string> faults;
  bool ok = true;
  if (!scenarioPath.empty() && !LoadScenarioFile(scenarioPath, &scenario, &faults)) ok = false;
  std::string path = !logPath.empty() ? logPath : !scenario.logFile.empty() ? scenario.logFile : defaultLogPath;
  if (!log.Open(path, tag)) faults.push_back("cannot open log file " + path);
  for (const auto& f : faults) log.Line(0, "scenario: " + f);
  if (errors) errors->insert(errors->end(), faults.begin(), faults.end());
  modem = std::make_unique<Modem>(scenario, log);
  return ok && faults.empty();
}
