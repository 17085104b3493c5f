// The whole hang-up program after its settings are read, against a fuzz-driven modem.
#include "machine/machine.h"
#include "tests/fuzz/program_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunWholeProgram(ProgramMain, false, data, size);
  return 0;
}
