#include "sim/atparse.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at `i`; false if there is none.
bool ReadNumber(const std::string& s, size_t* i, long* value) {
  size_t start = *i;
  while (*i < s.size() && s[*i] == ' ') ++*i;
  if (*i >= s.size() || !IsDigit(s[*i])) {
    *i = start;
    return false;
  }
  if (*i >= s.size() || !IsDigit(s[*i])) return false;
  long v = 0;
  while (*i < s.size() && IsDigit(s[*i])) {
    if (v < 99999) v = v * 10 + (s[*i] - '0');
    if (v > 99999) v = 99999;
    ++*i;
  }
  *value = v;
  return true;
}

}  // namespace

AtLine ParseAtLine(const std::string& line) {
  AtLine out;
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\n')) ++i;
  if (i == line.size()) { out.empty = true; return out; }
  if (line.compare(i, 2, "AT") != 0 && line.compare(i, 2, "at") != 0) return out;
  out.isAt = true;
  i += 2;
  while (i < line.size()) {
    char c = Upper(line[i]);
    if (c == ' ') { ++i; continue; }
    AtCommand cmd;
    ++i;
    if ((c == '&' || c == '\\' || c == '%') && i < line.size()) {
      cmd.name = std::string(1, c) + Upper(line[i]);
      ++i;
    } else {
      cmd.name = std::string(1, c);
    }
    if (c == 'D') {
      cmd.dial = line.substr(i);
      out.commands.push_back(cmd);
      break;
    }
    if (c == 'S') {
      cmd.hasValue = ReadNumber(line, &i, &cmd.value);
      while (i < line.size() && line[i] == ' ') ++i;
      if (i < line.size() && (line[i] == '=' || line[i] == '?')) {
        cmd.op = line[i++];
        if (cmd.op == '=') {
          ReadNumber(line, &i, &cmd.setValue);   // "S7=" sets 0, as on the classic modems
        }
      }
    } else if (c == '=') {
      ReadNumber(line, &i, &cmd.setValue);   // sets the register selected by "Sn"
    } else if ((c >= 'A' && c <= 'Z') || cmd.name.size() == 2) {
      cmd.hasValue = ReadNumber(line, &i, &cmd.value);
    }
    out.commands.push_back(cmd);
  }
  return out;
}
