// Runs a host build of a program (the host PC model) in a folder, headless, with COM1 on the
// built-in simulator, typing each step's keys once its console output shows the step's text
// once more (as a user who types only when asked).
#pragma once
#include <string>
#include <utility>
#include <vector>

struct HostRunOrder {
  std::string dir;        // the current directory
  std::string program;    // path of the host executable
  std::string scenario;   // path of the simulator's scenario file ("" its built-in one)
  std::vector<std::pair<std::string, std::string>> typing;  // (text to wait for, keys)
  std::vector<std::string> environment;  // further NAME=VALUE settings
  int seconds = 60;
};

struct HostRunResult {
  int exitCode = -1;
  std::string output;     // what it wrote to standard output
  std::string screenText; // the screen file it left
};

HostRunResult RunOnHost(const HostRunOrder& order);
