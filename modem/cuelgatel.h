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

// The same steps on `puerta` as it is (set up, its interrupt installed), within the `esperas` the
// caller set: DTR pulse, "at" (or the escape "+++"), "at h0", DTR dropped. The caller's port stays
// installed; DTR is left low after a confirmed hang-up.
bool cuelgaenpuerta();

// The outcome of a hang-up for the user: "---Colgado el teléfono", or the two warnings that the
// telephone may be left off hook.
void informacuelgue(bool colgado);

// The port set-up of both programs: `puerta` programmed at `codbaudios` 8N1, its interrupt
// installed, DTR and RTS raised.
void abrepuerta();
