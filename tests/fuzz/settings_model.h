// An independent model of the two settings readers: the line rules, the integer conversion and
// the keys, giving what a reader must do with a file: its exit code, its messages and the settings.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct Conversion {
  int32_t value;
  int errorPosition;  // 0: accepted
};
Conversion ConvertInteger(const std::string& text);

// The lines of a settings file as the readers see them (each cut to 80 characters).
std::vector<std::string> SettingsLines(const std::string& file);

struct SettingsOutcome {
  bool accepted;                    // the reader returned
  int exitCode;                     // when not accepted
  std::vector<std::string> messages;  // the lines written, code page 437
  std::string numero, usuario;      // dialer only
  bool cslip = false;
  int codbaudios = 5, puerta = 1, tiempo = 0;
};
SettingsOutcome ModelDialerSettings(const std::string& file);
SettingsOutcome ModelCuelgaSettings(const std::string& file);
