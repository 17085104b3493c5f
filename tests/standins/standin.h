// What the stand-in programs share: their log and the marker of a resident packet driver.
#pragma once
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace standin {

constexpr const char* kLogFile = "standins.log";
constexpr const char* kResidentMarker = "pktdrv.res";
constexpr int kResidentStatus = 49;  // the host model reads this exit status as "stayed resident"

// The arguments joined with blanks, as the command tail arrived.
inline std::string Tail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += (i > 1 ? " " : "") + std::string(argv[i]);
  return tail;
}

// Appends "NAME: TAIL" to the log in the current directory.
inline void Log(const char* name, const std::string& tail) {
  if (FILE* log = std::fopen(kLogFile, "a")) {
    std::fprintf(log, "%s: %s\n", name, tail.c_str());
    std::fclose(log);
  }
}

// STANDIN_HOLD=NAME: the program of that name never ends by itself (a program that hangs); a
// signal ends it. STANDIN_STUBBORN=1: SIGTERM and SIGHUP do not.
inline void HoldIfAsked(const char* name) {
  const char* hold = std::getenv("STANDIN_HOLD");
  if (hold == nullptr || std::strcmp(hold, name) != 0) return;
  const char* stubborn = std::getenv("STANDIN_STUBBORN");
  if (stubborn != nullptr && std::strcmp(stubborn, "1") == 0) {
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
  }
  std::printf("%s: holding\n", name);
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace standin
