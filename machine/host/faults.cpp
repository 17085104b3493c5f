// Faults of the PC itself: said on standard error when they are found, and kept to be shown
// again once the run is over, where the drawn screen no longer covers them.
#include <cstdio>
#include <string>
#include <vector>

#include "machine/host/host.h"

namespace {
std::vector<std::string> faults;
}  // namespace

void HostFault(const std::string& text) {
  const std::string line = "zarnpc: " + text;
  for (const std::string& said : faults)
    if (said == line) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  faults.push_back(line);
}

const std::vector<std::string>& HostFaults() { return faults; }

void HostClearFaults() { faults.clear(); }
