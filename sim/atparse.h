// The AT command-line reader: one command line in (without its carriage return), the commands
// it holds out. It knows the syntax only; what a command does is the modem's business.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct AtCommand {
  std::string name;      // upper case: "E", "&D", "S", "D"; a lone bad character as itself
  bool hasValue = false;
  long value = 0;        // the number after the name (0 when none); capped at 99999
  char op = 0;           // S only: '=' set, '?' query, 0 select the register
  long setValue = 0;     // S with '=', and "=": the value to set
  std::string dial;      // D only: the rest of the line, as typed
};

struct AtLine {
  bool empty = false;    // nothing but blanks: the modem says nothing
  bool isAt = false;     // begins with "AT" or "at"
  bool repeat = false;   // "A/": do the last line again
  std::vector<AtCommand> commands;
};

// Leading blanks and line feeds are skipped; the prefix must then be "AT" or "at" (a mixed-case
// prefix is not one). Blanks are skipped, also between a command and its number. D takes the
// rest of the line.
AtLine ParseAtLine(const std::string& line);

