// The settings-reader fuzz targets: arbitrary bytes as the program's settings file, the program's
// entry run on the host machine, stopped as soon as it leaves its reader (at its first port
// set-up or its first program start), and compared with the model of the readers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "tests/fuzz/settings_model.h"

struct ReaderProgram {
  uint8_t (*entry)();
  const char* file;
  SettingsOutcome (*model)(const std::string& file);
  bool dialer;                         // numero, usuario and cslip are compared too
  void (*settings)(SettingsOutcome&);  // the program's settings after its reader
};

void RunSettingsCase(const ReaderProgram& program, const uint8_t* data, size_t size);
