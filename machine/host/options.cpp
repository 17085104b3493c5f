// The host machine's set-up, read from the environment as a PC's hardware set-up would be.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "machine/host/host.h"

namespace {
constexpr unsigned long kMaxTimeoutMs = 3600000;
}  // namespace

HostOptions HostOptionsFromEnvironment() {
  HostOptions options;
  if (const char* ms = getenv("ZARNPC_TIMEOUT_MS")) {
    char* end = nullptr;
    unsigned long n = strtoul(ms, &end, 10);
    if (*ms >= '0' && *ms <= '9' && *end == '\0' && n > 0 && n <= kMaxTimeoutMs) {
      options.timeoutMs = uint32_t(n);
    } else {
      HostFault("ZARNPC_TIMEOUT_MS=\"" + std::string(ms) + "\" is not a number of milliseconds from 1 to " +
                std::to_string(kMaxTimeoutMs) + "; " + std::to_string(options.timeoutMs) + " is used");
    }
  }
  if (const char* screen = getenv("ZARNPC_SCREEN")) options.screenFile = screen;
  options.wallClock = true;
  if (const char* clock = getenv("ZARNPC_CLOCK")) {
    if (strcmp(clock, "machine") == 0) options.wallClock = false;
    else if (strcmp(clock, "wall") != 0)
      HostFault("ZARNPC_CLOCK=\"" + std::string(clock) + "\" is neither wall nor machine; wall is used");
  }
  options.terminal = isatty(0) && isatty(1);
  options.echoStdout = !options.terminal;
  return options;
}
