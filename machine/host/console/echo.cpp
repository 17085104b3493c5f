// The headless echo of the console.
#include "machine/host/console/echo.h"

#include <vector>

#include "machine/host/console/output.h"
#include "machine/host/console/screen.h"

namespace {
bool echoToStdout = false;
std::string consoleLog;
std::vector<HostLogLine> logLines{HostLogLine{"", false}};  // the last one is still being written
std::string pendingStdout;
}  // namespace

void EchoReset(bool toStdout) {
  echoToStdout = toStdout;
  consoleLog.clear();
  logLines.assign(1, HostLogLine{"", false});
  pendingStdout.clear();
}

void EchoText(const std::string& utf8) {
  consoleLog += utf8;
  for (char c : utf8) {
    if (c == '\n') {
      logLines.push_back(HostLogLine{"", false});
      continue;
    }
    if (logLines.back().text.empty()) logLines.back().red = ((Screen().attr >> 4) & 0x07) == 4;
    logLines.back().text += c;
  }
  if (!echoToStdout) return;
  pendingStdout += utf8;
  if (utf8.find('\n') != std::string::npos || pendingStdout.size() > 4096) EchoFlush();
}

void EchoToStdout(bool on) { echoToStdout = on; }

bool EchoLineOpen() { return !logLines.back().text.empty(); }

void EchoFlush() {
  // Standard output gone, or stuck when a break comes: the echo is only a copy.
  WriteOut(1, pendingStdout.data(), pendingStdout.size());
  pendingStdout.clear();
}

std::string HostConsoleLog() { return consoleLog; }

std::vector<HostLogLine> HostConsoleLines() {
  std::vector<HostLogLine> lines = logLines;
  if (lines.back().text.empty()) lines.pop_back();
  return lines;
}
