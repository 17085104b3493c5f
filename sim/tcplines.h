// The bank of lines on a listening TCP socket. Each connection is the PC's serial line to a modem
// of its own, in its power-on state and in command mode, which costs no line; a line of the bank
// is taken when a dial connects and given back when the call ends. With every line in a call a
// dial meets a busy line. A call that a connection leaves up (no login to the IP side) waits
// for the next connection of the same user of this machine, so that a program that comes after
// another (the hang-up program after the dialer) finds it, and nobody else does.
#pragma once
#include <stddef.h>

#include <string>

#include "sim/line.h"
#include "sim/scenario.h"
#include "sim/simlog.h"

struct TcpBankOptions {
  bool dosbox = false;      // DOSBox's nullmodem stream (dosboxwire.h) rather than plain bytes
  bool once = false;        // end when the first connection has closed and no other is open
  size_t lines = 8;         // calls at once
  size_t connections = 96;  // connections at once; beyond, a caller is told so and closed
  std::string stateDir;     // "" none: the calls left up, kept there when the program stops
  LineConfig line;          // each connection's modem (the tag is the connection's)
};

// How many connections a bank of `lines` lines takes at once.
size_t ConnectionBound(size_t lines);
// How many of a bank's lines one caller may hold in calls at once: `perUser` (a scenario's
// lines_per_user) if given, else half the bank, at least one, and never more than the bank.
size_t LineBoundPerUser(size_t lines, size_t perUser);
// How long a call left up waits for its user's next connection before it is hung up.
constexpr uint64_t kLeftCallWaitNs = 600ull * 1000000000ull;

// Serves the bank on `listenFd` (listening, any blocking mode) until a stop. `log` is the
// program's own log, whose file every connection's log shares. Returns the exit code.
int ServeTcp(const Scenario& scenario, int listenFd, SimLog& log, const TcpBankOptions& options);
