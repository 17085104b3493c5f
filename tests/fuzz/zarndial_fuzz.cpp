// The whole dialer after its settings are read, against a fuzz-driven modem and server.
#include "machine/machine.h"
#include "tests/fuzz/program_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunWholeProgram(ProgramMain, true, data, size);
  return 0;
}
