// "cuelga.cnf", as the dialer writes it.
#include "machine/machine.h"
#include "modem/config.h"
#include "cuelga/colgador.h"

BEFORE_PROGRAM_RUN void leeconfig() {
  codbaudios = 5;  // 2400 bit/s
  puerta = 1;
  tiempo = 300;
  abreconfig("cuelga.cnf");
  Text<80> linea;
  while (leelinea(linea)) {
    if (StartsWith(linea, T("baudios="))) clavebaudios(linea, codbaudios);
    if (StartsWith(linea, T("tiempo="))) clavetiempo(linea, tiempo);
    // Any digit is taken as the port; the driver refuses a port outside 1 to 4.
    if (StartsWith(linea, T("puerta=com")) && !clavepuerta(linea, puerta))
      faltaconfig(T("** Las puertas solo pueden ser la 1 o la 2"), 2);
  }
  cierraconfig();
}
