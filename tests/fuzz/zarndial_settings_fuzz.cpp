// Arbitrary bytes as "zarndial.cnf".
#include "dialer/marcador.h"
#include "tests/fuzz/settings_target.h"

namespace {
void Settings(SettingsOutcome& o) {
  o.numero.assign(numero.chars, numero.length);
  o.usuario.assign(usuario.chars, usuario.length);
  o.cslip = cslip;
  o.codbaudios = codbaudios;
  o.puerta = puerta;
  o.tiempo = tiempo;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunSettingsCase(ReaderProgram{ProgramMain, "zarndial.cnf", ModelDialerSettings, true, Settings}, data, size);
  return 0;
}
