// The live terminal: the model screen drawn with ANSI sequences, keys read in raw mode.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

// `live`: draw the screen on standard output. `rawInput`: standard input is a terminal to be put
// in raw mode without echo (signals stay on, so Ctrl-C still raises SIGINT). A terminal smaller
// than the screen is not drawn on (a fault says so). True when the screen is drawn.
bool TerminalStart(bool live, bool rawInput);
// Redraws the cells that changed, at most every few tens of milliseconds unless `force`.
void TerminalRefresh(bool force);
void TerminalBell();
// The terminal's own modes while a started program runs, and back.
void TerminalSuspend();
void TerminalResume();
// Final screen, the cursor on a line of its own below it, modes restored. Safe to call more
// than once.
void TerminalStop();
// Only the terminal's modes and colours put back; safe in a signal handler (a crash).
void TerminalEmergencyRestore();

// Turns bytes read from a terminal into PC keys: cursor and function keys become 0 and the scan
// code, DEL becomes backspace. Unknown escape sequences are dropped.
void TerminalKeys(const uint8_t* bytes, size_t count, std::string& keys);
