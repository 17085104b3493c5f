// zarnsim's command line: one table of options, from which both the reading and the help text
// come (options.cpp).
#pragma once
#include <netinet/in.h>

#include <string>

struct Options {
  std::string scenarioPath, logPath, ip, accountsPath, device, stateDir;
  bool dosbox = false, once = false, pty = false;
  long speed = 0;
  long lines = 0;   // 0: the default
  sockaddr_in listen{};
};

constexpr long kMaxLines = 256;
constexpr long kDefaultLines = 8;

// The command line into `*o`; false with the exit code in `*code` (0 after --help, which prints
// the help text on standard output; 2 for a command line refused, with the reason on stderr).
bool ReadOptions(int argc, char** argv, Options* o, int* code);

// What --help prints: the forms of the command, what the program does, and each option.
std::string HelpText();

// For a listening address other machines can reach, a warning of what it opens to them; "" for
// a loopback address or a line that is no TCP bank.
std::string ReachWarning(const Options& o);
