#include "modem/pantalla.h"

#include "machine/machine.h"

int16_t xmensajes, ymensajes, xmodem, ymodem;

static const uint8_t kNegro = 0, kAzul = 1, kRojo = 4;

// The two panes, named once: the modem's echo above the separator (row 11), the messages below.
struct Panel {
  uint8_t izquierda, arriba, derecha, abajo, fondo;
};
static const Panel kPanelModem = {1, 1, 80, 10, kNegro};
static const Panel kPanelMensajes = {1, 12, 80, 24, kAzul};

static void entraen(const Panel& panel) {
  ConsoleWindow(panel.izquierda, panel.arriba, panel.derecha, panel.abajo);
  ConsoleBackground(panel.fondo);
}

void escribe(TextRef texto) {
  for (uint8_t i = 0; i < texto.length; ++i) ConsoleWriteChar(static_cast<uint8_t>(texto.chars[i]));
}

void finlinea() {
  ConsoleWriteChar(13);
  ConsoleWriteChar(10);
}

void escribeln(TextRef texto) {
  escribe(texto);
  finlinea();
}

static void separador() {
  for (uint8_t i = 0; i < 80; ++i) ConsoleWriteChar(kSeparador);
}

BEFORE_PROGRAM_RUN void iniventanamensajes() {
  xmensajes = 1;
  ymensajes = 1;
  entraen(kPanelMensajes);
  ConsoleClear();
}

BEFORE_PROGRAM_RUN void iniventanamodem() {
  xmodem = 1;
  ymodem = 1;
  entraen(kPanelModem);
  ConsoleClear();
}

void ventanamodem() {
  xmensajes = ConsoleWhereX();
  ymensajes = ConsoleWhereY();
  entraen(kPanelModem);
  ConsoleGotoXY(static_cast<uint8_t>(xmodem), static_cast<uint8_t>(ymodem));
}

void ventanamensajes() {
  xmodem = ConsoleWhereX();
  ymodem = ConsoleWhereY();
  entraen(kPanelMensajes);
  ConsoleGotoXY(static_cast<uint8_t>(xmensajes), static_cast<uint8_t>(ymensajes));
}

void mensaje(TextRef texto) {
  if (texto.length > 80) texto.length = 80;
  ConsoleBackground(kRojo);
  escribeln(texto);
  ConsoleBackground(kPanelMensajes.fondo);
}

BEFORE_PROGRAM_RUN void preparapantalla() {
  ConsoleBackground(kNegro);
  ConsoleClear();
  ConsoleGotoXY(1, 11);
  separador();
  iniventanamensajes();
  iniventanamodem();
  ventanamensajes();
}

void cierrapantalla() {
  finlinea();
  finlinea();
  separador();
  finlinea();
  ConsoleWindow(1, 1, 80, 25);
  ConsoleGotoXY(1, 25);
  ConsoleBackground(kNegro);
  finlinea();
}
