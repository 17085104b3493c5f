// The bank of lines on a listening TCP socket: each connection is the PC's end of a serial line
// of its own. A connection takes the first line no other connection holds, so that a program
// that comes back after another ends (the hang-up program after the dialer) finds the call it
// left; beyond the last line a caller is told "all lines busy" and closed.
#pragma once
#include <memory>
#include <vector>

#include "sim/line.h"
#include "sim/simlog.h"

struct TcpBankOptions {
  bool dosbox = false;   // DOSBox's nullmodem stream (dosboxwire.h) rather than plain bytes
  bool once = false;     // end when the first connection has closed and no other is open
};

// Serves `lines` on `listenFd` (listening, any blocking mode) until a stop. `log` is the
// program's own log, for what is no line's (a caller turned away). Returns the exit code.
int ServeTcp(const std::vector<std::unique_ptr<Line>>& lines, int listenFd, SimLog& log,
             const TcpBankOptions& options);
