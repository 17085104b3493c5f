#include <gtest/gtest.h>

#include "sim/atparse.h"

namespace {

// The commands of a line as "NAME[value][op setValue]{dial}" joined by blanks.
std::string Shape(const AtLine& l) {
  if (l.empty) return "<empty>";
  if (!l.isAt) return "<not AT>";
  std::string out;
  for (const auto& c : l.commands) {
    if (!out.empty()) out += ' ';
    out += c.name;
    if (c.hasValue) out += std::to_string(c.value);
    if (c.op) out += std::string(1, c.op) + (c.op == '=' ? std::to_string(c.setValue) : "");
    if (c.name == "D") out += "{" + c.dial + "}";
  }
  return out;
}

TEST(AtParse, LinesIntoCommands) {
  const struct { const char* line; const char* shape; } cases[] = {
      {"at", ""},
      {"AT", ""},
      {"  \nat", ""},
      {"At", "<not AT>"},
      {"aT", "<not AT>"},
      {"ta", "<not AT>"},
      {"", "<empty>"},
      {"   ", "<empty>"},
      {"ate0v1", "E0 V1"},
      {"at e0 v 1", "E0 V1"},
      {"ats 7 = 9", "S7=9"},
      {"ATQ1X4", "Q1 X4"},
      {"at&c1 &d2&k3", "&C1 &D2 &K3"},
      {"ats2? s12=25", "S2? S12=25"},
      {"ats7=", "S7=0"},
      {"ats0", "S0"},
      {"at=5?", "= ?"},
      {"atdt 555-1234", "D{t 555-1234}"},
      {"at d 555 e0", "D{ 555 e0}"},   // D takes the rest of the line
      {"ate0dp123", "E0 D{p123}"},
      {"atz", "Z"},
      {"ath0o", "H0 O"},
      {"ate99999999", "E99999"},
      {"at%c1\\n3", "%C1 \\N3"},
      {"at$", "$"},
      {"at&", "&"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shape(ParseAtLine(c.line)), c.shape) << "line \"" << c.line << "\"";
  }
}

}  // namespace
