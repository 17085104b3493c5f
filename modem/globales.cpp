#include "modem/globales.h"

int16_t puerta;
BaudCode codbaudios;
int16_t tiempo;
int16_t esperas;
Text<80> respuesta;

void permitedtr(bool permitido) {
  if (puerta >= 1 && puerta <= kComPorts) DtrRtsEnabled[puerta - 1] = permitido;
}
