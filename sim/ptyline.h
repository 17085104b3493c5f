// The line on a pseudo-terminal: its slave device is the PC's serial port. A session lasts while
// a program holds the device open; the slave end stays openable for every program run.
#pragma once
#include "sim/line.h"

// Prints "pty PATH" when ready and serves `line` until a stop. Returns the exit code.
int ServePty(Line& line);
