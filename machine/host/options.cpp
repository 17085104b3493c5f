// The host machine's set-up, read from the environment as a PC's hardware set-up would be.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "machine/host/host.h"

HostOptions HostOptionsFromEnvironment() {
  HostOptions options;
  if (const char* ms = getenv("ZARNPC_TIMEOUT_MS")) {
    char* end = nullptr;
    unsigned long n = strtoul(ms, &end, 10);
    if (*ms != '\0' && *end == '\0' && n > 0 && n <= 3600000) options.timeoutMs = uint32_t(n);
  }
  if (const char* screen = getenv("ZARNPC_SCREEN")) options.screenFile = screen;
  const char* clock = getenv("ZARNPC_CLOCK");
  options.wallClock = !(clock && strcmp(clock, "machine") == 0);
  options.terminal = isatty(0) && isatty(1);
  options.echoStdout = !options.terminal;
  return options;
}
