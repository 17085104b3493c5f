// Whole program runs on machine time against the in-process modem and terminal-server simulator,
// in a fresh folder with the stand-in packet driver programs.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "machine/host/host.h"
#include "tests/support/temp_dir.h"

struct Dialogue {
  std::string scenario;             // the simulator's scenario file
  std::string settings;             // "zarndial.cnf" or "cuelga.cnf"
  std::string typed;                // keys typed when the program reads one
  std::string pressAfterEnter;      // a key pressed (pending) once the program has read an Enter
  std::vector<std::string> missing; // stand-ins left out of the folder
  bool driverFails = false;         // the stand-in driver ends without staying resident
  SerialPeer* peer = nullptr;       // the far end of COM1 instead of the simulator
  unsigned typingMs = 0;            // how long the user takes over each key typed on read
  bool terminatorFails = false;     // the stand-in terminator leaves the driver and ends with 2
};

struct Outcome {
  int exitCode;
  std::vector<HostLogLine> lines;   // the console log
  std::string simLog;
  std::string standins;             // what the stand-ins were started with
  std::string cuelgaCnf;
  std::string screen;               // the screen file
  std::string keysKept;             // what the keyboard still holds of the keys read
};

// A folder that stays for several runs (so that the modem keeps its state between programs).
class Bench {
 public:
  Outcome Run(uint8_t (*entry)(), const char* settingsFile, const Dialogue& d);
  TempDir& dir() { return dir_; }

 private:
  TempDir dir_;
};

// Checks that `expected` lines appear in the log in this order ("R " in front: written on red).
void ExpectLinesInOrder(const Outcome& o, const std::vector<std::string>& expected);
// Checks that `texts` appear in the simulator's log in this order.
void ExpectLogInOrder(const Outcome& o, const std::vector<std::string>& texts);
bool LogHas(const Outcome& o, const std::string& line);
