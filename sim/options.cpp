// zarnsim's options as one table: each row names an option, what follows it, the kind of line it
// goes with, its help and how its value is taken. The reader, the usage lines and --help all
// come from the rows, so an option is added with one row (and its field in Options).
#include "sim/options.h"

#include <arpa/inet.h>
#include <stdio.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/serialdevice.h"

namespace {

// The kind of line an option goes with; kAny: every kind (the COMMON options).
enum class Serve { kAny, kListen, kPty, kDevice };

struct Row {
  const char* name;     // "--listen"
  const char* value;    // what follows it in the help ("HOST:PORT"); nullptr for a switch
  const char* choices;  // "raw|dosbox": the values taken, checked before `take`; nullptr: any
  Serve serve;
  bool key;             // the option that chooses its kind of line
  const char* help;     // lines for the help text, '\n' between them
  // Takes the value (or "" for a switch) into the options; "" or the fault in the value.
  std::string (*take)(const std::string& value, Options* o);
};

// A whole decimal number from 1 to `most`.
bool ParseCount(const std::string& text, long most, long* n) {
  uint32_t v = 0;
  if (!ParseUint(text, static_cast<uint32_t>(most), &v) || v == 0) return false;
  *n = static_cast<long>(v);
  return true;
}

std::string TakeListen(const std::string& v, Options* o) {
  size_t colon = v.rfind(':');
  if (colon == std::string::npos) return "not HOST:PORT (127.0.0.1:5555)";
  std::string portText = v.substr(colon + 1);
  uint32_t port = 0;
  if (portText.size() > 5 || !ParseUint(portText, 65535, &port)) {
    return "the port must be a number from 1 to 65535 (0: any free port)";
  }
  o->listen.sin_family = AF_INET;
  o->listen.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, v.substr(0, colon).c_str(), &o->listen.sin_addr) != 1) return "not an IPv4 address";
  return "";
}

std::string TakeSpeed(const std::string& v, Options* o) {
  uint32_t n = 0;
  if (v.size() > 6 || !ParseUint(v, 115200, &n) || !SpeedSupported(n)) {
    return std::string("not one of ") + kSupportedSpeeds + " bit/s";
  }
  o->speed = static_cast<long>(n);
  return "";
}

std::string TakeLines(const std::string& v, Options* o) {
  if (ParseCount(v, kMaxLines, &o->lines)) return "";
  return "a number from 1 to " + std::to_string(kMaxLines);
}

std::string TakeState(const std::string& v, Options* o) {
  if (!std::filesystem::is_directory(v)) return "not a directory";
  o->stateDir = v;
  return "";
}

const Row kRows[] = {
    {"--listen", "HOST:PORT", nullptr, Serve::kListen, true,
     "serve a bank of lines on this TCP address, a connection each\n"
     "(DOSBox's nullmodem, a program's tcp: port); prints \"listening on\n"
     "PORT\" (0: any free port); an address other than 127.0.0.1 lets other\n"
     "machines call",
     TakeListen},
    {"--encoding", nullptr, "raw|dosbox", Serve::kListen, false,
     "raw: plain bytes, no control lines (the default); dosbox:\n"
     "DOSBox's nullmodem with transparent:0 (FF escapes carry DTR, RTS\n"
     "and break)",
     [](const std::string& v, Options* o) { return o->dosbox = v == "dosbox", std::string(); }},
    {"--lines", "N", nullptr, Serve::kListen, false,
     "lines in the bank, 1 to 256 (default 8); a call takes a free one,\n"
     "a connection's modem costs none",
     TakeLines},
    {"--once", nullptr, nullptr, Serve::kListen, false,
     "end when the first connection has closed and no other is open",
     [](const std::string&, Options* o) { return o->once = true, std::string(); }},
    {"--pty", nullptr, nullptr, Serve::kPty, true,
     "serve one line on a pseudo-terminal; prints \"pty /dev/pts/N\"",
     [](const std::string&, Options* o) { return o->pty = true, std::string(); }},
    {"--device", "PATH", nullptr, Serve::kDevice, true,
     "serve one line on a serial device, for a PC on a null-modem cable",
     [](const std::string& v, Options* o) { return o->device = v, std::string(); }},
    {"--speed", "BPS", nullptr, Serve::kDevice, false,
     "the device's speed, 300 to 115200 (default: as stty left it)",
     TakeSpeed},
    {"--scenario", "FILE", nullptr, Serve::kAny, false,
     "the modem's and the server's settings and accounts\n"
     "(sim/SCENARIO.md)",
     [](const std::string& v, Options* o) { return o->scenarioPath = v, std::string(); }},
    {"--log", "FILE", nullptr, Serve::kAny, false,
     "append the log to FILE (default: the scenario's log=, or no log)",
     [](const std::string& v, Options* o) { return o->logPath = v, std::string(); }},
    {"--ip", nullptr, "loopback|nat", Serve::kAny, false,
     "carry IP once a login has said slip: loopback reaches only this\n"
     "machine's 127.0.0.1, as the gateway 10.0.2.2; nat the whole network.\n"
     "Needs an account of your own (--accounts, or account= in the\n"
     "scenario). Without --ip a login's SLIP frames go nowhere",
     [](const std::string& v, Options* o) { return o->ip = v, std::string(); }},
    {"--accounts", "FILE", nullptr, Serve::kAny, false,
     "the accounts, a user:password line each (# comments)",
     [](const std::string& v, Options* o) { return o->accountsPath = v, std::string(); }},
    {"--state", "DIR", nullptr, Serve::kAny, false,
     "keep the calls left up for their users in DIR/zarnsim.lineK.state",
     TakeState},
    {"--help", nullptr, nullptr, Serve::kAny, false, "print this text and exit (also -h)", nullptr},
};

const Row* Find(const std::string& name) {
  for (const Row& r : kRows) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

// "--ip loopback|nat", "--lines N", "--once".
std::string Written(const Row& r) {
  std::string s = r.name;
  if (r.value) s += std::string(" ") + r.value;
  if (r.choices) s += std::string(" ") + r.choices;
  return s;
}

// The usage lines: a form for each kind of line, then the common options.
std::string UsageText() {
  std::string text;
  for (Serve kind : {Serve::kListen, Serve::kPty, Serve::kDevice}) {
    std::string line = text.empty() ? "usage: zarnsim [COMMON]" : "       zarnsim [COMMON]";
    for (const Row& r : kRows) {
      if (r.serve == kind && r.key) line += " " + Written(r);
    }
    for (const Row& r : kRows) {
      if (r.serve == kind && !r.key) line += " [" + Written(r) + "]";
    }
    text += line + "\n";
  }
  text += "       zarnsim --help\nCOMMON:";
  for (const Row& r : kRows) {
    if (r.serve == Serve::kAny && r.take) text += " [" + Written(r) + "]";
  }
  return text + "\n";
}

const char* KeyOf(Serve kind) {
  for (const Row& r : kRows) {
    if (r.serve == kind && r.key) return r.name;
  }
  return "";
}

int Refuse(const std::string& why) {
  fprintf(stderr, "zarnsim: %s\n", why.c_str());
  return 2;
}

}  // namespace

std::string HelpText() {
  std::string text = UsageText();
  text +=
      "\nA Hayes modem with a terminal server behind it, at the other end of a PC's\n"
      "serial line: a bank of lines on a TCP port, a pseudo-terminal, or a serial\n"
      "device. It answers AT commands, dials, and logs the caller in (demo:zarn\n"
      "unless the scenario or --accounts say otherwise); with --ip a SLIP login\n"
      "carries IP. Ends on SIGTERM, SIGINT (Ctrl-C) or SIGHUP. Exit codes: 0 done, 1 a\n"
      "file, port or device that cannot be had, 2 a command line refused.\n\n";
  constexpr size_t kColumn = 24;
  for (const Row& r : kRows) {
    std::string head = "  " + Written(r);
    std::string help = r.help;
    size_t start = 0;
    for (bool first = true; start <= help.size(); first = false) {
      size_t end = help.find('\n', start);
      if (end == std::string::npos) end = help.size();
      std::string left = first ? head : "";
      left += std::string(left.size() < kColumn ? kColumn - left.size() : 1, ' ');
      text += left + help.substr(start, end - start) + "\n";
      start = end + 1;
    }
  }
  return text;
}

bool ReadOptions(int argc, char** argv, Options* o, int* code) {
  *code = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      fputs(HelpText().c_str(), stdout);
      *code = 0;
      return false;
    }
  }
  std::set<const Row*> given;
  for (int i = 1; i < argc; ++i) {
    const Row* r = Find(argv[i]);
    if (!r) return *code = Refuse(std::string("unknown option ") + argv[i] + " (zarnsim --help lists them)"), false;
    std::string value;
    if (r->value || r->choices) {
      if (i + 1 >= argc) return *code = Refuse(Written(*r) + ": the value is missing"), false;
      value = argv[++i];
    }
    if (r->choices) {
      std::string list = std::string("|") + r->choices + "|";
      if (value.find('|') != std::string::npos || list.find("|" + value + "|") == std::string::npos) {
        std::string named = r->choices;
        for (size_t bar; (bar = named.find('|')) != std::string::npos;) named.replace(bar, 1, ", ");
        return *code = Refuse(std::string(r->name) + " " + value + ": not one of " + named), false;
      }
    }
    std::string fault = r->take(value, o);
    if (!fault.empty()) return *code = Refuse(std::string(r->name) + " " + value + ": " + fault), false;
    given.insert(r);
  }
  Serve kind = Serve::kAny;
  for (const Row* r : given) {
    if (!r->key) continue;
    if (kind != Serve::kAny) {
      return *code = Refuse(std::string(KeyOf(kind)) + " and " + r->name + ": one kind of line at a time"), false;
    }
    kind = r->serve;
  }
  if (kind == Serve::kAny) {
    fprintf(stderr, "%szarnsim --help explains the options\n", UsageText().c_str());
    return false;
  }
  for (const Row* r : given) {
    if (r->serve != Serve::kAny && r->serve != kind) {
      return *code = Refuse(std::string(r->name) + " goes with " + KeyOf(r->serve)), false;
    }
  }
  return true;
}

std::string ReachWarning(const Options& o) {
  if (o.pty || !o.device.empty()) return "";
  uint32_t addr = ntohl(o.listen.sin_addr.s_addr);
  if ((addr >> 24) == 127) return "";
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &o.listen.sin_addr, text, sizeof text);
  std::string where = addr == 0 ? "every interface of this machine answers" : "other machines can call";
  std::string what = o.ip.empty() ? "the modem and the login are"
                     : o.ip == "nat" ? "the modem, the login and the IP side (the network through NAT) are"
                                     : "the modem, the login and the IP side (this machine's 127.0.0.1) are";
  return "zarnsim: --listen " + std::string(text) + ":" + std::to_string(ntohs(o.listen.sin_port)) + ": " + where +
         ": " + what + " reachable from the network (127.0.0.1 keeps them to this machine)";
}
