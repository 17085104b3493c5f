// "zarndial.cnf": the dialer's settings.
#include "machine/machine.h"
#include "modem/baudios.h"
#include "modem/config.h"
#include "dialer/marcador.h"

BEFORE_PROGRAM_RUN_CALLED void leeconfig() {
  numero.length = 0;
  usuario.length = 0;
  cslip = false;
  codbaudios = codigobaudios(2400);
  puerta = 1;
  tiempo = 200;
  abreconfig("zarndial.cnf");
  Text<80> linea;
  while (leelinea(linea)) {
    if (StartsWith(linea, T("baudios="))) clavebaudios(linea, codbaudios);
    if (StartsWith(linea, T("numero="))) Assign(numero, Rest(linea, 8));
    if (StartsWith(linea, T("cslip=si"))) cslip = true;
    if (StartsWith(linea, T("usuario="))) Assign(usuario, Rest(linea, 9));
    if (StartsWith(linea, T("puerta=com"))) {
      if (!clavepuerta(linea, puerta)) faltaconfig(T("** Numero de puerta ilegal"), 2);
      if (puerta > 4 || puerta < 1) faltaconfig(T("** Las puertas solo pueden com1, com2, com3 o com4"), 3);
    }
    if (StartsWith(linea, T("tiempo="))) clavetiempo(linea, tiempo);
  }
  cierraconfig();
  if (numero.length == 0) faltaconfig(T("** !No se ha especificado el numero a llamar!"), 4);
  if (usuario.length == 0) faltaconfig(T("** !No se ha especificado el usuario!"), 4);
}
