#include "sim/scenario.h"

#include "sim/simlog.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

bool ParseBool(const std::string& v, bool* out) {
  if (v == "yes" || v == "1" || v == "true" || v == "on") { *out = true; return true; }
  if (v == "no" || v == "0" || v == "false" || v == "off") { *out = false; return true; }
  return false;
}

}  // namespace

bool ParseUint(const std::string& v, uint32_t max, uint32_t* out) {
  if (v.empty() || v.size() > 10) return false;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > max) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

namespace {

std::vector<std::string> SplitNumbers(const std::string& v) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(v);
  while (std::getline(in, item, ',')) {
    std::string d = DialDigits(item);
    if (!d.empty()) out.push_back(d);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value exactly as written after '=', or the inside of double quotes with \r \n \\ \" \xHH.
// False for any other escape, a \x without two hex digits, or a backslash just before the
// closing quote.
bool Unquote(const std::string& v, std::string* out) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') {
    *out = v;
    return true;
  }
  out->clear();
  const size_t end = v.size() - 1;  // the closing quote
  for (size_t i = 1; i < end; ++i) {
    char c = v[i];
    if (c != '\\') { *out += c; continue; }
    if (++i >= end) return false;
    char e = v[i];
    if (e == 'r') *out += '\r';
    else if (e == 'n') *out += '\n';
    else if (e == '\\' || e == '"') *out += e;
    else if (e == 'x' && i + 2 < end && HexDigit(v[i + 1]) >= 0 && HexDigit(v[i + 2]) >= 0) {
      *out += static_cast<char>(HexDigit(v[i + 1]) * 16 + HexDigit(v[i + 2]));
      i += 2;
    } else return false;
  }
  return true;
}

}  // namespace

std::string DialDigits(const std::string& dialString) {
  std::string out;
  for (char c : dialString) {
    if ((c >= '0' && c <= '9') || c == '*' || c == '#') out += c;
  }
  return out;
}

DialOutcome Scenario::Outcome(const std::string& digits) const {
  if (noDialtone) return DialOutcome::kNoDialtone;
  for (const auto& n : busy) if (n == digits) return DialOutcome::kBusy;
  for (const auto& n : noAnswer) {
    if (n == digits) return noAnswerSilent ? DialOutcome::kSilence : DialOutcome::kNoAnswer;
  }
  return DialOutcome::kConnect;
}

namespace {

// The keys with a value of their own, each read by its row: false for a bad value, which leaves
// the setting as it was. `account=` and the S-registers (`sN=`) are read apart.
using Take = bool (*)(const std::string& v, Scenario* s);

template <std::string Scenario::*Field>
bool TakeText(const std::string& v, Scenario* s) {
  s->*Field = v;
  return true;
}

template <bool Scenario::*Field>
bool TakeFlag(const std::string& v, Scenario* s) {
  return ParseBool(v, &(s->*Field));
}

template <uint32_t Scenario::*Field, uint32_t Most>
bool TakeCount(const std::string& v, Scenario* s) {
  return ParseUint(v, Most, &(s->*Field));
}

// One of `names`, as the value at the same place in `values`.
template <typename T, size_t N>
bool TakeChoice(const std::string& v, const char* const (&names)[N], const T (&values)[N], T* out) {
  for (size_t i = 0; i < N; ++i) {
    if (v == names[i]) {
      *out = values[i];
      return true;
    }
  }
  return false;
}

struct KeyRow {
  const char* key;
  Take take;
};

const KeyRow kKeys[] = {
    {"address", TakeText<&Scenario::address>},
    {"connect", [](const std::string& v, Scenario* s) { return s->connectText = v, s->connectGiven = true; }},
    {"busy", [](const std::string& v, Scenario* s) { return s->busy = SplitNumbers(v), true; }},
    {"noanswer", [](const std::string& v, Scenario* s) { return s->noAnswer = SplitNumbers(v), true; }},
    {"noanswer_result",
     [](const std::string& v, Scenario* s) {
       return TakeChoice(v, {"nocarrier", "silence"}, {false, true}, &s->noAnswerSilent);
     }},
    {"nodialtone", TakeFlag<&Scenario::noDialtone>},
    {"dial_ms", TakeCount<&Scenario::dialMs, 3600000>},
    {"login_before_connect", TakeFlag<&Scenario::loginBeforeConnect>},
    {"dead", TakeFlag<&Scenario::dead>},
    {"start",
     [](const std::string& v, Scenario* s) {
       using S = Scenario::Start;
       return TakeChoice(v, {"idle", "data", "command", "login"}, {S::kIdle, S::kData, S::kCommand, S::kLogin},
                         &s->start);
     }},
    {"password_limit",
     [](const std::string& v, Scenario* s) {
       uint32_t n = 0;
       if (!ParseUint(v, 1000, &n) || n == 0) return false;
       s->passwordLimit = static_cast<int>(n);
       return true;
     }},
    {"login_timeout", TakeCount<&Scenario::loginTimeoutS, 86400>},
    {"reprompt_before_hangup", TakeFlag<&Scenario::repromptBeforeHangup>},
    {"echo", TakeFlag<&Scenario::echo>},
    {"numeric",
     [](const std::string& v, Scenario* s) {
       bool numeric = false;
       if (!ParseBool(v, &numeric)) return false;
       s->verbose = !numeric;
       return true;
     }},
    {"trickle_us", TakeCount<&Scenario::trickleUs, 10000000>},
    {"lines_per_user", TakeCount<&Scenario::linesPerUser, 256>},
    {"trickle_ms",
     [](const std::string& v, Scenario* s) {
       uint32_t n = 0;
       if (!ParseUint(v, 10000, &n)) return false;
       s->trickleUs = n * 1000;
       return true;
     }},
    {"noise_every_ms", TakeCount<&Scenario::noiseEveryMs, 3600000>},
    {"noise_seed", TakeCount<&Scenario::noiseSeed, 0xFFFFFFFFu>},
    {"log", TakeText<&Scenario::logFile>},
    {"login_prompt", TakeText<&Scenario::loginPrompt>},
    {"first_login_prompt", TakeText<&Scenario::firstLoginPrompt>},
    {"password_prompt", TakeText<&Scenario::passwordPrompt>},
    {"wrong_password", TakeText<&Scenario::wrongPassword>},
    {"terminal_prompt", TakeText<&Scenario::terminalPrompt>},
    {"address_text", TakeText<&Scenario::addressText>},
};

// `account=user:password`: "" when taken, else what is wrong (never the password).
std::string TakeAccount(const std::string& v, Scenario* s) {
  size_t colon = v.find(':');
  if (colon == std::string::npos || colon == 0) return "account needs user:password";
  if (colon > kMaxAccountField || v.size() - colon - 1 > kMaxAccountField) {
    return "account longer than the server holds (" + std::to_string(kMaxAccountField) +
           " bytes for a name or a password)";
  }
  if (!s->accountsGiven) s->accounts.clear();
  s->accountsGiven = true;
  s->accounts.push_back({v.substr(0, colon), v.substr(colon + 1)});
  return "";
}

// `sN=V`, an S-register's default: whether `key` is one (then `*ok` says whether it was taken).
bool TakeRegister(const std::string& key, const std::string& v, Scenario* s, bool* ok) {
  if (key.size() < 2 || (key[0] != 's' && key[0] != 'S') ||
      key.find_first_not_of("0123456789", 1) != std::string::npos) {
    return false;
  }
  uint32_t reg = 0, n = 0;
  *ok = ParseUint(key.substr(1), 255, &reg) && ParseUint(v, 255, &n);
  if (*ok) s->sregs[static_cast<int>(reg)] = static_cast<int>(n);
  return true;
}

}  // namespace

Scenario ParseScenario(const std::string& text, std::vector<std::string>* errors,
                       std::vector<std::string>* warnings) {
  Scenario s;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  auto bad = [&](const std::string& why) {
    if (errors) errors->push_back("line " + std::to_string(lineNo) + ": " + why);
  };
  auto warn = [&](const std::string& why) {
    std::vector<std::string>* to = warnings ? warnings : errors;
    if (to) to->push_back("line " + std::to_string(lineNo) + ": " + why);
  };
  std::map<std::string, int> accountLines;   // each account name and the line that gave it
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    size_t eq = line.find('=');
    // Not repeated: a line without '=' may be a mistyped account line, password and all.
    if (eq == std::string::npos) { bad("no '=' (key=value)"); continue; }
    std::string key = line.substr(first, eq - first);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string raw = line.substr(eq + 1);
    std::string v;
    if (!Unquote(raw, &v)) {
      // An account's value holds a password: never repeated in a report.
      bad("bad value for " + key + (key == "account" ? std::string() : ": \"" + raw + "\""));
      continue;
    }
    if (key == "account") {
      std::string fault = TakeAccount(v, &s);
      if (!fault.empty()) {
        bad(fault);
        continue;
      }
      // Taken as written, with a warning: the name is said (names are logged at every login),
      // the password never.
      const SimAccount& a = s.accounts.back();
      auto [first, isNew] = accountLines.emplace(a.user, lineNo);
      if (!isNew) {
        warn("account " + Quote(a.user) + " again (first on line " + std::to_string(first->second) +
             "): either password opens it");
      }
      // The server drops NUL and line feed, ends the line at carriage return and rubs out at
      // backspace or delete: a name holding one of them can never be typed.
      if (a.user.find_first_of(std::string("\0\r\n\b\x7f", 5)) != std::string::npos) {
        warn("account " + Quote(a.user) + ": the name holds a NUL, CR, LF, backspace or delete, which nobody can type");
      }
      if (a.password.empty()) warn("account " + Quote(a.user) + ": an empty password");
      if (a.password.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
        warn("account " + Quote(a.user) + ": the password holds a NUL, CR or LF, which nobody can type");
      }
      continue;
    }
    bool ok = true;
    const KeyRow* row = nullptr;
    for (const KeyRow& r : kKeys) {
      if (key == r.key) row = &r;
    }
    if (row) {
      ok = row->take(v, &s);
    } else if (!TakeRegister(key, v, &s, &ok)) {
      // Repeated only when it reads as a key: what stands before a stray '=' may be a password.
      const bool word = !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
      bad(word ? "unknown key \"" + key + "\"" : std::string("unknown key (not a word)"));
      continue;
    }
    if (!ok) bad("bad value for " + key + ": \"" + raw + "\"");
  }
  return s;
}

namespace {
// The file's text, if it can be read and holds at most kMaxScenarioBytes.
bool ReadBounded(const std::string& path, const std::string& what, std::string* text,
                 std::vector<std::string>* errors) {
  text->assign(kMaxScenarioBytes + 1, '\0');
  size_t got = 0;
  // The reason, as the system gives it: no such file, no permission, a folder...
  int fault = 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fault = errno;
  while (fd >= 0 && got < text->size()) {
    ssize_t n = read(fd, &(*text)[got], text->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fault = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (fd >= 0) close(fd);
  if (fault) {
    if (errors) errors->push_back("cannot read " + what + path + ": " + strerror(fault));
    return false;
  }
  text->resize(got);
  // A byte-order mark that an editor put in front is no part of the first line.
  if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
  if (got > kMaxScenarioBytes) {
    if (errors)
      errors->push_back("cannot read " + what + path + ": longer than " + std::to_string(kMaxScenarioBytes) +
                        " bytes");
    return false;
  }
  return true;
}
}  // namespace

bool LoadScenarioFile(const std::string& path, Scenario* scenario, std::vector<std::string>* errors) {
  std::string text;
  if (!ReadBounded(path, "scenario file ", &text, errors)) return false;
  std::vector<std::string> faults;
  *scenario = ParseScenario(text, &faults);
  if (errors)
    for (const std::string& fault : faults) errors->push_back(path + " " + fault);
  return true;
}

bool LoadAccountsFile(const std::string& path, std::vector<SimAccount>* accounts, std::vector<std::string>* errors,
                      std::vector<std::string>* warnings) {
  std::string text, scenario, l;
  if (!ReadBounded(path, "", &text, errors)) return false;
  std::istringstream in(text);
  bool tooLong = false;
  for (int lineNo = 1; std::getline(in, l); ++lineNo) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() > kMaxAccountLine) {
      errors->push_back(path + ": line " + std::to_string(lineNo) + ": longer than " + std::to_string(kMaxAccountLine) +
                        " bytes");
      tooLong = true;
      l.clear();
    }
    bool skip = l.find_first_not_of(" \t") == std::string::npos || l[0] == '#';
    scenario += skip ? "\n" : "account=" + l + "\n";
  }
  std::vector<std::string> faults, doubts;
  Scenario read = ParseScenario(scenario, &faults, &doubts);
  for (const auto& e : faults) errors->push_back(path + ": " + e);
  if (warnings) for (const auto& w : doubts) warnings->push_back(path + ": " + w);
  if (tooLong || !faults.empty()) return false;
  if (!read.accountsGiven) {
    errors->push_back(path + " holds no account");
    return false;
  }
  *accounts = read.accounts;
  return true;
}
