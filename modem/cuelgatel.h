// Putting the modem back on hook: DTR pulse, "at" (or the escape "+++"), "at h0", DTR dropped.
#pragma once
#include <stdint.h>

// Where the two programs' hang-ups differ; each program defines `variantecuelgue`.
struct VarianteCuelgue {
  int16_t divisor;       // esperas = tiempo div this
  bool preparapuerta;    // set up and install the port first, remove its interrupt at the end
  bool nocarrieresok;    // "NO CARRIER" after "+++" counts as the modem listening again
};
extern VarianteCuelgue variantecuelgue;

// True when the modem confirmed "at h0" with "OK".
bool cuelgatel();
