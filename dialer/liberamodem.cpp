// A modem that does not answer the first "at" may still be in a call (a run broken off with
// Ctrl-Break, a hang-up forgotten): its "at" then goes to the server as data. It is hung up once
// as the hang-up program does, and the line made ready for the next check.
#include "machine/machine.h"
#include "modem/cuelgatel.h"
#include "modem/pantalla.h"
#include "dialer/marcador.h"

BEFORE_PROGRAM_RUN void liberamodem() {
  mensaje(T("...El modem no contesta: puede seguir en una llamada. Colgando primero"));
  const int16_t budget = esperas;
  if (cuelgaenpuerta()) informacuelgue(true);
  esperas = budget;
  // The hang-up leaves DTR low: up again before the modem is spoken to.
  const uint8_t p = static_cast<uint8_t>(puerta);
  permitedtr(true);
  Set_DTR_RTS(p, false);
  permitedtr(false);
}
