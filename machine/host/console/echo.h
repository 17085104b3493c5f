// The headless echo of the console: what the programs write (outside the modem pane), as UTF-8,
// kept for HostConsoleLog() and HostConsoleLines() and, when enabled, copied to standard output.
#pragma once
#include <string>

// Empties the log; `toStdout`: copy it to standard output.
void EchoReset(bool toStdout);
// Adds text; each line remembers whether it began on a red background.
void EchoText(const std::string& utf8);
// True when the last line has text and no line end yet.
bool EchoLineOpen();
// Writes out what the echo holds for standard output.
void EchoFlush();
// Turns the copy to standard output on or off (a terminal too small to draw on).
void EchoToStdout(bool on);
