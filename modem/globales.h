// The settings and dialogue state that both programs keep program-wide.
#pragma once
#include <stdint.h>

#include "serial/comport.h"
#include "text/text.h"

extern int16_t puerta;       // serial port number, 1 to 4 (cuelga may read any digit)
extern BaudCode codbaudios;  // line speed
extern int16_t tiempo;       // time-out setting, positive
extern int16_t esperas;      // wait budget of esperacom, in receive time-outs
extern Text<80> respuesta;   // the first 80 bytes received by the last esperacom

// Sets or clears DtrRtsEnabled of `puerta`; the flag exists for ports 1 to 4 only.
void permitedtr(bool permitido);
