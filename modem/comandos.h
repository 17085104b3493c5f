// Talking to the modem: one command line out, then a wait for one of up to three answers.
#pragma once
#include <stdint.h>

#include "text/text.h"

// Sends `linea` and a carriage return on `puerta`, 200 ms after the call.
void poncom(TextRef linea);

// The same line at once, without the pause (for a caller that takes the pause itself).
void enviacom(TextRef linea);

// Waits until one of the texts has been received (1, 2 or 3; an empty text never matches), echoing
// every byte in the modem pane; 0 when `esperas` receive time-outs have passed or a key is pending.
// The first 80 bytes received are left in `respuesta`.
int16_t esperacom(TextRef texto1, TextRef texto2, TextRef texto3);

// Takes in, without waiting, the bytes received so far, echoing them as esperacom does; true when
// `texto` came among them (the bytes after it are left for the next wait). `respuesta` is kept.
bool recogecom(TextRef texto);
