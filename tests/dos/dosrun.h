// Runs a batch of DOS programs in DOSBox (through dosbox-run.sh) in a folder of its own under the
// build tree, and gives back what it left: files, the exit records of KEYFEED.COM, the screen.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tests/dos/screenfile.h"

struct DosRunOrder {
  std::string name;                          // the case's folder under the build tree
  std::vector<std::string> copies;           // built files to put on C:, "FROM=TO" to rename (FROM a
                                             // fixture, a program, or an absolute path)
  std::map<std::string, std::string> files;  // further files on C: (path relative to C:\)
  std::vector<std::string> lines;            // the batch, between "@echo off" and the screen dump
  bool sim = false;                          // a COM port wired to zarnsim, its log in sim.log
  int simPort = 1;                           // the COM port wired to zarnsim (1 or 2)
  std::string scenario;                      // the simulator's scenario file ("" its built-in one)
  std::string simArgs;                       // more options for zarnsim (--ip loopback)
  std::string server;                        // a shell command beside zarnsim (dosbox-run.sh -x)
  int cycles = 30000;
  int seconds = 60;
};

struct DosRunResult {
  std::string dir;   // the folder that was C:
  int status = -1;   // dosbox-run.sh's exit status: 0 when DOSBox ran the batch to its end
  ScreenCells screen;
  std::string screenText;
  std::string File(const std::string& name) const;  // "" when missing
  bool Exists(const std::string& name) const;
  // "exit N type T" that KEYFEED.COM wrote to `name`: the exit code, or -1.
  int ExitCode(const std::string& name) const;
  std::string Row(int y) const;  // screen row y (1-based), UTF-8, trailing blanks dropped
  std::string Text() const;      // all rows, trailing blanks dropped, one line each
};

// Reads a whole file ("" when missing).
std::string ReadFile(const std::string& path);

// A PCSTATE record without the COM1 line (the call's DTR and RTS come and go with the dialer).
std::string WithoutCom1(const std::string& record);

// Every ZARNDIAL.COM and CUELGA.COM that the batch runs under the key feeder also has its stacks
// checked: how deep each went goes to stacks.txt in the run's folder, and a stack left with less
// than 2 KB never touched fails the test.
DosRunResult RunInDosBox(const DosRunOrder& order);

// The batch line that runs PROGRAM with ARGS under the key feeder, keys from KEYS, its exit
// recorded in RESULT.
std::string Fed(const std::string& keys, const std::string& result, const std::string& program,
                const std::string& args = "");

// Paths of the build.
std::string FixtureDir();
std::string ProgramDir();
std::string HostProbe();
std::string HostProgram(const std::string& name);  // zarndial, cuelga, termin.com, slipper.exe ...
