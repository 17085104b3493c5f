// What one simulated modem and its terminal server are like: the settings of a scenario file.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

// The longest login name or password the terminal server holds: a longer account is refused
// when it is read, a longer typed line never matches.
constexpr size_t kMaxAccountField = 255;

struct SimAccount {
  std::string user;
  std::string password;
};

// What a dialled number leads to.
enum class DialOutcome { kConnect, kBusy, kNoAnswer, kSilence, kNoDialtone };

struct Scenario {
  // Terminal server.
  std::vector<SimAccount> accounts{{"demo", "zarn"}};
  bool accountsGiven = false;         // the accounts come from the file, not the built-in one
  std::string address = "10.0.0.2";
  int passwordLimit = 3;              // wrong passwords before the server hangs up
  uint32_t loginTimeoutS = 60;        // from a dialled call's connect to an accepted login (0 none)
  bool repromptBeforeHangup = false;  // send the login prompt once more before hanging up
  bool loginBeforeConnect = false;    // no CONNECT line: the server's "login:" comes at once
  std::string loginPrompt = "\r\nUsuario: ";
  std::string firstLoginPrompt = "\r\nlogin: ";  // only with loginBeforeConnect
  std::string passwordPrompt = "\r\nPalabra de paso: ";
  std::string wrongPassword = "\r\nLogin incorrecto\r\n";
  std::string terminalPrompt = "\r\nTipo de terminal (vt100, slip)? ... ";
  std::string addressText = "Your address is ";

  // Modem.
  std::string connectText = " 2400";  // what follows "CONNECT" on its line
  bool connectGiven = false;          // the scenario's own: else a line speed the modem knows wins
  std::vector<std::string> busy;      // numbers (digits only) that are busy
  std::vector<std::string> noAnswer;  // numbers that never answer
  bool noAnswerSilent = false;        // a number that never answers gives no result at all
  bool noDialtone = false;            // every dial finds no dial tone
  uint32_t dialMs = 2000;             // from the dial command to its result
  bool dead = false;                  // the modem is switched off: no answers, no status lines
  enum class Start { kIdle, kData, kCommand, kLogin } start = Start::kIdle;
  bool echo = true;
  bool verbose = true;
  std::map<int, int> sregs;           // S-register defaults that differ from the built-in ones

  // The line.
  uint32_t trickleUs = 0;             // at least this long between two bytes to the PC
  uint32_t noiseEveryMs = 0;          // during a call, about one garbage byte this often (0 none)
  uint32_t noiseSeed = 1;
  uint32_t linesPerUser = 0;          // a bank's lines one user may hold in calls (0: half, at least 1)

  std::string logFile;                // "" the user of the library chooses

  DialOutcome Outcome(const std::string& digits) const;
};

// Reads a scenario file's text over the built-in scenario. Unknown keys and bad values are
// reported in `errors` (one line each, with the line number) and skipped. Accounts that are
// taken but cannot work as meant (a name given twice, a name nobody can type, an empty
// password) are reported in `warnings`, or in `errors` without it.
Scenario ParseScenario(const std::string& text, std::vector<std::string>* errors,
                       std::vector<std::string>* warnings = nullptr);
// The most a scenario file may hold; a longer one is not read.
constexpr size_t kMaxScenarioBytes = 65536;

// Reads the file; false (with the reason in `errors`) if it cannot be read or is too long.
bool LoadScenarioFile(const std::string& path, Scenario* scenario, std::vector<std::string>* errors);

// The accounts of a file of user:password lines (blank lines and # comments skipped), as
// bounded as a scenario file; each line at most kMaxAccountLine bytes. False, with the reasons
// in `errors`, for a file that cannot be read, is too long, holds a bad line or no account; no
// reason repeats a password. Accounts taken with a fault go to `warnings` (see ParseScenario).
constexpr size_t kMaxAccountLine = 1023;
bool LoadAccountsFile(const std::string& path, std::vector<SimAccount>* accounts, std::vector<std::string>* errors,
                      std::vector<std::string>* warnings = nullptr);

// A decimal number written with digits only (at most ten), no more than `max`.
bool ParseUint(const std::string& v, uint32_t max, uint32_t* out);

// The digits, '*' and '#' of a dial string: blanks, dashes, T, P and other modifiers dropped.
std::string DialDigits(const std::string& dialString);
