#include "tests/fuzz/settings_model.h"

namespace {
bool Starts(const std::string& line, const char* key) { return line.compare(0, std::string(key).size(), key) == 0; }

std::string From(const std::string& line, size_t column) { return column - 1 < line.size() ? line.substr(column - 1) : ""; }

int RateCode(int64_t rate) {
  const int64_t rates[] = {1200, 2400, 4800, 9600, 19200, 38400};
  for (int i = 0; i < 6; ++i)
    if (rates[i] == rate) return 4 + i;
  return 0;
}

struct Fault {
  int code;
  std::vector<std::string> lines;
};

// "baudios=": fills `code`, or gives the fault.
bool Baudios(const std::string& line, int& code, Fault& fault) {
  Conversion c = ConvertInteger(From(line, 9));
  std::vector<std::string> lines;
  int newCode = code;
  if (c.errorPosition == 0) {
    newCode = RateCode(c.value);
  } else {
    lines.push_back("** " + std::to_string(c.errorPosition) + " " + std::to_string(c.value));
  }
  if (c.errorPosition != 0 || newCode == 0) {
    lines.push_back("** " + line + " no especifica una velocidad correcta");
    fault = Fault{1, lines};
    return false;
  }
  code = newCode;
  return true;
}

bool Tiempo(const std::string& line, int& tiempo, Fault& fault) {
  Conversion c = ConvertInteger(From(line, 8));
  // Values outside 16 bits are refused, as the readers choose to.
  if (c.errorPosition != 0 || c.value < -32768 || c.value > 32767) {
    fault = Fault{4, {"** Tiempo ilegal!"}};
    return false;
  }
  if (c.value <= 0) {
    fault = Fault{3, {"** !El tiempo debe de ser positivo!"}};
    return false;
  }
  tiempo = c.value;
  return true;
}

bool PortDigit(const std::string& line, int& port) {
  Conversion c = ConvertInteger(From(line, 11).substr(0, 1));
  if (c.errorPosition != 0) return false;
  port = c.value;
  return true;
}

SettingsOutcome Refused(const Fault& f) {
  SettingsOutcome o{};
  o.accepted = false;
  o.exitCode = f.code;
  o.messages = f.lines;
  return o;
}
}  // namespace

Conversion ConvertInteger(const std::string& text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < n && text[i] == '$';
  if (hex) ++i;
  if (i >= n) return Conversion{0, static_cast<int>(n + 1)};
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const char ch = text[i];
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    if (hex && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    if (hex && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    const uint64_t next = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(d < 0 ? 0 : d);
    if (d < 0 || next > (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return Conversion{0, static_cast<int>(i + 1)};
    magnitude = next;
  }
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  return Conversion{static_cast<int32_t>(negative ? 0u - bits : bits), 0};
}

std::vector<std::string> SettingsLines(const std::string& file) {
  std::string text = file.substr(0, file.find('\x1A'));  // Ctrl-Z ends the file
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    lines.push_back(line.substr(0, 80));
    if (end == std::string::npos) break;
    at = end + 1;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

SettingsOutcome ModelDialerSettings(const std::string& file) {
  SettingsOutcome o{};
  o.accepted = true;
  o.codbaudios = 5;
  o.puerta = 1;
  o.tiempo = 200;
  Fault f;
  for (const std::string& line : SettingsLines(file)) {
    if (Starts(line, "baudios=") && !Baudios(line, o.codbaudios, f)) return Refused(f);
    if (Starts(line, "numero=")) o.numero = From(line, 8);
    if (Starts(line, "cslip=si")) o.cslip = true;
    if (Starts(line, "usuario=")) o.usuario = From(line, 9);
    if (Starts(line, "puerta=com")) {
      if (!PortDigit(line, o.puerta)) return Refused(Fault{2, {"** Numero de puerta ilegal"}});
      if (o.puerta < 1 || o.puerta > 4)
        return Refused(Fault{3, {"** Las puertas solo pueden com1, com2, com3 o com4"}});
    }
    if (Starts(line, "tiempo=") && !Tiempo(line, o.tiempo, f)) return Refused(f);
  }
  if (o.numero.empty()) return Refused(Fault{4, {"** !No se ha especificado el numero a llamar!"}});
  if (o.usuario.empty()) return Refused(Fault{4, {"** !No se ha especificado el usuario!"}});
  return o;
}

SettingsOutcome ModelCuelgaSettings(const std::string& file) {
  SettingsOutcome o{};
  o.accepted = true;
  o.codbaudios = 5;
  o.puerta = 1;
  o.tiempo = 300;
  Fault f;
  for (const std::string& line : SettingsLines(file)) {
    if (Starts(line, "baudios=") && !Baudios(line, o.codbaudios, f)) return Refused(f);
    if (Starts(line, "tiempo=") && !Tiempo(line, o.tiempo, f)) return Refused(f);
    if (Starts(line, "puerta=com") && !PortDigit(line, o.puerta))
      return Refused(Fault{2, {"** Las puertas solo pueden ser la 1 o la 2"}});
  }
  return o;
}
