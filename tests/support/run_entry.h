// A program run from its entry on a fresh PC with nothing wired to any port: its exit code and
// what the headless log shows.
#pragma once
#include <stdint.h>

#include <string>

#include "machine/host/host.h"

struct RunResult {
  int exitCode;
  std::string log;
};

inline RunResult RunEntry(uint8_t (*entry)(), const std::string& tail = "") {
  HostReset();
  HostSetCommandTail(tail);
  for (int p = 1; p <= 4; ++p) HostAttachPeer(p, nullptr);
  const int code = HostRun(entry);
  return {code, HostConsoleLog()};
}
