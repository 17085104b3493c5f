// Arbitrary bytes as "cuelga.cnf".
#include "cuelga/colgador.h"
#include "tests/fuzz/settings_target.h"

namespace {
void Settings(SettingsOutcome& o) {
  o.codbaudios = codbaudios;
  o.puerta = puerta;
  o.tiempo = tiempo;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunSettingsCase(ReaderProgram{ProgramMain, "cuelga.cnf", ModelCuelgaSettings, false, Settings}, data, size);
  return 0;
}
