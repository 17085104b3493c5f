// The two panes of the screen: the modem's echo above the separator, the messages below.
#pragma once
#include <stdint.h>

#include "text/text.h"

// Console output in the current window.
void escribe(TextRef texto);
void escribeln(TextRef texto);  // the text and a line end
void finlinea();                // carriage return and line feed

extern int16_t xmensajes, ymensajes, xmodem, ymodem;

void iniventanamensajes();
void iniventanamodem();
void ventanamodem();     // leave the message pane for the modem pane
void ventanamensajes();  // and back
void mensaje(TextRef texto);  // a warning or error line, on red
void preparapantalla();
void cierrapantalla();

const uint8_t kSeparador = 205;  // code page 437 double horizontal line
