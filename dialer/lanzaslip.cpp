// Starting the SLIP or CSLIP packet driver on the port, at the line's speed.
#include "machine/machine.h"
#include "modem/baudios.h"
#include "modem/pantalla.h"
#include "modem/paquete.h"
#include "dialer/marcador.h"

// Out of line: inlined into the main sequence, its path and tail buffers would take stack space
// under every call that the main sequence makes.
__attribute__((noinline)) bool lanzaslip() {
  Text<80> driver;
  const bool drivercabe = rutaprograma(cslip ? T("cslipper.exe") : T("slipper.exe"), driver);
  Text<80> cola;
  Assign(cola, T("com"));
  AppendDecimal(cola, puerta);
  Append(cola, T(" vec="));
  Append(cola, Z(kVectorPaquete));
  Append(cola, T(" baud="));
  AppendDecimal(cola, tasabaudios(codbaudios));
  Append(cola, T(" ether"));

  escribeln(T("---Terminando (posible) packet driver previo"));
  (void)ejecutaterminador();  // an old driver may or may not be there: its outcome is not looked at
  escribeln(cslip ? T("---Lanzando el CSLIP") : T("---Lanzando el SLIP"));
  lineaprograma(driver, '_', cola);
  const ProgramRun r = ejecuta(drivercabe, driver, cola);
  errordos(r.dosError);
  SwapRuntimeVectors();

  bool resultado = true;
  if (r.dosError != 0) {
    mensaje(T("**No se ha podido lanzar el SLIP"));
    mensaje(doserrtext);
    resultado = false;
  } else if (!r.resident) {
    // Started, but it ended without staying resident (no port, wrong speed ...): no network.
    mensaje(T("**No se ha podido lanzar el SLIP"));
    mensaje(T("El packet driver no ha quedado residente"));
    resultado = false;
  }
  escribeln(T("---Lanzado el SLIP"));
  return resultado;
}
